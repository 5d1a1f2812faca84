// @vitest-environment jsdom
import '@testing-library/jest-dom/vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import App from './App.svelte';
import Dashboard from './Dashboard.svelte';
import EntryEditor from './EntryEditor.svelte';
import * as commands from './lib/commands';
import * as native from './lib/native';
import UnlockScreen from './UnlockScreen.svelte';
import { view } from './test/fixtures';

vi.mock('./lib/commands');
vi.mock('./lib/native');

const c = vi.mocked(commands);
const text = (el: Element | null) => el?.textContent ?? '';

afterEach(() => cleanup());

beforeEach(() => {
  vi.resetAllMocks();
  c.kdbxList.mockResolvedValue([]);
  c.kdbxStatus.mockResolvedValue({ open: true, path: '/v.kdbx', count: 0 });
  c.kdbxExpiring.mockResolvedValue([]);
});

describe('App', () => {
  it('shows the unlock screen first, then the dashboard when a vault is already open', async () => {
    render(App);
    expect(screen.getByText('🔓 Mavjudni ochish')).toBeInTheDocument();
    expect(await screen.findByText('🔒 Qulflash')).toBeInTheDocument();
  });

  it('stays on the unlock screen when no vault is open or the status fails', async () => {
    c.kdbxStatus.mockRejectedValue('boom');
    render(App);
    await Promise.resolve();
    expect(screen.getByText('🔓 Mavjudni ochish')).toBeInTheDocument();
    expect(screen.queryByText(/boom/)).toBeNull();
  });

  it('locks even when the lock command fails, with empty fields after', async () => {
    c.kdbxLock.mockRejectedValue('no');
    render(App);
    await fireEvent.click(await screen.findByText('🔒 Qulflash'));
    const button = await screen.findByText('🔓 Mavjudni ochish');
    expect(button).toBeInTheDocument();
    expect(c.kdbxLock).toHaveBeenCalled();
    expect(screen.getByPlaceholderText('masalan: ~/velkar.kdbx')).toHaveValue('');
  });
});

describe('UnlockScreen', () => {
  it('carries the exact texts', () => {
    const { container } = render(UnlockScreen, { onUnlocked: () => {} });
    expect(text(container.querySelector('.lead'))).toBe(
      'Yangi vault — «Yangi vault yaratish» bosing (papka + fayl nomini yozasiz). Mavjud vault — faylni tanlab ' +
        '«Mavjudni ochish». Master-parol faqat xotirada (RAM) ushlanadi, disk\u043a\u0430 yozilmaydi.',
    );
    expect(text(container.querySelector('.fld span'))).toBe(".kdbx fayl (ixtiyoriy — tugma o'zi so'raydi)");
    expect(screen.getByPlaceholderText('••••••••')).toHaveAttribute('autocomplete', 'current-password');
    expect(text(container.querySelector('.safety'))).toBe('🔒 Sir qiymati faqat shu shifrlangan faylda saqlanadi');
    expect(screen.getByText('Tanlash…')).toBeInTheDocument();
  });

  it('opens with Enter in the password field and shows the error text unchanged', async () => {
    c.kdbxOpen.mockRejectedValue('parol noto\'g\'ri: "HMAC"');
    const { container } = render(UnlockScreen, { onUnlocked: () => {} });
    await fireEvent.input(screen.getByPlaceholderText('masalan: ~/velkar.kdbx'), { target: { value: '/a.kdbx' } });
    const pw = screen.getByPlaceholderText('••••••••');
    await fireEvent.input(pw, { target: { value: 'x' } });
    await fireEvent.keyDown(pw, { key: 'Enter' });
    await waitFor(() => expect(text(container.querySelector('.err'))).toBe('parol noto\'g\'ri: "HMAC"'));
    expect(c.kdbxOpen).toHaveBeenCalledWith('/a.kdbx', 'x');
  });
});

