// Stand-in page until the real one is built: asks the native side for the vault's status through the same
// command path the real page uses, and shows the answer.
const status = document.getElementById('status');

function describe(reply) {
  if (!reply || typeof reply !== 'object') return 'nomaʼlum javob';
  if (!reply.open) return 'yopiq (ombor ochilmagan)';
  return `ochiq — ${reply.path}, ${reply.count} ta yozuv`;
}

async function showStatus() {
  const shell = window.__VELKAR__;
  if (!shell || typeof shell.invoke !== 'function') {
    status.textContent = 'Ombor holati: ilova qobigʻi topilmadi';
    status.dataset.state = 'error';
    return;
  }
  try {
    const reply = await shell.invoke('kdbx_status', {});
    status.textContent = `Ombor holati: ${describe(reply)}`;
    status.dataset.state = 'ok';
  } catch (error) {
    status.textContent = `Ombor holati: xato — ${error}`;
    status.dataset.state = 'error';
  }
}

showStatus();
