// An in-memory stand-in for velkar-invoke with the same wire form ({ok} / {err}), used only while the
// driver is not part of the build. It knows the vault's commands well enough to drive every page flow.
import { randomUUID } from 'node:crypto';
import { basename } from 'node:path';
import { readFileSync } from 'node:fs';

const NOT_OPEN = 'kdbx ochilmagan (avval unlock qiling)';
const SEED = [
  { id: 'gh-ci', name: 'GitHub CI token', type: 'api_key', provider: 'github', projects: ['web'], service: 'ci', status: 'active', expiresAt: '2020-01-01' },
  { id: 'tg-bot', name: 'Telegram bot', type: 'bot_token', provider: 'telegram', projects: ['bot'], service: 'alerts', status: 'exposed', backedUp: false },
  { id: 'db-main', name: 'Main DB', type: 'db_password', provider: '-', projects: ['web', 'api'], service: 'postgres', status: 'rotated' },
];

function toView(uuid, r) {
  return {
    uuid,
    id: r.id ?? '',
    name: r.name,
    type: r.type,
    provider: r.provider ?? '',
    projects: r.projects ?? [],
    service: r.service ?? '',
    status: r.status ?? 'active',
    createdAt: r.createdAt ?? null,
    expiresAt: r.expiresAt ?? null,
    locations: r.locations ?? [],
    fingerprint: r.fingerprint ?? null,
    kdbxRef: r.kdbxRef ?? null,
    rotation: r.rotation ?? [],
    backedUp: r.backedUp ?? null,
    notes: r.notes ?? null,
    hasValue: !!r.value,
    hasAttachment: !!r.attachmentBase64,
    attachmentName: r.attachmentName ?? null,
  };
}

function daysLeft(text) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text.slice(0, 10));
  if (!m) return null;
  const due = Date.UTC(+m[1], +m[2] - 1, +m[3]);
  const now = new Date();
  const today = Date.UTC(now.getFullYear(), now.getMonth(), now.getDate());
  return Math.round((due - today) / 86_400_000);
}

export class FakeBackend {
  #files = new Map(); // path -> { password, records: Map<uuid, record> }
  #open = null;

  async call(cmd, args = {}) {
    try {
      const handler = this.#handlers()[cmd];
      if (!handler) return { err: `Command ${cmd} not found` };
      return { ok: handler(args) ?? null };
    } catch (e) {
      return { err: typeof e === 'string' ? e : String(e.message ?? e) };
    }
  }

  async close() {}

  #vault() {
    if (!this.#open) throw NOT_OPEN;
    return this.#files.get(this.#open);
  }

  #handlers() {
    return {
      kdbx_status: () => ({ open: !!this.#open, path: this.#open, count: this.#open ? this.#vault().records.size : 0 }),
      kdbx_create: ({ path, masterPassword }) => {
        if (this.#files.has(path)) throw `fayl allaqachon mavjud: ${path}`;
        this.#files.set(path, { password: masterPassword, records: new Map() });
        this.#open = path;
      },
      kdbx_open: ({ path, masterPassword }) => {
        const file = this.#files.get(path);
        if (!file) throw `faylni o'qib bo'lmadi: ${path}`;
        if (file.password !== masterPassword) throw "kdbx ochishda xato: parol noto'g'ri yoki fayl buzilgan";
        this.#open = path;
        return file.records.size;
      },
      kdbx_lock: () => {
        this.#open = null;
      },
      kdbx_list: () => [...this.#vault().records].map(([uuid, r]) => toView(uuid, r)),
      kdbx_reveal: ({ entryUuid }) => {
        const r = this.#vault().records.get(entryUuid);
        if (!r) throw 'yozuv topilmadi';
        return r.value ?? '';
      },
      kdbx_reveal_attachment: ({ entryUuid }) => {
        const r = this.#vault().records.get(entryUuid);
        if (!r) throw 'yozuv topilmadi';
        if (!r.attachmentBase64) throw "bu yozuvda biriktirma yo'q";
        return [r.attachmentName ?? 'attachment.bin', r.attachmentBase64];
      },
      kdbx_add_entry: ({ input }) => {
        const uuid = randomUUID();
        this.#vault().records.set(uuid, { ...input, id: input.id || `${input.name}-${uuid.slice(0, 8)}` });
        return uuid;
      },
      kdbx_update_entry: ({ entryUuid, input }) => {
        const records = this.#vault().records;
        const old = records.get(entryUuid);
        if (!old) throw 'yozuv topilmadi';
        records.set(entryUuid, {
          ...input,
          id: old.id,
          value: input.value ?? old.value,
          attachmentName: input.attachmentName ?? old.attachmentName,
          attachmentBase64: input.attachmentBase64 ?? old.attachmentBase64,
        });
      },
      kdbx_delete_entry: ({ entryUuid }) => {
        if (!this.#vault().records.delete(entryUuid)) throw 'yozuv topilmadi';
      },
      kdbx_import_seed: () => {
        const records = this.#vault().records;
        const ids = new Set([...records.values()].map((r) => r.id));
        let added = 0;
        let skipped = 0;
        for (const r of SEED) {
          if (ids.has(r.id)) skipped++;
          else {
            records.set(randomUUID(), structuredClone(r));
            added++;
          }
        }
        return { added, skipped };
      },
      kdbx_expiring: ({ withinDays }) =>
        [...this.#vault().records.values()]
          .map((r) => ({ name: r.name, expiresAt: r.expiresAt, daysLeft: r.expiresAt ? daysLeft(r.expiresAt) : null }))
          .filter((i) => i.daysLeft !== null && i.daysLeft <= withinDays)
          .sort((a, b) => a.daysLeft - b.daysLeft),
      read_file_base64: ({ path }) => [basename(path), readFileSync(path).toString('base64')],
      tg_notify_expiring: ({ withinDays }) => {
        const count = this.#handlers().kdbx_expiring({ withinDays }).length;
        return { status: count ? 'not_configured' : 'none', configured: false, count, message: '' };
      },
    };
  }
}