describe('Dashboard', () => {
  it('shows zero counters, the empty row and the footer for an empty vault', async () => {
    const { container } = render(Dashboard, { onLock: () => {} });
    await waitFor(() => expect(text(container.querySelector('.path-line'))).toBe('📂 /v.kdbx'));
    expect([...container.querySelectorAll('.stat-num')].map(text)).toEqual(['0', '0', '0', '0', '0']);
    expect(text(container.querySelector('.empty')).trim()).toBe(
      'Yozuv topilmadi. "+ Yozuv" yoki "Seed import" bilan boshlang.',
    );
    expect(text(container.querySelector('footer')).trim()).toBe(
      '🔴 Sir qiymati faqat shifrlangan .kdbx ichida · UI default YASHIRIN · "Ko\'rsat" bosilganda 12s ' +
        "ko'rinadi, so'ng avto-yashiriladi.",
    );
    expect(container.querySelector('.banner.warn')).toBeNull();
    expect(text(container.querySelector('.count-row')).trim()).toBe("Ko'rsatilmoqda: 0 / 0");
  });

  it('renders rows, badges, chips and the expiry banner', async () => {
    c.kdbxList.mockResolvedValue([
      view({
        name: 'Play key',
        service: 'upload',
        provider: '-',
        projects: ['shop', 'web'],
        status: 'exposed',
        backedUp: false,
        expiresAt: '2026-12-20',
        hasValue: true,
        hasAttachment: true,
        attachmentName: 'up.jks',
        fingerprint: 'AB:CD',
      }),
      view({ name: 'Odd', status: 'archived', expiresAt: null }),
    ]);
    c.kdbxExpiring.mockResolvedValue(
      [4, 0, -1, 7, 9].map((d, i) => ({ name: `N${i}`, expiresAt: '', daysLeft: d })),
    );
    const { container } = render(Dashboard, { onLock: () => {} });
    await waitFor(() => expect(container.querySelectorAll('tbody tr')).toHaveLength(2));
    const first = container.querySelector('tbody tr')!;
    expect([...first.querySelectorAll('td')].map((td) => text(td).replace(/\s+/g, ' ').trim())).toEqual([
      'Play key upload AB:CD',
      'other',
      '—',
      'shopweb',
      'exposed zaxirasiz',
      '2026-12-20',
      "Ko'rsat 📎",
      "Tahrir O'chir",
    ]);
    expect(first.querySelector('.badge')).toHaveClass('st-exposed');
    expect(first.querySelector('[title="up.jks"]')).toHaveTextContent('📎');
    const second = container.querySelectorAll('tbody tr')[1];
    expect(second.querySelector('.badge')).toHaveClass('badge', 'st-archived');
    expect(text(second.querySelector('.expiry'))).toBe('—');
    expect(text(second.querySelector('.value-cell')).trim()).toBe("— yo'q");
    await waitFor(() => expect(container.querySelector('.banner.warn')).not.toBeNull());
    const banner = container.querySelector('.banner.warn')!;
    expect([...banner.querySelectorAll('.exp-chip')].map(text)).toEqual([
      'N0 (4k)',
      'N1 (0k)',
      "N2 (1k o'tgan)",
      'N3 (7k)',
      '+1',
    ]);
    expect(text(banner.querySelector('.banner-text')).replace(/\s+/g, ' ').trim()).toMatch(
      /^⏳ 5 sir 14 kun ichida tugaydi\/o'tgan: N0/,
    );
    expect(container.querySelectorAll('.stat')[1]).toHaveClass('alert');
    expect(container.querySelectorAll('.stat')[3]).toHaveClass('alert');
    const providerSelect = container.querySelectorAll('select')[1];
    expect([...providerSelect.querySelectorAll('option')].map((o) => [o.value, o.textContent])).toEqual([
      ['all', 'Hammasi'],
      ['-', '-'],
    ]);
  });

  it('keeps filtering by a project that vanished in a reload until Tozalash', async () => {
    c.kdbxList.mockResolvedValueOnce([view({ name: 'Web', projects: ['web'] }), view({ name: 'Api', projects: ['api'] })]);
    c.kdbxImportSeed.mockResolvedValue({ added: 0, skipped: 0 });
    const { container } = render(Dashboard, { onLock: () => {} });
    await waitFor(() => expect(container.querySelectorAll('.cell-name')).toHaveLength(2));
    const project = container.querySelector('select')!;
    await fireEvent.change(project, { target: { value: 'web' } });
    expect([...container.querySelectorAll('.cell-name')].map(text)).toEqual(['Web']);
    c.kdbxList.mockResolvedValue([view({ name: 'Api', projects: ['api'] })]);
    await fireEvent.click(screen.getByText('Seed import'));
    await waitFor(() => expect(container.querySelector('.empty')).not.toBeNull());
    await fireEvent.click(screen.getByText('Tozalash'));
    expect([...container.querySelectorAll('.cell-name')].map(text)).toEqual(['Api']);
  });

  it('lists two entries that share a UUID, as the vault gives them', async () => {
    const twin = view({ name: 'Twin' });
    c.kdbxList.mockResolvedValue([twin, { ...twin, name: 'Twin copy' }]);
    const { container } = render(Dashboard, { onLock: () => {} });
    await waitFor(() => expect(container.querySelectorAll('.cell-name')).toHaveLength(2));
    expect([...container.querySelectorAll('.cell-name')].map(text)).toEqual(['Twin', 'Twin copy']);
  });
});

