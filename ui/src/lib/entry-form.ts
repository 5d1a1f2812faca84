// The entry editor's fields: their start values from a record, and the EntryInput they make.
import { ENTRY_STATUSES, NO_PROVIDER } from './records';
import type { EntryInput, EntryView, SecretLocation } from './types';

export const ENTRY_TYPES = [
  'api_key',
  'bot_token',
  'db_password',
  'ssh_key',
  'keystore',
  'key_properties',
  'service_account',
  'oauth_token',
  'gpg',
  'updater_key',
  'other',
] as const;
export { ENTRY_STATUSES };

export type BackedUpChoice = 'unset' | 'yes' | 'no';

export interface LocationRow {
  where: string;
  note: string;
}

export interface FormFields {
  name: string;
  type: string;
  provider: string;
  projects: string;
  service: string;
  status: string;
  created: string;
  expires: string;
  fingerprint: string;
  kdbxRef: string;
  notes: string;
  backedUpChoice: BackedUpChoice;
  locationRows: LocationRow[];
  valueText: string;
  changeValue: boolean;
}

export interface PickedAttachment {
  name: string;
  base64: string;
}

export const emptyLocationRow = (): LocationRow => ({ where: '', note: '' });

function backedUpChoice(backedUp: boolean | null | undefined): BackedUpChoice {
  if (backedUp === true) return 'yes';
  if (backedUp === false) return 'no';
  return 'unset';
}

export function initialFields(entry: EntryView | null): FormFields {
  const locations = entry?.locations ?? [];
  return {
    name: entry?.name ?? '',
    type: entry?.type ?? 'other',
    provider: entry && entry.provider !== '' && entry.provider !== NO_PROVIDER ? entry.provider : '',
    projects: entry ? entry.projects.join(', ') : '',
    service: entry?.service ?? '',
    status: entry?.status ?? 'active',
    created: entry?.createdAt ?? '',
    expires: entry?.expiresAt ?? '',
    fingerprint: entry?.fingerprint ?? '',
    kdbxRef: entry?.kdbxRef ?? '',
    notes: entry?.notes ?? '',
    backedUpChoice: backedUpChoice(entry?.backedUp),
    locationRows: locations.length
      ? locations.map((l) => ({ where: l.where, note: l.note ?? '' }))
      : [emptyLocationRow()],
    valueText: '',
    changeValue: false,
  };
}

/** Sets `key` only when the trimmed text is not empty, so an empty field leaves the member out. */
function putTrimmed<K extends keyof EntryInput>(input: EntryInput, key: K, text: string): void {
  const trimmed = text.trim();
  if (trimmed !== '') (input as unknown as Record<string, unknown>)[key] = trimmed;
}

function locations(rows: readonly LocationRow[]): SecretLocation[] {
  const out: SecretLocation[] = [];
  for (const row of rows) {
    const where = row.where.trim();
    if (where === '') continue;
    const location: SecretLocation = { where };
    const note = row.note.trim();
    if (note !== '') location.note = note;
    out.push(location);
  }
  return out;
}

/**
 * The record as the form describes it. `entry` is the edited record (null for a new one): its id and
 * rotation history travel unchanged. The value is never trimmed, and an empty value field sends none,
 * so a stored value is replaced only on purpose.
 */
export function buildInput(f: FormFields, entry: EntryView | null, picked: PickedAttachment | null): EntryInput {
  const input: EntryInput = {
    name: f.name.trim(),
    type: f.type,
    provider: f.provider.trim() || NO_PROVIDER,
    projects: f.projects
      .split(',')
      .map((p) => p.trim())
      .filter((p) => p !== ''),
    service: f.service.trim(),
    status: f.status,
  };
  putTrimmed(input, 'createdAt', f.created);
  putTrimmed(input, 'expiresAt', f.expires);
  input.locations = locations(f.locationRows);
  putTrimmed(input, 'fingerprint', f.fingerprint);
  putTrimmed(input, 'kdbxRef', f.kdbxRef);
  input.rotation = entry ? entry.rotation : [];
  if (f.backedUpChoice !== 'unset') input.backedUp = f.backedUpChoice === 'yes';
  putTrimmed(input, 'notes', f.notes);
  if (entry) input.id = entry.id;
  const sendValue = entry ? f.changeValue && f.valueText !== '' : f.valueText !== '';
  if (sendValue) input.value = f.valueText;
  if (picked) {
    input.attachmentName = picked.name;
    input.attachmentBase64 = picked.base64;
  }
  return input;
}

/** The attachment line: a new pick, else the record's current attachment, else none. */
export function attachmentLabel(entry: EntryView | null, picked: PickedAttachment | null): string {
  if (picked) return `yangi: ${picked.name}`;
  if (entry?.hasAttachment) return `joriy: ${entry.attachmentName ?? 'biriktirma bor'}`;
  return "yo'q";
}

export const NAME_REQUIRED = 'Nom majburiy.';
