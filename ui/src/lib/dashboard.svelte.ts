// The dashboard's state, its reload and the actions of its buttons. Every action reports its result or
// its error text in `notice`; a failed reload shows in `loadError`.
import {
  kdbxDeleteEntry,
  kdbxExpiring,
  kdbxImportSeed,
  kdbxList,
  kdbxReveal,
  kdbxRevealAttachment,
  kdbxStatus,
  tgNotifyExpiring,
} from './commands';
import { askYesNo } from './native';
import {
  EXPIRY_WINDOW_DAYS,
  REVEAL_MS,
  SAVED_NOTICE,
  attachmentSavedNotice,
  countEntries,
  deleteQuestion,
  deletedNotice,
  expiryChips,
  importNotice,
  initialFilters,
  projectOptions,
  providerOptions,
  revealCopiedNotice,
  revealShownNotice,
  rowKeys,
  telegramNotice,
  typeOptions,
  visibleEntries,
  type Filters,
} from './records';
import { RevealedValues } from './revealed.svelte';
import type { EntryView, ExpiringItem } from './types';
import { decodeBase64, downloadBytes, writeClipboard } from './webview';

export class DashboardModel {
  entryViews: EntryView[] = $state.raw([]);
  vaultPath = $state('');
  loadError = $state('');
  expiring: ExpiringItem[] = $state.raw([]);
  notice = $state('');
  filters: Filters = $state(initialFilters());
  editorOpen = $state(false);
  editing: EntryView | null = $state.raw(null);
  readonly revealed = new RevealedValues(REVEAL_MS);

  projectOptions = $derived(projectOptions(this.entryViews));
  providerOptions = $derived(providerOptions(this.entryViews));
  typeOptions = $derived(typeOptions(this.entryViews));
  visibleEntries = $derived(visibleEntries(this.entryViews, this.filters));
  visibleRows = $derived.by(() => {
    const keys = rowKeys(this.visibleEntries);
    return this.visibleEntries.map((entry, i) => ({ key: keys[i], entry }));
  });
  counters = $derived(countEntries(this.entryViews));
  expiryChips = $derived(expiryChips(this.expiring));

  /** Steps run one after another; the first failure stops the rest and keeps what earlier steps stored. */
  reload = async () => {
    this.loadError = '';
    try {
      this.entryViews = await kdbxList();
      const status = await kdbxStatus();
      this.vaultPath = status.path ?? '';
      this.expiring = await kdbxExpiring(EXPIRY_WINDOW_DAYS);
    } catch (e) {
      this.loadError = String(e);
    }
  };

  resetFilters = () => {
    this.filters = initialFilters();
  };

  revealValue = async (entry: EntryView) => {
    this.notice = '';
    let value: string;
    try {
      value = await kdbxReveal(entry.uuid);
    } catch (e) {
      this.notice = String(e);
      return;
    }
    // Locked while the command ran: the value must not reach the table or the clipboard.
    if (this.revealed.closed) return;
    this.revealed.show(entry.uuid, value);
    try {
      await writeClipboard(value);
      this.notice = revealCopiedNotice(entry.name);
    } catch {
      this.notice = revealShownNotice(entry.name);
    }
  };

  hideValue = (uuid: string) => this.revealed.hide(uuid);

  downloadAttachment = async (entry: EntryView) => {
    try {
      const [fileName, base64] = await kdbxRevealAttachment(entry.uuid);
      downloadBytes(fileName, decodeBase64(base64));
      this.notice = attachmentSavedNotice(fileName);
    } catch (e) {
      this.notice = String(e);
    }
  };

  deleteEntry = async (entry: EntryView) => {
    let yes: boolean;
    try {
      yes = (await askYesNo(deleteQuestion(entry.name))) === true;
    } catch (e) {
      this.notice = String(e);
      return;
    }
    if (!yes) return;
    try {
      await kdbxDeleteEntry(entry.uuid);
    } catch (e) {
      this.notice = String(e);
      return;
    }
    await this.reload();
    this.notice = deletedNotice(entry.name);
  };

  importSeed = async () => {
    try {
      const result = await kdbxImportSeed();
      await this.reload();
      this.notice = importNotice(result);
    } catch (e) {
      this.notice = String(e);
    }
  };

  notifyTelegram = async () => {
    this.notice = '';
    try {
      this.notice = telegramNotice(await tgNotifyExpiring(EXPIRY_WINDOW_DAYS));
    } catch (e) {
      this.notice = String(e);
    }
  };

  openNewEditor = () => {
    this.editing = null;
    this.editorOpen = true;
  };

  openEditEditor = (entry: EntryView) => {
    this.editing = entry;
    this.editorOpen = true;
  };

  onEditorSaved = async () => {
    this.editorOpen = false;
    await this.reload();
    this.notice = SAVED_NOTICE;
  };

  onEditorCancel = () => {
    this.editorOpen = false;
  };

  /** The view is gone: revealed values and their timers go with it. */
  close = () => this.revealed.close();
}
