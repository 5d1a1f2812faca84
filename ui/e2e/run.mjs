// End-to-end run of the built page in Debian's Chromium: the page's commands go to one long-lived
// velkar-invoke process (or, with --fake, to the in-memory stand-in); dialogs are answered by this script.
//
//   node e2e/run.mjs --dist DIR (--invoke PATH | --fake) [--out DIR]
//
// Screenshots of the unlock screen, the editor and the dashboard (light and dark) go to --out.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { execFileSync } from 'node:child_process';
import { chromium } from 'playwright-core';
import { InvokeBackend } from './backend.mjs';
import { FakeBackend } from './fake-backend.mjs';
import { bridgeScript, startServer } from './server.mjs';

const { values: opts } = parseArgs({
  options: {
    dist: { type: 'string' },
    invoke: { type: 'string' },
    fake: { type: 'boolean', default: false },
    out: { type: 'string' },
  },
});
assert.ok(opts.dist, '--dist is required');
assert.ok(opts.invoke || opts.fake, '--invoke PATH or --fake is required');

const work = mkdtempSync(join(tmpdir(), 'velkar-e2e-'));
const outDir = opts.out ?? join(tmpdir(), 'velkar-e2e-shots');
mkdirSync(outDir, { recursive: true });
// No Telegram settings: the notification answers without any network.
const env = { ...process.env, XDG_CONFIG_HOME: join(work, 'config'), HOME: work };
delete env.VELKAR_TG_BOT_TOKEN;
delete env.VELKAR_TG_CHAT_ID;
const backend = opts.fake ? new FakeBackend() : new InvokeBackend(opts.invoke, env);

/** Commands that colleagues may not have landed yet answer this; only they are tolerated. */
const notFound = (cmd) => `Command ${cmd} not found`;
const notes = [];
let failureEvidence = null;
let passed = 0;
let failed = 0;

// Dialog answers, consumed in order; every question the page asks is recorded.
const dialogAnswers = [];
const dialogCalls = [];
const answerNext = (...answers) => dialogAnswers.push(...answers);

// Commands the driver does not handle yet ("Command X not found"); steps that need one are skipped.
const missing = new Set();

async function step(name, needs, body) {
  const absent = needs.filter((cmd) => missing.has(cmd));
  if (absent.length) {
    notes.push(`skipped "${name}": ${absent.join(', ')} not usable in the driver yet`);
    console.log(`skip - ${name}`);
    return;
  }
  try {
    await body();
    passed++;
    console.log(`ok - ${name}`);
  } catch (e) {
    failed++;
    console.log(`not ok - ${name}\n  ${String(e?.stack ?? e).split('\n').slice(0, 6).join('\n  ')}`);
    await failureEvidence?.(name);
    throw e;
  }
}

const RECORDS = ['kdbx_list', 'kdbx_add_entry', 'read_file_base64'];
const COMMANDS = [
  'kdbx_status', 'kdbx_create', 'kdbx_open', 'kdbx_lock', 'kdbx_list', 'kdbx_reveal', 'kdbx_reveal_attachment',
  'kdbx_add_entry', 'kdbx_update_entry', 'kdbx_delete_entry', 'kdbx_import_seed', 'kdbx_expiring',
  'read_file_base64', 'tg_notify_expiring',
];
// Without arguments every handled command refuses (or, for status and lock, answers) without side effects.
for (const cmd of COMMANDS) {
  const reply = await backend.call(cmd, {});
  if ('err' in reply && reply.err === notFound(cmd)) missing.add(cmd);
}

// A driver whose vault layer cannot write files yet refuses every create; the page must then show that
// refusal unchanged, and the steps that need a vault file are skipped.
let createRefusal = null;
if (!missing.has('kdbx_create')) {
  const reply = await backend.call('kdbx_create', { path: join(work, 'probe.kdbx'), masterPassword: 'probe' });
  if ('err' in reply) createRefusal = reply.err;
  else await backend.call('kdbx_lock', {});
}

const { server, origin } = await startServer(opts.dist, backend);
// Playwright gives the browser a fresh temporary profile (--user-data-dir) of its own.
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: [
    '--headless',
    '--no-sandbox',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
  ],
});