describe('EntryEditor', () => {
  it('closes on the backdrop but not on a click inside the form', async () => {
    const onCancel = vi.fn();
    const { container } = render(EntryEditor, { onSaved: () => {}, onCancel });
    await fireEvent.click(container.querySelector('.modal')!);
    await fireEvent.click(screen.getByText('Nom *'));
    expect(onCancel).not.toHaveBeenCalled();
    await fireEvent.click(container.querySelector('.overlay')!);
    expect(onCancel).toHaveBeenCalledTimes(1);
    await fireEvent.click(screen.getByLabelText('Yopish'));
    expect(onCancel).toHaveBeenCalledTimes(2);
  });

  it('refuses an empty name and shows a command error in the form', async () => {
    c.kdbxAddEntry.mockRejectedValue('invalid args `input` for command `kdbx_add_entry`: bad');
    const onSaved = vi.fn();
    const { container } = render(EntryEditor, { onSaved, onCancel: () => {} });
    expect(screen.getByRole('heading', { level: 2 })).toHaveTextContent('Yangi yozuv');
    expect(screen.queryByText('Qiymatni o\'zgartirish')).toBeNull();
    await fireEvent.input(container.querySelector('input')!, { target: { value: '   ' } });
    await fireEvent.click(screen.getByText('Saqlash'));
    expect(text(container.querySelector('.err'))).toBe('Nom majburiy.');
    expect(c.kdbxAddEntry).not.toHaveBeenCalled();
    await fireEvent.input(container.querySelector('input')!, { target: { value: 'New' } });
    await fireEvent.click(screen.getByText('Saqlash'));
    await waitFor(() =>
      expect(text(container.querySelector('.err'))).toBe('invalid args `input` for command `kdbx_add_entry`: bad'),
    );
    expect(onSaved).not.toHaveBeenCalled();
  });

  it('keeps an unknown type and status when saved untouched, and shows the value hint only with a value', async () => {
    c.kdbxUpdateEntry.mockResolvedValue(null);
    const entry = view({ name: 'Odd', type: 'weird', status: 'retired', hasValue: true, id: 'odd-1' });
    const onSaved = vi.fn();
    const { container } = render(EntryEditor, { entry, onSaved, onCancel: () => {} });
    expect(screen.getByRole('heading', { level: 2 })).toHaveTextContent('Yozuvni tahrirlash');
    expect(screen.getByText("(hozir qiymat mavjud — bo'sh qoldirilsa saqlanadi)")).toBeInTheDocument();
    expect(container.querySelector('input[type="password"]')).toBeNull();
    await fireEvent.click(container.querySelector('input[type="checkbox"]')!);
    expect(container.querySelector('input[type="password"]')).not.toBeNull();
    await fireEvent.click(screen.getByText('Saqlash'));
    await waitFor(() => expect(onSaved).toHaveBeenCalled());
    const [uuid, input] = c.kdbxUpdateEntry.mock.calls[0];
    expect(uuid).toBe(entry.uuid);
    expect(input).toMatchObject({ type: 'weird', status: 'retired', id: 'odd-1' });
    expect(input).not.toHaveProperty('value');
  });

  it('adds and removes location rows, the last one too', async () => {
    const { container } = render(EntryEditor, { onSaved: () => {}, onCancel: () => {} });
    expect(container.querySelectorAll('.loc-row')).toHaveLength(1);
    await fireEvent.click(screen.getByText('+ joy'));
    expect(container.querySelectorAll('.loc-row')).toHaveLength(2);
    for (const button of screen.getAllByLabelText("O'chirish")) await fireEvent.click(button);
    expect(container.querySelectorAll('.loc-row')).toHaveLength(0);
  });

  it('a second picked file replaces the first', async () => {
    vi.mocked(native.openFileDialog).mockResolvedValueOnce('/a.bin').mockResolvedValueOnce('/b.bin');
    c.readFileBase64.mockResolvedValueOnce(['a.bin', 'AA==']).mockResolvedValueOnce(['b.bin', 'AQ==']);
    const { container } = render(EntryEditor, { onSaved: () => {}, onCancel: () => {} });
    await fireEvent.click(screen.getByText('Fayl tanlash…'));
    await waitFor(() => expect(text(container.querySelector('.attach-name'))).toBe('yangi: a.bin'));
    await fireEvent.click(screen.getByText('Fayl tanlash…'));
    await waitFor(() => expect(text(container.querySelector('.attach-name'))).toBe('yangi: b.bin'));
    expect(native.openFileDialog).toHaveBeenCalledWith({ multiple: false, directory: false });
  });
});
