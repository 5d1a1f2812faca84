import { describe, expect, it } from 'vitest';
import { view } from '../test/fixtures';
import {
  countEntries,
  deleteQuestion,
  expiryChips,
  importNotice,
  initialFilters,
  projectOptions,
  providerOptions,
  providerText,
  revealCopiedNotice,
  revealShownNotice,
  rowKeys,
  attachmentSavedNotice,
  deletedNotice,
  telegramNotice,
  typeOptions,
  uniqueSorted,
  visibleEntries,
  type Filters,
} from './records';

describe('option lists', () => {
  it('keeps one copy of each text in locale order, not code-point order', () => {
    expect(uniqueSorted(['beta', 'Zeta', 'alpha', 'beta', 'Alpha'])).toEqual(['alpha', 'Alpha', 'beta', 'Zeta']);
  });

  it('collects projects, providers and types of every record', () => {
    const entries = [
      view({ projects: ['web', 'app'], provider: 'github', type: 'api_key' }),
      view({ projects: ['app'], provider: '-', type: 'ssh_key' }),
      view({ projects: [], provider: 'github', type: 'api_key' }),
    ];
    expect(projectOptions(entries)).toEqual(['app', 'web']);
    // The vault's "no provider" stays a selectable option, shown as a dash only in the table.
    expect(providerOptions(entries)).toEqual(['-', 'github']);
    expect(typeOptions(entries)).toEqual(['api_key', 'ssh_key']);
    expect(providerText('-')).toBe('—');
    expect(providerText('github')).toBe('github');
  });
});

describe('filter rule', () => {
  const a = view({
    name: 'Play upload key',
    service: 'Google Play',
    provider: 'play',
    projects: ['shop-app', 'all'],
    type: 'keystore',
    status: 'exposed',
    notes: 'stored in the offlinebackup drawer',
    fingerprint: 'SHA1 AB:CD',
    kdbxRef: 'Keystores/shop',
  });
  const b = view({ name: 'Bot', provider: '-', projects: ['shop'], type: 'bot_token', status: 'unknown' });
  const c = view({ name: 'Odd', status: 'archived', notes: null, fingerprint: null });
  const entries = [a, b, c];
  const names = (f: Partial<Filters>) => visibleEntries(entries, { ...initialFilters(), ...f }).map((e) => e.name);

  it.each([
    ['no filter shows all in list order', {}, ['Play upload key', 'Bot', 'Odd']],
    ['search is trimmed and case-blind, inside words', { searchText: '  OFFLINEBACK  ' }, ['Play upload key']],
    ['search covers service, provider, projects, fingerprint', { searchText: 'ab:cd' }, ['Play upload key']],
    ['search of a project name', { searchText: 'shop' }, ['Play upload key', 'Bot']],
    ['the type is not searched', { searchText: 'bot_token' }, []],
    ['the status and kdbxRef are not searched', { searchText: 'keystores/' }, []],
    ['white space only is no search', { searchText: '   ' }, ['Play upload key', 'Bot', 'Odd']],
    ['project filter needs the exact project', { projectFilter: 'shop' }, ['Bot']],
    ['a project named all cannot be told from Hammasi', { projectFilter: 'all' }, ['Play upload key', 'Bot', 'Odd']],
    ['provider filter by the vault default', { providerFilter: '-' }, ['Bot', 'Odd']],
    ['type filter', { typeFilter: 'keystore' }, ['Play upload key']],
    ['status filter', { statusFilter: 'unknown' }, ['Bot']],
    ['a vanished project keeps filtering', { projectFilter: 'gone' }, []],
    ['filters combine', { providerFilter: '-', searchText: 'odd' }, ['Odd']],
  ] as const)('%s', (_label, f, expected) => {
    expect(names(f)).toEqual(expected);
  });
});

describe('row keys', () => {
  it('are the uuids, made unique when two entries share one', () => {
    const a = view();
    const b = view();
    expect(rowKeys([a, b, a, a])).toEqual([a.uuid, b.uuid, `${a.uuid}#1`, `${a.uuid}#2`]);
  });
});

describe('counters', () => {
  it('count every record whatever the filters, null backup not counted', () => {
    const entries = [
      view({ status: 'exposed', backedUp: false, hasValue: true }),
      view({ status: 'expired', backedUp: null }),
      view({ status: 'exposed', backedUp: true, hasValue: true }),
      view({ status: 'active' }),
    ];
    expect(countEntries(entries)).toEqual({ total: 4, exposed: 2, expired: 1, noBackup: 1, noValue: 2 });
    expect(countEntries([])).toEqual({ total: 0, exposed: 0, expired: 0, noBackup: 0, noValue: 0 });
  });
});

describe('expiry chips', () => {
  const item = (name: string, daysLeft: number) => ({ name, expiresAt: '2026-01-01', daysLeft });

  it('name the days left or past', () => {
    expect(expiryChips([item('A', 3), item('B', 0), item('C', -1), item('D', -5)])).toEqual([
      'A (3k)',
      'B (0k)',
      "C (1k o'tgan)",
      "D (5k o'tgan)",
    ]);
  });

  it('show four items and count the rest', () => {
    const five = [1, 2, 3, 4, 5].map((d) => item(`N${d}`, d));
    expect(expiryChips(five)).toEqual(['N1 (1k)', 'N2 (2k)', 'N3 (3k)', 'N4 (4k)', '+1']);
    expect(expiryChips(five.slice(0, 4))).toHaveLength(4);
    expect(expiryChips([...five, ...five]).at(-1)).toBe('+6');
  });
});

describe('notices', () => {
  it('are the exact texts', () => {
    expect(revealCopiedNotice('GH "ci"')).toBe('"GH "ci"" qiymati nusxalandi (12s dan keyin yashiriladi).');
    expect(revealShownNotice('GH')).toBe('"GH" qiymati ko\'rsatildi.');
    expect(attachmentSavedNotice('up.jks')).toBe('Biriktirma "up.jks" saqlandi.');
    expect(deleteQuestion('GH')).toBe('"GH" yozuvini o\'chirasizmi? (.kdbx dan butunlay o\'chadi)');
    expect(deletedNotice('GH')).toBe('"GH" o\'chirildi.');
    expect(importNotice({ added: 0, skipped: 75 })).toBe("Seed import: 0 qo'shildi, 75 mavjud edi (o'tkazildi).");
  });

  it.each([
    ['sent', 'Telegram: 3 sir haqida xabar yuborildi.'],
    ['none', "Muddati yaqin sir yo'q \u2014 xabar yuborilmadi."],
    ['not_configured', "\u26a0\ufe0f Telegram sozlanmagan (bot token/chat_id yo'q). Config qo'shing."],
    ['odd', ''],
  ])('telegram status %s', (status, text) => {
    expect(telegramNotice({ status, configured: true, count: 3, message: 'x' })).toBe(text);
  });
});
