// The JSON shapes that cross the command boundary, as the native side writes and reads them.

export interface SecretLocation {
  where: string;
  note?: string;
}

export interface RotationRecord {
  date: string;
  reason: string;
}

/** `kdbx_status`: `path` is null while no vault is open. */
export interface VaultStatus {
  open: boolean;
  path: string | null;
  count: number;
}

/** One stored record as `kdbx_list` describes it; absent optional members are null. */
export interface EntryView {
  uuid: string;
  id: string;
  name: string;
  type: string;
  provider: string;
  projects: string[];
  service: string;
  status: string;
  createdAt: string | null;
  expiresAt: string | null;
  locations: SecretLocation[];
  fingerprint: string | null;
  kdbxRef: string | null;
  rotation: RotationRecord[];
  backedUp: boolean | null;
  notes: string | null;
  hasValue: boolean;
  hasAttachment: boolean;
  attachmentName: string | null;
}

/** What the editor sends to add or update a record; a member left out takes the vault's default. */
export interface EntryInput {
  id?: string;
  name: string;
  type: string;
  provider?: string;
  projects?: string[];
  service?: string;
  status?: string;
  createdAt?: string;
  expiresAt?: string;
  locations?: SecretLocation[];
  fingerprint?: string;
  kdbxRef?: string;
  rotation?: RotationRecord[];
  backedUp?: boolean;
  notes?: string;
  value?: string;
  attachmentName?: string;
  attachmentBase64?: string;
}

export interface ExpiringItem {
  name: string;
  expiresAt: string;
  daysLeft: number;
}

export interface ImportResult {
  added: number;
  skipped: number;
}

export interface NotifyResult {
  status: string;
  configured: boolean;
  count: number;
  message: string;
}

/** A file as the native side hands it over: its name, then its bytes as standard base64. */
export type NamedFile = [name: string, base64: string];
