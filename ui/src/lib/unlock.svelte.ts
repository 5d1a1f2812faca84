// The unlock screen's state and flows: choose or name a vault file, then create or open it.
import { kdbxCreate, kdbxOpen } from './commands';
import { KEEPASS_FILTER, openFileDialog, saveFileDialog } from './native';

export const PASSWORD_REQUIRED = 'Master-parol kiritilishi shart.';

type Command = (path: string, masterPassword: string) => Promise<unknown>;

export class UnlockModel {
  pathText = $state('');
  passwordText = $state('');
  busy = $state(false);
  errorText = $state('');

  readonly #onUnlocked: () => void;

  constructor(onUnlocked: () => void) {
    this.#onUnlocked = onUnlocked;
  }

  pickExistingFile = () =>
    this.#pick(() => openFileDialog({ multiple: false, directory: false, filters: KEEPASS_FILTER }));

  pickNewFile = () => this.#pick(() => saveFileDialog({ defaultPath: 'velkar.kdbx', filters: KEEPASS_FILTER }));

  openVault = () => this.#unlock(this.pickExistingFile, kdbxOpen);

  createVault = () => this.#unlock(this.pickNewFile, kdbxCreate);

  /** A failed dialog stops the flow without a message of the screen's own. */
  async #pick(dialog: () => Promise<unknown>): Promise<void> {
    this.errorText = '';
    let chosen: unknown;
    try {
      chosen = await dialog();
    } catch {
      return;
    }
    if (typeof chosen === 'string') this.pathText = chosen;
  }

  async #unlock(pick: () => Promise<void>, command: Command): Promise<void> {
    this.errorText = '';
    if (this.pathText.trim() === '') {
      await pick();
      if (this.pathText.trim() === '') return;
    }
    // A password of spaces is still a password: never trimmed.
    if (this.passwordText === '') {
      this.errorText = PASSWORD_REQUIRED;
      return;
    }
    this.busy = true;
    try {
      await command(this.pathText.trim(), this.passwordText);
      this.passwordText = '';
      this.#onUnlocked();
    } catch (e) {
      this.errorText = String(e);
    } finally {
      this.busy = false;
    }
  }
}
