// Kopbalpot-Setup.exe in a fresh Wine prefix: a silent install into Program Files, the program
// started from there, an update over the running program, and a silent uninstall that removes the
// program but leaves the pool in C:\ProgramData\Kopbalpot.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { SKIP, SETUP, requireFile, newPrefix, startProgram, freePort, listening } = require('./wine');

const UNINSTALL_KEY = 'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kopbalpot';
const INSTALLED = 'C:\\Program Files\\Kopbalpot\\kopbalpot.exe';
let prefix, setup, installDir;

before(async () => {
  if (SKIP) return;
  setup = requireFile(SETUP);
  prefix = await newPrefix('setup');
  installDir = path.join(prefix.driveC, 'Program Files', 'Kopbalpot');
});

after(async () => {
  if (prefix) await prefix.close();
});

// Runs an installer or uninstaller silently and waits until every process it started has ended
// (the uninstaller runs on from a copy of itself).
async function silently(exe) {
  const result = await prefix.wine([exe, '/S']);
  await prefix.waitIdle();
  assert.equal(result.code, 0, `${exe} /S:\n${result.output}`);
}

async function uninstallKey() {
  const res = await prefix.wine(['reg', 'query', UNINSTALL_KEY]);
  return res.code === 0 ? res.output : null;
}

const shortcuts = () => ({
  startMenu: fs.existsSync(path.join(prefix.driveC, 'ProgramData', 'Microsoft', 'Windows', 'Start Menu', 'Programs', 'Kopbalpot.lnk')),
  desktop: fs.existsSync(path.join(prefix.driveC, 'users', 'Public', 'Desktop', 'Kopbalpot.lnk')),
});

test('a silent install puts the program in Program Files, where it starts and keeps its pool in ProgramData', { skip: SKIP }, async () => {
  await silently(setup);
  for (const file of ['kopbalpot.exe', 'kopbalpot.ico', 'LEESMIJ.txt', 'uninstall.exe', 'templates/frame.mustache',
    'static/vendor/bootstrap.min.css']) {
    assert.ok(fs.existsSync(path.join(installDir, file)), `${file} is installed`);
  }
  assert.deepEqual(shortcuts(), { startMenu: true, desktop: true });
  const key = await uninstallKey();
  assert.ok(key, 'the uninstaller is registered in Add/Remove Programs');
  assert.match(key, /DisplayName\s+REG_SZ\s+Kopbalpot/);
  assert.match(key, /UninstallString\s+REG_SZ\s+"C:\\Program Files\\Kopbalpot\\uninstall\.exe"/);
  assert.match(key, /DisplayVersion\s+REG_SZ\s+\d+\.\d+\.\d+/);
  // Starting with Windows is a choice left off by default.
  const run = await prefix.wine(['reg', 'query', 'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run', '/v', 'Kopbalpot']);
  assert.notEqual(run.code, 0, 'no start with Windows unless chosen');

  const port = await freePort();
  const server = await startProgram(prefix, INSTALLED, { port });
  await server.stop();
  assert.ok(fs.existsSync(path.join(prefix.machineDir, 'kopbalpot.db')), 'the pool is in C:\\ProgramData\\Kopbalpot');
});

test('installing over a running copy stops it, updates the program and keeps the pool', { skip: SKIP }, async () => {
  const marker = path.join(prefix.machineDir, 'van-de-organisator.txt');
  fs.writeFileSync(marker, 'blijft staan');
  const stale = path.join(installDir, 'templates', 'van-een-oude-versie.mustache');
  fs.writeFileSync(stale, 'oud');
  const port = await freePort();
  const server = await startProgram(prefix, INSTALLED, { port });
  await silently(setup);
  const ended = await Promise.race([server.exited, new Promise((r) => setTimeout(() => r(null), 10000))]);
  assert.ok(ended, 'the running copy was stopped');
  assert.equal(await listening(port), false);
  assert.ok(!fs.existsSync(stale), 'templates of an older version are gone');
  assert.ok(fs.existsSync(path.join(installDir, 'kopbalpot.exe')));
  assert.ok(fs.existsSync(marker) && fs.existsSync(path.join(prefix.machineDir, 'kopbalpot.db')), 'the pool is kept');
  // The update runs as before.
  const again = await startProgram(prefix, INSTALLED, { port: await freePort() });
  await again.stop();
});

test('a silent uninstall removes the program, its shortcuts and registration, and keeps the pool', { skip: SKIP }, async () => {
  await silently('C:\\Program Files\\Kopbalpot\\uninstall.exe');
  assert.ok(!fs.existsSync(installDir), 'C:\\Program Files\\Kopbalpot is gone');
  assert.deepEqual(shortcuts(), { startMenu: false, desktop: false });
  assert.equal(await uninstallKey(), null);
  assert.equal(fs.readFileSync(path.join(prefix.machineDir, 'van-de-organisator.txt'), 'utf8'), 'blijft staan');
  assert.ok(fs.existsSync(path.join(prefix.machineDir, 'kopbalpot.db')), 'kopbalpot.db is kept');
});
