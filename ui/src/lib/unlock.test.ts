import { beforeEach, describe, expect, it, vi } from 'vitest';
import * as commands from './commands';
import * as native from './native';
import { UnlockModel } from './unlock.svelte';

vi.mock('./commands');
vi.mock('./native', async (original) => ({
  ...(await original<typeof import('./native')>()),
  openFileDialog: vi.fn(),
  saveFileDialog: vi.fn(),
}));

const open = vi.mocked(commands.kdbxOpen);
const create = vi.mocked(commands.kdbxCreate);
const openDialog = vi.mocked(native.openFileDialog);
const saveDialog = vi.mocked(native.saveFileDialog);

describe('unlock screen flows', () => {
  let unlocked: ReturnType<typeof vi.fn>;
  let model: UnlockModel;

  beforeEach(() => {
    vi.resetAllMocks();
    unlocked = vi.fn();
    model = new UnlockModel(unlocked);
  });

  it('opens with the trimmed path and the password exactly as typed', async () => {
    open.mockResolvedValue(3);
    model.pathText = '  /tmp/v.kdbx ';
    model.passwordText = ' ';
    await model.openVault();
    expect(open).toHaveBeenCalledWith('/tmp/v.kdbx', ' ');
    expect(model.pathText).toBe('  /tmp/v.kdbx ');
    expect(model.passwordText).toBe('');
    expect(unlocked).toHaveBeenCalledTimes(1);
    expect(openDialog).not.toHaveBeenCalled();
  });

  it('asks for a file first when the path is blank, and stops silently on cancel', async () => {
    openDialog.mockResolvedValue(null);
    model.pathText = '   ';
    await model.openVault();
    expect(openDialog).toHaveBeenCalledWith({
      multiple: false,
      directory: false,
      filters: [{ name: 'KeePass', extensions: ['kdbx'] }],
    });
    expect(model.pathText).toBe('   ');
    expect(model.errorText).toBe('');
    expect(open).not.toHaveBeenCalled();
  });

  it('checks the path before the password: the dialog comes first, then the message', async () => {
    saveDialog.mockResolvedValue('/home/u/velkar.kdbx');
    await model.createVault();
    expect(saveDialog).toHaveBeenCalledWith({
      defaultPath: 'velkar.kdbx',
      filters: [{ name: 'KeePass', extensions: ['kdbx'] }],
    });
    expect(openDialog).not.toHaveBeenCalled();
    expect(model.pathText).toBe('/home/u/velkar.kdbx');
    expect(model.errorText).toBe('Master-parol kiritilishi shart.');
    expect(create).not.toHaveBeenCalled();
  });

  it('shows a command error unchanged, keeps both fields and is not busy afterwards', async () => {
    const error = 'kdbx ochishda xato: wrong key: "x"';
    open.mockRejectedValue(error);
    model.pathText = '/v.kdbx';
    model.passwordText = 'bad';
    const run = model.openVault();
    expect(model.busy).toBe(true);
    await run;
    expect(model.busy).toBe(false);
    expect(model.errorText).toBe(error);
    expect(model.passwordText).toBe('bad');
    expect(unlocked).not.toHaveBeenCalled();

    open.mockResolvedValue(0);
    model.passwordText = 'good';
    await model.openVault();
    expect(model.errorText).toBe('');
    expect(open).toHaveBeenLastCalledWith('/v.kdbx', 'good');
    expect(unlocked).toHaveBeenCalledTimes(1);
  });

  it('creates through kdbxCreate', async () => {
    create.mockResolvedValue(null);
    model.pathText = '/n.kdbx';
    model.passwordText = 'pw';
    await model.createVault();
    expect(create).toHaveBeenCalledWith('/n.kdbx', 'pw');
    expect(open).not.toHaveBeenCalled();
    expect(unlocked).toHaveBeenCalledTimes(1);
  });

  it('"Tanlash" clears the error and keeps the path on cancel or a failed dialog', async () => {
    model.errorText = 'old';
    model.pathText = '/keep.kdbx';
    openDialog.mockResolvedValueOnce(undefined).mockRejectedValueOnce('boom').mockResolvedValueOnce('/new.kdbx');
    await model.pickExistingFile();
    expect(model.errorText).toBe('');
    expect(model.pathText).toBe('/keep.kdbx');
    await model.pickExistingFile();
    expect(model.pathText).toBe('/keep.kdbx');
    expect(model.errorText).toBe('');
    await model.pickExistingFile();
    expect(model.pathText).toBe('/new.kdbx');
  });
});
