import { afterEach, describe, expect, it, vi } from 'vitest';
import * as commands from './commands';
import { askYesNo, openFileDialog, saveFileDialog } from './native';

type Call = [name: string, args: Record<string, unknown>];

function installBridge(reply: (name: string) => Promise<unknown>) {
  const calls: Call[] = [];
  const dialogs: unknown[][] = [];
  vi.stubGlobal('window', {
    __VELKAR__: {
      invoke: (name: string, args: Record<string, unknown>) => {
        calls.push([name, args]);
        return reply(name);
      },
      dialog: {
        open: (o: unknown) => (dialogs.push(['open', o]), Promise.resolve('/picked')),
        save: (o: unknown) => (dialogs.push(['save', o]), Promise.resolve(null)),
        ask: (m: unknown) => (dialogs.push(['ask', m]), Promise.resolve(true)),
      },
    },
  });
  return { calls, dialogs };
}

afterEach(() => vi.unstubAllGlobals());

describe('command wrappers', () => {
  it('call each command by name with its camelCase argument keys', async () => {
    const { calls } = installBridge(() => Promise.resolve(null));
    const input = { name: 'n', type: 't' };
    await commands.kdbxStatus();
    await commands.kdbxCreate('/p', 'pw');
    await commands.kdbxOpen('/p', ' ');
    await commands.kdbxLock();
    await commands.kdbxList();
    await commands.kdbxReveal('u');
    await commands.kdbxRevealAttachment('u');
    await commands.kdbxAddEntry(input);
    await commands.kdbxUpdateEntry('u', input);
    await commands.kdbxDeleteEntry('u');
    await commands.kdbxImportSeed();
    await commands.kdbxExpiring(14);
    await commands.readFileBase64('/f');
    await commands.tgNotifyExpiring(14);
    expect(calls).toEqual([
      ['kdbx_status', {}],
      ['kdbx_create', { path: '/p', masterPassword: 'pw' }],
      ['kdbx_open', { path: '/p', masterPassword: ' ' }],
      ['kdbx_lock', {}],
      ['kdbx_list', {}],
      ['kdbx_reveal', { entryUuid: 'u' }],
      ['kdbx_reveal_attachment', { entryUuid: 'u' }],
      ['kdbx_add_entry', { input }],
      ['kdbx_update_entry', { entryUuid: 'u', input }],
      ['kdbx_delete_entry', { entryUuid: 'u' }],
      ['kdbx_import_seed', {}],
      ['kdbx_expiring', { withinDays: 14 }],
      ['read_file_base64', { path: '/f' }],
      ['tg_notify_expiring', { withinDays: 14 }],
    ]);
  });

  it('pass the result through and reject with the error value unchanged', async () => {
    installBridge((name) => (name === 'kdbx_list' ? Promise.resolve([]) : Promise.reject('xato: "q"')));
    await expect(commands.kdbxList()).resolves.toEqual([]);
    await expect(commands.kdbxLock()).rejects.toBe('xato: "q"');
  });

  it('reject, not throw, outside the program window', async () => {
    vi.stubGlobal('window', {});
    await expect(commands.kdbxStatus()).rejects.toBe(
      "native buyruq kanali yo'q (sahifa Velkar oynasida ochilmagan)",
    );
  });
});

describe('dialogs', () => {
  it('forward their options and answers', async () => {
    const { dialogs } = installBridge(() => Promise.resolve(null));
    await expect(openFileDialog({ multiple: false })).resolves.toBe('/picked');
    await expect(saveFileDialog({ defaultPath: 'velkar.kdbx' })).resolves.toBeNull();
    await expect(askYesNo('q?')).resolves.toBe(true);
    expect(dialogs).toEqual([
      ['open', { multiple: false }],
      ['save', { defaultPath: 'velkar.kdbx' }],
      ['ask', 'q?'],
    ]);
  });
});
