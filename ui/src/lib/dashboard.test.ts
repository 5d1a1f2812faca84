import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { view } from '../test/fixtures';
import * as commands from './commands';
import { DashboardModel } from './dashboard.svelte';
import * as native from './native';
import * as webview from './webview';

vi.mock('./commands');
vi.mock('./native');
vi.mock('./webview', async (original) => ({
  ...(await original<typeof import('./webview')>()),
  writeClipboard: vi.fn(),
  downloadBytes: vi.fn(),
}));

const c = vi.mocked(commands);
const ask = vi.mocked(native.askYesNo);
const clipboard = vi.mocked(webview.writeClipboard);
const download = vi.mocked(webview.downloadBytes);

const gh = view({ name: 'GH token', hasValue: true });
const other = view({ name: 'Other' });

function backend() {
  c.kdbxList.mockResolvedValue([gh, other]);
  c.kdbxStatus.mockResolvedValue({ open: true, path: '/v/velkar.kdbx', count: 2 });
  c.kdbxExpiring.mockResolvedValue([{ name: 'GH token', expiresAt: '2026-12-20', daysLeft: 4 }]);
}

describe('dashboard reload', () => {
  beforeEach(() => {
    vi.resetAllMocks();
    backend();
  });

  it('lists, then reads the status, then the 14-day expiry list', async () => {
    const m = new DashboardModel();
    await m.reload();
    expect(m.entryViews).toEqual([gh, other]);
    expect(m.vaultPath).toBe('/v/velkar.kdbx');
    expect(c.kdbxExpiring).toHaveBeenCalledWith(14);
    expect(m.expiring).toHaveLength(1);
    expect(m.counters.total).toBe(2);
    expect(m.loadError).toBe('');
  });

  it('stops at the first failure, keeps earlier steps and clears the banner next time', async () => {
    const m = new DashboardModel();
    c.kdbxStatus.mockRejectedValueOnce('kdbx ochilmagan (avval unlock qiling)');
    await m.reload();
    expect(m.entryViews).toHaveLength(2);
    expect(c.kdbxExpiring).not.toHaveBeenCalled();
    expect(m.loadError).toBe('kdbx ochilmagan (avval unlock qiling)');
    c.kdbxStatus.mockResolvedValueOnce({ open: true, path: null, count: 2 });
    await m.reload();
    expect(m.loadError).toBe('');
    expect(m.vaultPath).toBe('');
  });

  it('keeps the filters and the notice across a reload; reset clears the filters', async () => {
    const m = new DashboardModel();
    m.notice = 'kept';
    m.filters.searchText = 'gh';
    m.filters.projectFilter = 'gone';
    await m.reload();
    expect(m.notice).toBe('kept');
    expect(m.visibleEntries).toEqual([]);
    m.resetFilters();
    expect(m.filters).toEqual({
      searchText: '',
      projectFilter: 'all',
      providerFilter: 'all',
      typeFilter: 'all',
      statusFilter: 'all',
    });
    expect(m.visibleEntries).toHaveLength(2);
  });
});

