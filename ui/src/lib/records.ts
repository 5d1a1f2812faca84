// Pure rules of the dashboard: option lists, the filter, counters and the texts built from records.
import type { EntryView, ExpiringItem, ImportResult, NotifyResult } from './types';

export const EXPIRY_WINDOW_DAYS = 14;
export const REVEAL_MS = 12000;
export const ENTRY_STATUSES = ['active', 'exposed', 'expired', 'rotated', 'unknown'] as const;
/** The value of every filter's "Hammasi" option. */
export const ALL = 'all';
/** The provider the vault gives a record that names none; the table shows it as a dash. */
export const NO_PROVIDER = '-';

const collator = new Intl.Collator();

/** One copy of each distinct text, in the web view's default locale order. */
export function uniqueSorted(values: Iterable<string>): string[] {
  return [...new Set(values)].sort(collator.compare);
}

export const projectOptions = (entries: readonly EntryView[]) => uniqueSorted(entries.flatMap((e) => e.projects));
export const providerOptions = (entries: readonly EntryView[]) => uniqueSorted(entries.map((e) => e.provider));
export const typeOptions = (entries: readonly EntryView[]) => uniqueSorted(entries.map((e) => e.type));

export interface Filters {
  searchText: string;
  projectFilter: string;
  providerFilter: string;
  typeFilter: string;
  statusFilter: string;
}

export const initialFilters = (): Filters => ({
  searchText: '',
  projectFilter: ALL,
  providerFilter: ALL,
  typeFilter: ALL,
  statusFilter: ALL,
});

function searchableText(e: EntryView): string {
  return [e.name, e.service, e.provider, e.projects.join(' '), e.notes ?? '', e.fingerprint ?? ''].join(' ');
}

export function passesFilters(e: EntryView, f: Filters): boolean {
  if (f.projectFilter !== ALL && !e.projects.includes(f.projectFilter)) return false;
  if (f.providerFilter !== ALL && e.provider !== f.providerFilter) return false;
  if (f.typeFilter !== ALL && e.type !== f.typeFilter) return false;
  if (f.statusFilter !== ALL && e.status !== f.statusFilter) return false;
  const query = f.searchText.trim();
  return query === '' || searchableText(e).toLowerCase().includes(query.toLowerCase());
}

export const visibleEntries = (entries: readonly EntryView[], f: Filters) => entries.filter((e) => passesFilters(e, f));

/**
 * Row keys for the table: the uuid, made unique for the rare vault that holds two entries with the same
 * UUID (another program may write one), which would otherwise break the keyed list.
 */
export function rowKeys(entries: readonly EntryView[]): string[] {
  const seen = new Map<string, number>();
  return entries.map((e) => {
    const n = seen.get(e.uuid) ?? 0;
    seen.set(e.uuid, n + 1);
    return n === 0 ? e.uuid : `${e.uuid}#${n}`;
  });
}

export interface Counters {
  total: number;
  exposed: number;
  expired: number;
  noBackup: number;
  noValue: number;
}

export function countEntries(entries: readonly EntryView[]): Counters {
  const count = (test: (e: EntryView) => boolean) => entries.filter(test).length;
  return {
    total: entries.length,
    exposed: count((e) => e.status === 'exposed'),
    expired: count((e) => e.status === 'expired'),
    noBackup: count((e) => e.backedUp === false),
    noValue: count((e) => !e.hasValue),
  };
}

export const providerText = (provider: string) => (provider === NO_PROVIDER ? '—' : provider);

export const dayText = (daysLeft: number) => (daysLeft >= 0 ? `${daysLeft}k` : `${-daysLeft}k o'tgan`);

export const chipText = (item: ExpiringItem) => `${item.name} (${dayText(item.daysLeft)})`;

const SHOWN_CHIPS = 4;

/** The expiry banner's chips: the first four items, then "+N" for the rest. */
export function expiryChips(items: readonly ExpiringItem[]): string[] {
  const chips = items.slice(0, SHOWN_CHIPS).map(chipText);
  if (items.length > SHOWN_CHIPS) chips.push(`+${items.length - SHOWN_CHIPS}`);
  return chips;
}

const quoted = (text: string) => `"${text}"`;

export const revealCopiedNotice = (name: string) =>
  `${quoted(name)} qiymati nusxalandi (${REVEAL_MS / 1000}s dan keyin yashiriladi).`;
export const revealShownNotice = (name: string) => `${quoted(name)} qiymati ko'rsatildi.`;
export const attachmentSavedNotice = (fileName: string) => `Biriktirma ${quoted(fileName)} saqlandi.`;
export const deleteQuestion = (name: string) => `${quoted(name)} yozuvini o'chirasizmi? (.kdbx dan butunlay o'chadi)`;
export const deletedNotice = (name: string) => `${quoted(name)} o'chirildi.`;
export const importNotice = (r: ImportResult) =>
  `Seed import: ${r.added} qo'shildi, ${r.skipped} mavjud edi (o'tkazildi).`;
export const SAVED_NOTICE = 'Saqlandi.';

/** The notice for a Telegram reply; a status the page does not know gives no notice. */
export function telegramNotice(r: NotifyResult): string {
  switch (r.status) {
    case 'sent':
      return `Telegram: ${r.count} sir haqida xabar yuborildi.`;
    case 'none':
      return "Muddati yaqin sir yo'q — xabar yuborilmadi.";
    case 'not_configured':
      return "⚠️ Telegram sozlanmagan (bot token/chat_id yo'q). Config qo'shing.";
    default:
      return '';
  }
}
