// The page's only way to the native commands: one wrapper per command, each returning the command's
// promise unchanged. A rejection carries the command's error text, which the views show as it is.
import { nativeBridge } from './bridge';
import type { EntryInput, EntryView, ExpiringItem, ImportResult, NamedFile, NotifyResult, VaultStatus } from './types';

function invoke<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  return nativeBridge().then((bridge) => bridge.invoke(name, args) as Promise<T>);
}

export const kdbxStatus = () => invoke<VaultStatus>('kdbx_status');
export const kdbxCreate = (path: string, masterPassword: string) => invoke<null>('kdbx_create', { path, masterPassword });
export const kdbxOpen = (path: string, masterPassword: string) => invoke<number>('kdbx_open', { path, masterPassword });
export const kdbxLock = () => invoke<null>('kdbx_lock');
export const kdbxList = () => invoke<EntryView[]>('kdbx_list');
export const kdbxReveal = (entryUuid: string) => invoke<string>('kdbx_reveal', { entryUuid });
export const kdbxRevealAttachment = (entryUuid: string) => invoke<NamedFile>('kdbx_reveal_attachment', { entryUuid });
export const kdbxAddEntry = (input: EntryInput) => invoke<string>('kdbx_add_entry', { input });
export const kdbxUpdateEntry = (entryUuid: string, input: EntryInput) => invoke<null>('kdbx_update_entry', { entryUuid, input });
export const kdbxDeleteEntry = (entryUuid: string) => invoke<null>('kdbx_delete_entry', { entryUuid });
export const kdbxImportSeed = () => invoke<ImportResult>('kdbx_import_seed');
export const kdbxExpiring = (withinDays: number) => invoke<ExpiringItem[]>('kdbx_expiring', { withinDays });
export const readFileBase64 = (path: string) => invoke<NamedFile>('read_file_base64', { path });
export const tgNotifyExpiring = (withinDays: number) => invoke<NotifyResult>('tg_notify_expiring', { withinDays });