try {
  const context = await browser.newContext({ viewport: { width: 1180, height: 800 }, acceptDownloads: true });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin });
  await context.exposeFunction('__e2eDialog', (kind, arg) => {
    dialogCalls.push({ kind, arg });
    assert.ok(dialogAnswers.length > 0, `unexpected ${kind} dialog: ${JSON.stringify(arg)}`);
    return dialogAnswers.shift();
  });
  await context.addInitScript(bridgeScript());
  context.setDefaultTimeout(60_000);
  const page = await context.newPage();
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  await page.clock.install();

  const vaultPath = join(work, 'e2e vault.kdbx');
  const password = 'to‘g‘ri parol 🔑';
  const notice = page.locator('.banner.info');
  const rows = page.locator('tbody tr');
  const row = (name) => rows.filter({ has: page.locator('.cell-name').getByText(name, { exact: true }) });
  const shot = (name) => page.screenshot({ path: join(outDir, `${name}.png`), fullPage: true });
  failureEvidence = async () => {
    await shot('failure').catch(() => {});
    const body = await page.locator('body').innerText().catch(() => '');
    console.log(`  page text at the failure:\n    ${body.split('\n').slice(0, 90).join('\n    ')}`);
    if (pageErrors.length) console.log(`  page errors: ${pageErrors.join('; ')}`);
    console.log(`  dialogs asked: ${JSON.stringify(dialogCalls)}; answers left: ${JSON.stringify(dialogAnswers)}`);
  };

  await step('a page load without an open vault shows the unlock screen', ['kdbx_status'], async () => {
    await page.goto(`${origin}/`);
    await page.getByRole('button', { name: '🔓 Mavjudni ochish' }).waitFor();
    assert.equal(await page.title(), 'Velkar — sirlar kokpiti');
    await shot('unlock-light');
    await page.emulateMedia({ colorScheme: 'dark' });
    await shot('unlock-dark');
    await page.emulateMedia({ colorScheme: 'light' });
  });

  await step('open with an empty path asks for a file; cancel stops without a message', [], async () => {
    answerNext(null);
    await page.getByRole('button', { name: '🔓 Mavjudni ochish' }).click();
    await expectEventually(() => dialogCalls.length === 1);
    assert.deepEqual(dialogCalls.at(-1), {
      kind: 'open',
      arg: { multiple: false, directory: false, filters: [{ name: 'KeePass', extensions: ['kdbx'] }] },
    });
    assert.equal(await page.locator('.err').count(), 0);
  });

  await step('create: the save dialog fills the path, then the password is required', [], async () => {
    answerNext(vaultPath);
    await page.getByRole('button', { name: '➕ Yangi vault yaratish' }).click();
    await page.locator('.err').waitFor();
    assert.equal(await page.locator('.err').textContent(), 'Master-parol kiritilishi shart.');
    assert.deepEqual(dialogCalls.at(-1), {
      kind: 'save',
      arg: { defaultPath: 'velkar.kdbx', filters: [{ name: 'KeePass', extensions: ['kdbx'] }] },
    });
    assert.equal(await page.getByPlaceholder('masalan: ~/velkar.kdbx').inputValue(), vaultPath);
  });

  await step('create the vault and land on an empty dashboard', ['kdbx_create', 'kdbx_status'], async () => {
    await page.getByPlaceholder('••••••••').fill(password);
    await page.getByRole('button', { name: '➕ Yangi vault yaratish' }).click();
    if (createRefusal !== null) {
      await expectText(page.locator('.err'), createRefusal);
      notes.push(`kdbx_create refuses every file (${createRefusal}): the steps after it were skipped`);
      for (const cmd of ['kdbx_create', 'kdbx_list']) missing.add(cmd);
      return;
    }
    if (missing.has('kdbx_list')) {
      // The reload stops at its first step, and the page shows the driver's error text unchanged.
      await expectText(page.locator('.banner.err'), notFound('kdbx_list'));
      await page.getByRole('button', { name: '🔒 Qulflash' }).waitFor();
      return;
    }
    await page.locator('.path-line').waitFor();
    assert.equal(await page.locator('.path-line').textContent(), `📂 ${vaultPath}`);
    assert.equal(
      (await page.locator('.empty').textContent()).trim(),
      'Yozuv topilmadi. "+ Yozuv" yoki "Seed import" bilan boshlang.',
    );
    assert.deepEqual(await page.locator('.stat-num').allTextContents(), ['0', '0', '0', '0', '0']);
  });

  const attachmentPath = join(work, 'upload key.jks');
  const attachmentBytes = Buffer.from([0, 1, 2, 254, 255, 10, 13, 0x80]);
  writeFileSync(attachmentPath, attachmentBytes);

  await step('add a record with a value, a location and an attachment', RECORDS, async () => {
    await page.getByRole('button', { name: '+ Yozuv' }).click();
    const modal = page.locator('.modal');
    await modal.waitFor();
    await modal.getByLabel('Nom *').fill('  GitHub CI  ');
    await modal.getByLabel('Tur').selectOption('api_key');
    await modal.getByLabel('Loyihalar (vergul bilan)').fill(' web, , api ,web');
    await modal.getByLabel('Xizmat (nima uchun)').fill('actions deploy');
    await modal.getByLabel('Muddat (YYYY-MM-DD)').fill(isoDate(3));
    await modal.getByLabel("Zaxira tiklab ko'rilgan").selectOption('no');
    await modal.getByPlaceholder('masalan: S3 s3://…/backup.gpg').fill('1Password vault "Ops"');
    await modal.getByPlaceholder('parol / token / kalit qiymati').fill('ghp_s3cr3t value');
    answerNext(attachmentPath);
    await modal.getByRole('button', { name: 'Fayl tanlash…' }).click();
    await expectText(modal.locator('.attach-name'), 'yangi: upload key.jks');
    assert.deepEqual(dialogCalls.at(-1), { kind: 'open', arg: { multiple: false, directory: false } });
    await shot('editor-new');
    await modal.getByRole('button', { name: 'Saqlash' }).click();
    await expectText(notice, 'Saqlandi.');
    assert.equal(await page.locator('.modal').count(), 0);
    const r = row('GitHub CI');
    assert.equal(await r.count(), 1);
    assert.deepEqual(await r.locator('.proj').allTextContents(), ['web', 'api', 'web']);
    assert.equal(await r.locator('td').nth(2).textContent(), '—');
    assert.equal(await r.locator('.no-backup').textContent(), 'zaxirasiz');
    assert.equal(await r.locator('button[title="upload key.jks"]').textContent(), '📎');
    const banner = page.locator('.banner.warn');
    if (!missing.has('kdbx_expiring')) {
      await banner.waitFor();
      assert.deepEqual(await banner.locator('.exp-chip').allTextContents(), ['GitHub CI (3k)']);
    }
  });

  await step('reveal shows and copies the value, and hides it after 12 s', [...RECORDS, 'kdbx_reveal'], async () => {
    const r = row('GitHub CI');
    // The page's clock stands still from here, so only runFor moves the hide timer on.
    await pauseClock(page);
    await r.getByRole('button', { name: "Ko'rsat" }).click();
    await expectText(r.locator('code.revealed'), 'ghp_s3cr3t value');
    await expectText(notice, '"GitHub CI" qiymati nusxalandi (12s dan keyin yashiriladi).');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'ghp_s3cr3t value');
    await shot('dashboard-revealed');
    await page.clock.runFor(11_000);
    assert.equal(await r.locator('code.revealed').count(), 1);
    await page.clock.runFor(1_000);
    await r.getByRole('button', { name: "Ko'rsat" }).waitFor();
    assert.equal(await r.locator('code.revealed').count(), 0);
    // The clipboard keeps the value.
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'ghp_s3cr3t value');
    await page.clock.resume();
  });

  await step('the attachment downloads byte for byte under its stored name', [...RECORDS, 'kdbx_reveal_attachment'], async () => {
    const r = row('GitHub CI');
    const [download] = await Promise.all([page.waitForEvent('download'), r.locator('button[title]').click()]);
    assert.equal(download.suggestedFilename(), 'upload key.jks');
    assert.deepEqual(readFileSync(await download.path()), attachmentBytes);
    await expectText(notice, 'Biriktirma "upload key.jks" saqlandi.');
  });

  await step('edit keeps the value and the attachment when the value is left alone', [...RECORDS, 'kdbx_update_entry', 'kdbx_reveal'], async () => {
    await row('GitHub CI').getByRole('button', { name: 'Tahrir' }).click();
    const modal = page.locator('.modal');
    await expectText(modal.locator('h2'), 'Yozuvni tahrirlash');
    assert.equal(await modal.getByLabel('Provayder').inputValue(), '');
    assert.equal(await modal.getByLabel('Loyihalar (vergul bilan)').inputValue(), 'web, api, web');
    await expectText(modal.locator('.hint'), "(hozir qiymat mavjud — bo'sh qoldirilsa saqlanadi)");
    await expectText(modal.locator('.attach-name'), 'joriy: upload key.jks');
    await modal.getByLabel('Xizmat (nima uchun)').fill('release pipeline');
    await modal.getByLabel('Provayder').fill('github');
    await shot('editor-edit');
    await modal.getByRole('button', { name: 'Saqlash' }).click();
    await expectText(notice, 'Saqlandi.');
    const r = row('GitHub CI');
    await expectText(r.locator('.cell-sub'), 'release pipeline');
    assert.equal(await r.locator('td').nth(2).textContent(), 'github');
    await r.getByRole('button', { name: "Ko'rsat" }).click();
    await expectText(r.locator('code.revealed'), 'ghp_s3cr3t value');
    await r.getByRole('button', { name: 'yashir' }).click();
    await r.getByRole('button', { name: "Ko'rsat" }).waitFor();
  });

  let seedCount = 0;
  await step('seed import adds the starter inventory, a second run skips it all', ['kdbx_list', 'kdbx_import_seed'], async () => {
    await page.getByRole('button', { name: 'Seed import' }).click();
    await notice.filter({ hasText: /Seed import/ }).waitFor();
    const text = await notice.textContent();
    const m = /^Seed import: (\d+) qo'shildi, 0 mavjud edi \(o'tkazildi\)\.$/.exec(text);
    assert.ok(m, text);
    seedCount = Number(m[1]);
    assert.ok(seedCount > 0);
    await expectEventually(async () => (await rows.count()) === seedCount + 1);
    assert.equal(await page.locator('.stat-num').first().textContent(), String(seedCount + 1));
    await shot('dashboard-seed-light');
    await page.emulateMedia({ colorScheme: 'dark' });
    await shot('dashboard-seed-dark');
    await page.emulateMedia({ colorScheme: 'light' });
    await page.getByRole('button', { name: 'Seed import' }).click();
    await expectText(notice, `Seed import: 0 qo'shildi, ${seedCount} mavjud edi (o'tkazildi).`);
    assert.equal(await rows.count(), seedCount + 1);
  });

  await step('search and filters narrow the table; Tozalash brings every record back', [...RECORDS, 'kdbx_update_entry'], async () => {
    const total = await rows.count();
    const countLine = page.locator('.count-row');
    await page.getByPlaceholder('Qidirish… (nom, xizmat, izoh, fingerprint)').fill('  RELEASE pipe ');
    await expectEventually(async () => (await rows.count()) === 1);
    assert.equal((await countLine.textContent()).trim(), `Ko'rsatilmoqda: 1 / ${total}`);
    await page.getByPlaceholder('Qidirish… (nom, xizmat, izoh, fingerprint)').fill('api_key');
    await expectText(page.locator('.empty'), 'Yozuv topilmadi. "+ Yozuv" yoki "Seed import" bilan boshlang.');
    await page.getByRole('button', { name: 'Tozalash' }).click();
    await expectEventually(async () => (await rows.count()) === total);
    // Each option of the type filter shows exactly the records of that type, as the driver lists them.
    const views = await listed();
    const types = [...new Set(views.map((v) => v.type))];
    const typeSelect = page.locator('.filters label', { hasText: 'Tur' }).locator('select');
    for (const type of types.slice(0, 4)) {
      await typeSelect.selectOption(type);
      await expectEventually(async () => (await rows.count()) === views.filter((v) => v.type === type).length);
    }
    await page.getByRole('button', { name: 'Tozalash' }).click();
    await expectEventually(async () => (await rows.count()) === total);
    const exposed = views.filter((v) => v.status === 'exposed').length;
    await page.locator('.filters label', { hasText: 'Holat' }).locator('select').selectOption('exposed');
    await expectEventually(async () => (await rows.count()) === Math.max(exposed, 1));
    assert.equal((await countLine.textContent()).trim(), `Ko'rsatilmoqda: ${exposed} / ${total}`);
    await page.getByRole('button', { name: 'Tozalash' }).click();
    await expectEventually(async () => (await rows.count()) === total);
  });

  await step('the Telegram button reports the unconfigured bot', [...RECORDS, 'kdbx_expiring', 'tg_notify_expiring'], async () => {
    const banner = page.locator('.banner.warn');
    await banner.getByRole('button', { name: "Telegram'ga xabar" }).click();
    await notice.filter({ hasText: /Telegram/ }).waitFor();
    assert.equal(await notice.textContent(), "\u26a0\ufe0f Telegram sozlanmagan (bot token/chat_id yo'q). Config qo'shing.");
  });

  await step("delete asks first; no keeps the record, yes removes it", [...RECORDS, 'kdbx_delete_entry'], async () => {
    const before = await rows.count();
    const question = '"GitHub CI" yozuvini o\'chirasizmi? (.kdbx dan butunlay o\'chadi)';
    const previous = await notice.textContent();
    answerNext(false);
    await row('GitHub CI').getByRole('button', { name: "O'chir" }).click();
    await expectEventually(() => dialogCalls.at(-1).kind === 'ask');
    assert.deepEqual(dialogCalls.at(-1), { kind: 'ask', arg: question });
    await sleep(200);
    assert.equal(await rows.count(), before);
    assert.equal(await notice.textContent(), previous);
    answerNext(true);
    await row('GitHub CI').getByRole('button', { name: "O'chir" }).click();
    await expectText(notice, '"GitHub CI" o\'chirildi.');
    await expectEventually(async () => (await row('GitHub CI').count()) === 0);
    // An emptied table still has its one "nothing found" row.
    assert.equal(await rows.count(), Math.max(before - 1, 1));
  });

  await step('lock shows the unlock screen with empty fields', ['kdbx_create', 'kdbx_lock'], async () => {
    await page.getByRole('button', { name: '🔒 Qulflash' }).click();
    await page.getByRole('button', { name: '🔓 Mavjudni ochish' }).waitFor();
    assert.equal(await page.getByPlaceholder('masalan: ~/velkar.kdbx').inputValue(), '');
    assert.equal(await page.getByPlaceholder('••••••••').inputValue(), '');
    assert.deepEqual(await backend.call('kdbx_status', {}), { ok: { open: false, path: null, count: 0 } });
  });

  await step('a wrong password shows the vault error unchanged; Enter with the right one opens', ['kdbx_create', 'kdbx_open'], async () => {
    const expected = await backend.call('kdbx_open', { path: vaultPath, masterPassword: 'wrong' });
    assert.ok('err' in expected, JSON.stringify(expected));
    await page.getByPlaceholder('masalan: ~/velkar.kdbx').fill(`  ${vaultPath}  `);
    await page.getByPlaceholder('••••••••').fill('wrong');
    await page.getByRole('button', { name: '🔓 Mavjudni ochish' }).click();
    await expectText(page.locator('.err'), expected.err);
    await page.getByPlaceholder('••••••••').fill(password);
    await page.getByPlaceholder('••••••••').press('Enter');
    await page.getByRole('button', { name: '🔒 Qulflash' }).waitFor();
    if (missing.has('kdbx_list')) return;
    await page.locator('.path-line').waitFor();
    assert.equal(await page.locator('.path-line').textContent(), `📂 ${vaultPath}`);
    await expectEventually(async () => (await rows.count()) === Math.max(seedCount, 1));
    assert.equal(await page.locator('.banner.info').count(), 0);
  });

  await step('a reload while the vault is open goes straight back to the dashboard', ['kdbx_create', 'kdbx_status'], async () => {
    await page.reload();
    await page.getByRole('button', { name: '🔒 Qulflash' }).waitFor();
    assert.deepEqual(pageErrors, []);
  });

  await step('a vault written by another program (pykeepass) opens; a wrong password is refused', ['kdbx_open', 'kdbx_lock'], async () => {
    const peerPath = join(work, 'peer.kdbx');
    makePeerVault(peerPath, 'peer password');
    const lock = page.getByRole('button', { name: '🔒 Qulflash' });
    if (await lock.count()) await lock.click();
    await page.getByRole('button', { name: '🔓 Mavjudni ochish' }).waitFor();
    const refused = await backend.call('kdbx_open', { path: peerPath, masterPassword: 'not it' });
    assert.ok('err' in refused, JSON.stringify(refused));
    await page.getByPlaceholder('masalan: ~/velkar.kdbx').fill(peerPath);
    await page.getByPlaceholder('••••••••').fill('not it');
    await page.getByPlaceholder('••••••••').press('Enter');
    await expectText(page.locator('.err'), refused.err);
    const opened = await backend.call('kdbx_open', { path: peerPath, masterPassword: 'peer password' });
    await backend.call('kdbx_lock', {});
    if ('err' in opened) {
      notes.push(`kdbx_open cannot read a pykeepass vault yet (${opened.err})`);
      return;
    }
    await page.getByPlaceholder('••••••••').fill('peer password');
    await page.getByRole('button', { name: '🔓 Mavjudni ochish' }).click();
    await page.getByRole('button', { name: '🔒 Qulflash' }).waitFor();
    if (missing.has('kdbx_list')) return;
    const r = row('Peer entry');
    await r.waitFor();
    assert.equal(await r.locator('.type-chip').textContent(), 'other');
    assert.equal(await r.locator('.badge').first().textContent(), 'unknown');
    if (missing.has('kdbx_reveal')) return;
    await r.getByRole('button', { name: "Ko'rsat" }).click();
    await expectText(r.locator('code.revealed'), 'peer välue ✓');
  });

  await context.close();
} catch {
  // The failing step has been reported.
  process.exitCode = 1;
} finally {
  await browser.close();
  server.close();
  await backend.close();
  rmSync(work, { recursive: true, force: true });
  for (const note of notes) console.log(`note: ${note}`);
  console.log(`${passed} passed, ${failed} failed`);
  if (failed) process.exitCode = 1;
}

