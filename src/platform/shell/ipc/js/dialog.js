// The page side of the "dialog" plugin: native file and message dialogs.
//
//   __VELKAR__.dialog.open(options)  -> Promise<string | string[] | null>
//       options: { title?, filters?: [{ name, extensions: ["kdbx", ...] }], defaultPath?,
//                  multiple? (default false: one path), directory? (default false: files) }
//       resolves with the chosen path (an array of paths when `multiple`), or null when cancelled.
//   __VELKAR__.dialog.save(options)  -> Promise<string | null>
//       options: { title?, filters?, defaultPath? (a folder, a file name such as "velkar.kdbx", or both) }
//   __VELKAR__.dialog.ask(text, options?)      -> Promise<boolean>  a yes/no question ("Ha" / "Yo'q")
//   __VELKAR__.dialog.confirm(text, options?)  -> Promise<boolean>  the same question
//   __VELKAR__.dialog.message(text, options?)  -> Promise<boolean>  a message with one button
//       options: { title?, kind?: "info" | "warning" | "error" }
//
// It also replaces window.alert (shows the message, returns at once) and window.confirm (returns a
// Promise<boolean> instead of blocking). All calls are "plugin:dialog|<command>" calls, which the window's
// grant must allow.
(() => {
  'use strict';
  const velkar = window.__VELKAR__;
  if (!velkar || velkar.dialog) return;
  const invoke = velkar.invoke;
  const text = (value) => (value === undefined ? '' : String(value));
  const question = (buttons) => (message, options = {}) =>
    invoke('plugin:dialog|message', {
      message: text(message),
      title: options.title,
      kind: options.kind,
      buttons,
    });

  const dialog = Object.freeze({
    open: (options = {}) => invoke('plugin:dialog|open', options),
    save: (options = {}) => invoke('plugin:dialog|save', options),
    ask: question('YesNo'),
    confirm: question('YesNo'),
    message: question('Ok'),
  });
  Object.defineProperty(velkar, 'dialog', { value: dialog, enumerable: true });

  window.alert = (message) => {
    dialog.message(message).catch(() => {});
  };
  window.confirm = (message) => dialog.ask(message);
})();