describe('dashboard actions', () => {
  let m: DashboardModel;

  beforeEach(async () => {
    vi.resetAllMocks();
    backend();
    m = new DashboardModel();
    await m.reload();
    c.kdbxList.mockClear();
  });

  afterEach(() => {
    m.close();
    vi.useRealTimers();
  });

  it('reveal shows, copies and hides the value after 12 s', async () => {
    vi.useFakeTimers();
    c.kdbxReveal.mockResolvedValue('s3cr3t');
    clipboard.mockResolvedValue(undefined);
    m.notice = 'old';
    await m.revealValue(gh);
    expect(c.kdbxReveal).toHaveBeenCalledWith(gh.uuid);
    expect(clipboard).toHaveBeenCalledWith('s3cr3t');
    expect(m.revealed.get(gh.uuid)).toBe('s3cr3t');
    expect(m.notice).toBe('"GH token" qiymati nusxalandi (12s dan keyin yashiriladi).');
    // The value outlives a reload while its record is listed.
    await m.reload();
    vi.advanceTimersByTime(11999);
    expect(m.revealed.has(gh.uuid)).toBe(true);
    vi.advanceTimersByTime(1);
    expect(m.revealed.has(gh.uuid)).toBe(false);
  });

  it('reveal without clipboard still shows the value, with the other notice', async () => {
    c.kdbxReveal.mockResolvedValue('v');
    clipboard.mockRejectedValue(new Error('denied'));
    await m.revealValue(gh);
    expect(m.revealed.get(gh.uuid)).toBe('v');
    expect(m.notice).toBe('"GH token" qiymati ko\'rsatildi.');
  });

  it('a failed reveal shows its error and reveals nothing', async () => {
    c.kdbxReveal.mockRejectedValue('yozuv topilmadi');
    await m.revealValue(gh);
    expect(m.notice).toBe('yozuv topilmadi');
    expect(m.revealed.has(gh.uuid)).toBe(false);
    expect(clipboard).not.toHaveBeenCalled();
  });

  it('a reveal that answers after the view closed neither shows nor copies', async () => {
    let answer!: (v: string) => void;
    c.kdbxReveal.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    const run = m.revealValue(gh);
    m.close();
    answer('late');
    await run;
    expect(m.revealed.has(gh.uuid)).toBe(false);
    expect(clipboard).not.toHaveBeenCalled();
  });

  it('delete asks first; no changes nothing', async () => {
    ask.mockResolvedValue(false);
    m.notice = 'before';
    await m.deleteEntry(gh);
    expect(ask).toHaveBeenCalledWith('"GH token" yozuvini o\'chirasizmi? (.kdbx dan butunlay o\'chadi)');
    expect(c.kdbxDeleteEntry).not.toHaveBeenCalled();
    expect(m.notice).toBe('before');
  });

  it('delete on yes removes, reloads and tells; a failed delete does not reload', async () => {
    ask.mockResolvedValue(true);
    c.kdbxDeleteEntry.mockResolvedValueOnce(null);
    await m.deleteEntry(gh);
    expect(c.kdbxDeleteEntry).toHaveBeenCalledWith(gh.uuid);
    expect(c.kdbxList).toHaveBeenCalledTimes(1);
    expect(m.notice).toBe('"GH token" o\'chirildi.');

    c.kdbxDeleteEntry.mockRejectedValueOnce('saqlashda xato: disk full');
    await m.deleteEntry(gh);
    expect(m.notice).toBe('saqlashda xato: disk full');
    expect(c.kdbxList).toHaveBeenCalledTimes(1);
  });

  it('import reloads and reports both numbers, or its error', async () => {
    c.kdbxImportSeed.mockResolvedValueOnce({ added: 3, skipped: 72 });
    await m.importSeed();
    expect(c.kdbxList).toHaveBeenCalledTimes(1);
    expect(m.notice).toBe("Seed import: 3 qo'shildi, 72 mavjud edi (o'tkazildi).");
    c.kdbxImportSeed.mockRejectedValueOnce('seed valuesStored=true — ruxsat etilmaydi');
    await m.importSeed();
    expect(m.notice).toBe('seed valuesStored=true — ruxsat etilmaydi');
  });

  it('a reload failing after a successful import shows both banners', async () => {
    c.kdbxImportSeed.mockResolvedValueOnce({ added: 0, skipped: 5 });
    c.kdbxList.mockRejectedValueOnce('list broke');
    await m.importSeed();
    expect(m.loadError).toBe('list broke');
    expect(m.notice).toBe("Seed import: 0 qo'shildi, 5 mavjud edi (o'tkazildi).");
  });

  it('telegram asks for 14 days and shows the status', async () => {
    c.tgNotifyExpiring.mockResolvedValueOnce({ status: 'none', configured: true, count: 0, message: '' });
    await m.notifyTelegram();
    expect(c.tgNotifyExpiring).toHaveBeenCalledWith(14);
    expect(m.notice).toBe("Muddati yaqin sir yo'q — xabar yuborilmadi.");
    c.tgNotifyExpiring.mockRejectedValueOnce('Telegram yuborishda xato: HTTP 401');
    await m.notifyTelegram();
    expect(m.notice).toBe('Telegram yuborishda xato: HTTP 401');
  });

  it('attachment: decodes the base64 and downloads under the stored name', async () => {
    c.kdbxRevealAttachment.mockResolvedValueOnce(['up.jks', 'AAEC/w==']);
    await m.downloadAttachment(gh);
    expect(download).toHaveBeenCalledWith('up.jks', new Uint8Array([0, 1, 2, 255]));
    expect(m.notice).toBe('Biriktirma "up.jks" saqlandi.');

    c.kdbxRevealAttachment.mockResolvedValueOnce(['bad.bin', 'not base64!']);
    await m.downloadAttachment(gh);
    expect(download).toHaveBeenCalledTimes(1);
    expect(m.notice).not.toBe('');
    expect(m.notice).not.toContain('saqlandi');
  });

  it('editor: saved closes, reloads and says so; cancel only closes', async () => {
    m.openEditEditor(gh);
    expect(m.editing).toBe(gh);
    m.onEditorCancel();
    expect(m.editorOpen).toBe(false);
    expect(c.kdbxList).not.toHaveBeenCalled();
    m.openNewEditor();
    expect(m.editing).toBeNull();
    expect(m.editorOpen).toBe(true);
    await m.onEditorSaved();
    expect(m.editorOpen).toBe(false);
    expect(c.kdbxList).toHaveBeenCalledTimes(1);
    expect(m.notice).toBe('Saqlandi.');
  });
});
