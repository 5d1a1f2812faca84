// The native-dialog plugin's functions that the page uses. A dialog resolves with the chosen path, or with
// anything else (null) when the user cancels; callers test for a string.
import { nativeBridge, type OpenDialogOptions, type SaveDialogOptions } from './bridge';

export const KEEPASS_FILTER = [{ name: 'KeePass', extensions: ['kdbx'] }];

export const openFileDialog = (options: OpenDialogOptions) => nativeBridge().then((b) => b.dialog.open(options));
export const saveFileDialog = (options: SaveDialogOptions) => nativeBridge().then((b) => b.dialog.save(options));
/** A modal yes/no question; true only for yes. */
export const askYesNo = (message: string) => nativeBridge().then((b) => b.dialog.ask(message));
