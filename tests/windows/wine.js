// Shared set-up of the Windows tests: the cross-built program under Wine, each test file in a Wine
// prefix of its own, driven over HTTP from Linux. Addresses that the program opens in "the browser"
// land in a stand-in that writes them down (Wine's ShellExecute hands http addresses to
// winebrowser, which runs the programs listed in HKCU\Software\Wine\WineBrowser "Browsers").
'use strict';
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const { freePort } = require('../e2e/ports');

const ROOT = path.resolve(__dirname, '..', '..');
const WINDOWS = path.join(ROOT, process.env.WINDOWS || 'build-windows');
const PORTABLE = path.join(WINDOWS, 'kopbalpot');
const SETUP = path.join(WINDOWS, 'Kopbalpot-Setup.exe');
const ADMIN_PASS = 'wine-admin-pass';

function onPath(name) {
  try {
    return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
  } catch {
    return '';
  }
}

// The one reason to skip: a machine without Wine cannot run these tests at all.
const SKIP = onPath('wine') ? false : 'wine is not installed (scripts/install-deps installs it): the Windows tests did not run';

// A missing program is a failed build, not a reason to skip.
function requireFile(file) {
  if (!fs.existsSync(file)) throw new Error(`${file} is missing: run make windows first`);
  return file;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function until(what, probe, ms = 30000) {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(100)) {
    const value = await probe();
    if (value) return value;
  }
  throw new Error(`timed out waiting for ${what}`);
}

// True when something accepts connections on the port.
function listening(port) {
  return new Promise((resolve) => {
    const s = net.connect({ port, host: '127.0.0.1' });
    s.once('connect', () => { s.destroy(); resolve(true); });
    s.once('error', () => resolve(false));
  });
}

function run(cmd, args, env, options = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(cmd, args, { env, stdio: ['ignore', 'pipe', 'pipe'], ...options });
    let output = '';
    child.stdout.on('data', (d) => { output += d; });
    child.stderr.on('data', (d) => { output += d; });
    child.once('error', reject);
    child.once('exit', (code, signal) => resolve({ code, signal, output }));
  });
}

// A fresh Wine prefix in /tmp with the stand-in browser. The machine's own display and prefix
// are kept out: nothing here may open a window on a developer's desktop or touch ~/.wine.
async function newPrefix(name) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `kp-wine-${name}-`));
  const prefix = path.join(dir, 'prefix');
  const env = {
    ...process.env,
    WINEPREFIX: prefix,
    WINEDEBUG: '-all',
    // No Mono or Gecko: the program needs neither, and their set-up would ask with a window.
    WINEDLLOVERRIDES: 'mscoree,mshtml=',
    DISPLAY: '',
    WAYLAND_DISPLAY: '',
  };
  delete env.PORT;
  const booted = await run('wineboot', ['-i'], env);
  await run('wineserver', ['-w'], env);
  if (!fs.existsSync(path.join(prefix, 'system.reg'))) throw new Error(`wineboot made no prefix:\n${booted.output}`);

  const browser = path.join(dir, 'browser');
  const openedFile = path.join(dir, 'opened');
  fs.writeFileSync(browser, `#!/bin/sh\necho "$1" >> "${openedFile}"\n`, { mode: 0o755 });
  const reg = await run('wine', ['reg', 'add', 'HKCU\\Software\\Wine\\WineBrowser', '/v', 'Browsers', '/d', browser, '/f'], env);
  if (reg.code !== 0) throw new Error(`could not register the stand-in browser:\n${reg.output}`);

  const driveC = path.join(prefix, 'drive_c');
  return {
    dir,
    env,
    driveC,
    // C:\ProgramData\Kopbalpot: Wine sets PROGRAMDATA itself, so the program's default is what it gets.
    machineDir: path.join(driveC, 'ProgramData', 'Kopbalpot'),
    opened: () => (fs.existsSync(openedFile) ? fs.readFileSync(openedFile, 'utf8').trim().split('\n') : []),
    // Runs a Windows command to its end: { code, output }.
    wine: (args, extraEnv = {}) => run('wine', args, { ...env, ...extraEnv }),
    waitIdle: () => run('wineserver', ['-w'], env),
    async close() {
      await run('wineserver', ['-k'], env);
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

// Starts a Windows program (by its Unix or Windows path) in the prefix and waits for its /ping on
// `port`, which it gets as PORT unless `portFile` says it reads it from port.cfg. `args` defaults
// to --no-ui; `tls` is the certificate to trust when it speaks HTTPS.
async function startProgram(prefix, exe, { port, portFile = false, env = {}, args = ['--no-ui'], tls = null, ms = 60000 } = {}) {
  const fullEnv = {
    ...prefix.env,
    HOST: '127.0.0.1',
    ADMIN_PASS,
    SECRET_KEY: 'wine-secret',
    KOPBALPOT_NOW: '2026-06-01T12:00:00',
    ...(portFile ? {} : { PORT: String(port) }),
    ...env,
  };
  const child = spawn('wine', [exe, ...args], { env: fullEnv, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (d) => { output += d; });
  child.stderr.on('data', (d) => { output += d; });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  const base = `${tls ? 'https' : 'http'}://127.0.0.1:${port}`;
  const { get } = require('./client');
  try {
    await until(`/ping of ${exe}`, async () => {
      if (child.exitCode !== null) throw new Error(`${exe} ended with status ${child.exitCode}`);
      try {
        return (await get(base + '/ping', { ca: tls })).body === 'pong';
      } catch {
        return false;
      }
    }, ms);
  } catch (e) {
    child.kill('SIGKILL');
    throw new Error(`${e.message}\n${output}`);
  }
  return {
    base,
    child,
    exited,
    output: () => output,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        await exited;
      }
    },
  };
}

// A self-signed certificate for localhost and 127.0.0.1, in the folder `dir`: { cert, key, pem }.
function certificate(dir) {
  const cert = path.join(dir, 'cert.pem');
  const key = path.join(dir, 'key.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-keyout', key, '-out', cert,
    '-subj', '/CN=localhost', '-addext', 'subjectAltName=DNS:localhost,IP:127.0.0.1'], { stdio: 'ignore' });
  return { cert, key, pem: fs.readFileSync(cert) };
}

module.exports = {
  SKIP, ROOT, PORTABLE, SETUP, ADMIN_PASS, requireFile, newPrefix, startProgram, freePort, listening, until, sleep,
  certificate,
};