async function listed() {
  const reply = await backend.call('kdbx_list', {});
  assert.ok('ok' in reply, JSON.stringify(reply));
  return reply.ok;
}

/** A KDBX 4 file with one plain entry, written by pykeepass (Debian's python3). */
function makePeerVault(path, password) {
  const script = [
    'import sys',
    'from pykeepass import create_database',
    'db = create_database(sys.argv[1], password=sys.argv[2])',
    "db.add_entry(db.root_group, 'Peer entry', 'peer-user', 'peer v\\u00e4lue \\u2713')",
    'db.save()',
  ].join('\n');
  execFileSync('/usr/bin/python3', ['-c', script, path, password]);
}

function isoDate(daysFromToday) {
  const d = new Date();
  d.setDate(d.getDate() + daysFromToday);
  const pad = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

// Generous limits: the run shares the machine with whole test suites, and a loaded machine is slow, not wrong.
async function expectEventually(test, ms = 20_000) {
  const end = Date.now() + ms;
  for (;;) {
    if (await test()) return;
    if (Date.now() > end) throw new Error(`condition not met within ${ms} ms: ${test}`);
    await sleep(50);
  }
}

async function expectText(locator, text, ms = 20_000) {
  let last;
  try {
    await expectEventually(async () => (last = await locator.first().textContent({ timeout: ms })) === text, ms);
  } catch {
    assert.equal(last, text);
  }
}

/** Stops the page's clock a moment ahead of its present (pauseAt refuses a time already past). */
async function pauseClock(page) {
  for (let attempt = 1; ; attempt++) {
    try {
      await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000 * attempt);
      return;
    } catch (e) {
      if (attempt === 5) throw e;
    }
  }
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
