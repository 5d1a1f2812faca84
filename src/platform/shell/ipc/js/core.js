// The page side of the shell's command channel. Injected into our own page's top frame before any of the
// page's scripts run, it defines:
//
//   window.__VELKAR__.invoke(name, args) -> Promise
//     name  a command of the application ("kdbx_status") or a plugin call ("plugin:dialog|open")
//     args  one JSON-serialisable object ({} when the command takes nothing)
//   The promise resolves with the reply's JSON value (null for a command without a value) and rejects with
//   the error VALUE the native side sent, unchanged: for every command that is one string, which the page
//   shows as it is.
//
// Wire form: the message is the TEXT {"id":N,"name":"...","body":{...}}; the native side answers
// {"id":N,"ok":VALUE} or {"id":N,"err":VALUE}. A text is posted, never an object, because a message that
// cannot be copied (a function, a Symbol) would leave the promise pending forever.
(() => {
  'use strict';
  if (window.__VELKAR__) return;

  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.velkar;
  // No call is supposed to hang, but a lost reply must not pin the caller forever. Dialog calls wait for a
  // person and get no guard; a command queued behind an open dialog waits with it, hence the long guard.
  const GUARD_MS = 10 * 60 * 1000;
  const hasOwn = (object, key) => Object.prototype.hasOwnProperty.call(object, key);
  let nextId = 1;

  function invoke(name, args) {
    return new Promise((resolve, reject) => {
      const command = String(name);
      if (!channel) {
        reject('the native command channel is not available');
        return;
      }
      const id = nextId++;
      let text;
      try {
        text = JSON.stringify({ id, name: command, body: args === undefined ? {} : args });
      } catch (error) {
        reject(`invalid args for command ${command}: ${error && error.message ? error.message : error}`);
        return;
      }
      let settled = false;
      const timer = command.startsWith('plugin:dialog|')
        ? 0
        : setTimeout(() => {
            settled = true;
            reject(`Command ${command} got no answer`);
          }, GUARD_MS);
      const settle = (fn, value) => {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        fn(value);
      };
      let posted;
      try {
        posted = channel.postMessage(text);
      } catch (error) {
        settle(reject, String(error && error.message ? error.message : error));
        return;
      }
      Promise.resolve(posted).then(
        (reply) => {
          if (reply && typeof reply === 'object' && reply.id === id) {
            if (hasOwn(reply, 'ok')) return settle(resolve, reply.ok);
            if (hasOwn(reply, 'err')) return settle(reject, reply.err);
          }
          settle(reject, `Command ${command} got a malformed answer`);
        },
        (error) => settle(reject, String(error && error.message !== undefined ? error.message : error)),
      );
    });
  }

  // Plugins add their own namespaces (dialog, opener) to this object; the property itself cannot be
  // replaced, so a page script cannot swap the channel under another script.
  Object.defineProperty(window, '__VELKAR__', {
    value: Object.defineProperty({}, 'invoke', { value: invoke, enumerable: true }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
