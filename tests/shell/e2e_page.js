// Injected into our page by the end-to-end test (VELKAR_TEST_SCRIPT). It drives the real command channel
// and reports every result on the test-only channel (VELKAR_TEST_REPORT), one JSON object per line.
(async () => {
  'use strict';
  const report = (step, data = {}) =>
    window.webkit.messageHandlers.velkarTest.postMessage(JSON.stringify({ step, ...data }));
  const settle = (promise) =>
    Promise.resolve(promise).then(
      (ok) => ({ ok: ok === undefined ? null : ok }),
      (err) => ({ err: typeof err === 'string' ? err : `${err && err.name}: ${err && err.message}` }),
    );
  const velkar = window.__VELKAR__;
  try {
    report('loaded', { origin: location.origin, secure: window.isSecureContext });
    const dark = window.matchMedia('(prefers-color-scheme: dark)');
    report('scheme', { dark: dark.matches });
    // The change event waits for the page's next rendering update; the query's own answer does not.
    let shown = dark.matches;
    setInterval(() => {
      if (dark.matches !== shown) report('scheme', { dark: (shown = dark.matches) });
    }, 200);
    report('status', await settle(velkar.invoke('kdbx_status', {})));
    report('unknown', await settle(velkar.invoke('kdbx_nope', {})));
    report('open_path', await settle(velkar.invoke('plugin:opener|open_path', { path: '/' })));
    report('file_url', await settle(velkar.opener.openUrl('file:///etc/passwd')));
    report('bad_args', await settle(velkar.invoke('kdbx_open', { path: 3 })));

    // A new-window link goes to the system's handler through the opener plugin.
    const link = document.createElement('a');
    link.href = 'https://example.com/velkar-e2e';
    link.target = '_blank';
    link.textContent = 'link';
    document.body.appendChild(link);
    link.click();
    link.remove();

    // First, so that no later load supersedes the download's. Navigation away from our origin stays refused.
    const before = location.href;
    location.href = 'https://example.com/away';
    await new Promise((resolve) => setTimeout(resolve, 1000));
    report('stayed', { same: location.href === before });

    // The page's attachment download: a blob address revoked right after the click.
    const url = URL.createObjectURL(new Blob(['velkar-attachment-bytes\n']));
    const anchor = document.createElement('a');
    anchor.href = url;
    anchor.download = 'secret.txt';
    document.body.appendChild(anchor);
    anchor.click();
    URL.revokeObjectURL(url);
    anchor.remove();

    // Without a real click the clipboard refuses.
    report('clipboard_no_gesture', await settle(navigator.clipboard.writeText('no-gesture')));

    const button = document.createElement('button');
    button.textContent = 'e2e';
    Object.assign(button.style, {
      position: 'fixed', left: '0', top: '0', width: '100vw', height: '100vh', zIndex: '2147483647', opacity: '0.05',
    });
    button.addEventListener('click', async () => {
      button.remove();
      report('clipboard', await settle(navigator.clipboard.writeText('velkar-clipboard-e2e')));
      // Calls go one at a time: a command sent while the question is open waits for its answer.
      const question = settle(window.confirm("Yozuvni o'chirasizmi?"));
      let statusAnswered = false;
      const status = settle(velkar.invoke('kdbx_status', {})).then((result) => {
        statusAnswered = true;
        return result;
      });
      setTimeout(() => report('during_dialog', { statusAnswered }), 700);
      report('confirm', await question);
      report('after_dialog', await status);
      const kdbx = [{ name: 'KeePass', extensions: ['kdbx'] }];
      report('save', await settle(velkar.dialog.save({ defaultPath: 'velkar.kdbx', filters: kdbx })));
      report('open', await settle(velkar.dialog.open({ multiple: false, directory: false, filters: kdbx })));
    });
    document.body.appendChild(button);
    report('ready');
  } catch (error) {
    report('script_error', { err: String(error && error.stack ? error.stack : error) });
  }
})();
