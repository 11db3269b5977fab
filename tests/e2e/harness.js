// Shared set-up of the browser tests: the real binary on its own port and data directory,
// Debian's chromium driven by playwright-core, and direct SQL on the test's database.
'use strict';
const { spawn, execFileSync } = require('node:child_process');
const { afterEach } = require('node:test');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { freePort } = require('./ports');
const { chromium } = require('playwright-core');

const ROOT = path.resolve(__dirname, '..', '..');
const BINARY = path.join(ROOT, 'build', 'kopbalpot');
const SHOTS = path.join(__dirname, 'screenshots');
const ADMIN_PASS = 'admin-test-pass';

async function waitForPing(url, child, ms = 30000) {
  const until = Date.now() + ms;
  while (Date.now() < until) {
    if (child.exitCode !== null) throw new Error(`server exited with ${child.exitCode}`);
    try {
      // Not kept alive: a test's next fetch could otherwise reuse this connection just as the
      // server's idle deadline closes it, and fail with "other side closed".
      const r = await fetch(url + '/ping', { headers: { Connection: 'close' } });
      if (r.ok) return;
    } catch { /* not up yet */ }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('server did not answer /ping');
}

// Starts the server; `now` is KOPBALPOT_NOW (YYYY-MM-DDTHH:MM:SS). `setup(db)` may fill the
// database before the server starts (the schema is created by a first short start). `args`
// replaces the command line, which keeps the desktop companions away by default.
async function startServer({ now = '2026-06-01T12:00:00', env = {}, args = ['--no-ui'] } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kp-e2e-'));
  let child, output, url;
  // The free port is released before the server binds it; another test may take it first.
  for (let attempt = 1; ; attempt++) {
    const port = await freePort();
    child = spawn(BINARY, args, {
      env: {
        ...process.env,
        PROGRAMDATA: dir,
        KOPBALPOT_DATA_DIR: dir,
        PORT: String(port),
        HOST: '127.0.0.1',
        KOPBALPOT_NOW: now,
        SECRET_KEY: 'e2e-secret',
        ADMIN_PASS,
        ...env,
      },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    output = '';
    child.stdout.on('data', (d) => { output += d; });
    child.stderr.on('data', (d) => { output += d; });
    url = `http://127.0.0.1:${port}`;
    try {
      await waitForPing(url, child);
      break;
    } catch (e) {
      if (attempt >= 3 || !output.includes('Kan niet luisteren')) throw new Error(`${e.message}\n${output}`);
    }
  }
  const dbPath = path.join(dir, 'kopbalpot.db');
  let stopping = false;
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => {
    // A server that dies under a test would otherwise only show as refused connections.
    if (!stopping && (code !== 0 || signal)) console.error(`server on port ${port} ended by itself (code ${code}, signal ${signal}):\n${output}`);
    resolve({ code, signal });
  }));
  return {
    url,
    dir,
    pid: child.pid,
    exited,
    dbPath,
    output: () => output,
    sql: (statement) => execFileSync('sqlite3', [dbPath, statement], { encoding: 'utf8' }).trim(),
    async stop() {
      stopping = true;
      if (child.exitCode === null) {
        child.kill('SIGTERM');
        await new Promise((r) => child.once('exit', r));
      }
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  try {
    return execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();
  } catch {
    throw new Error('chromium not found on PATH (scripts/install-deps installs it)');
  }
}

// Console errors and uncaught exceptions of every page. A script or style that the
// Content-Security-Policy blocks only shows as a console error ("Refused to ..."), so without
// this a page whose buttons silently stopped working would still pass.
const browserErrors = [];
const watched = new WeakSet();

function watch(page) {
  if (watched.has(page)) return;
  watched.add(page);
  page.on('console', (m) => {
    if (m.type() === 'error') browserErrors.push(`${page.url()}: ${m.text()}`);
  });
  page.on('pageerror', (e) => browserErrors.push(`${page.url()}: ${e.message}`));
}

function takeBrowserErrors() {
  return browserErrors.splice(0);
}

// A test that makes the server refuse something on purpose names the console lines it expects.
let allowed = [];
function allowBrowserErrors(...patterns) {
  allowed.push(...patterns);
}

function failOnBrowserErrors(when) {
  const errors = takeBrowserErrors().filter((e) => !allowed.some((p) => p.test(e)));
  allowed = [];
  if (errors.length) throw new Error(`browser errors ${when}:\n  ${errors.join('\n  ')}`);
}

// Each test fails on the errors of the pages it drove; what happens in `after` fails the file.
afterEach(() => failOnBrowserErrors('during this test'));

async function launchBrowser() {
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await chromium.launch({ executablePath: chromiumPath(), headless: true, args });
  // Reduced motion stills the chat pill's endless pulse, which otherwise keeps half a core of a
  // busy machine repainting for every open page of a participant, and Bootstrap's transitions.
  const quiet = (options = {}) => ({ reducedMotion: 'reduce', ...options });
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (options) => {
    const context = await newContext(quiet(options));
    context.on('page', watch);
    return context;
  };
  const newPage = browser.newPage.bind(browser);
  browser.newPage = async (options) => {
    const page = await newPage(quiet(options));
    watch(page);
    return page;
  };
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    failOnBrowserErrors('after the last test');
  };
  return browser;
}

// The whole page, or with `{ fullPage: false }` the screen as it is, with what sticks to it.
async function screenshot(page, name, { fullPage = true } = {}) {
  fs.mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: path.join(SHOTS, name + '.png'), fullPage });
}

// Registers through the form, approves in the database and returns the participant id.
async function registerApproved(page, server, { name, email, password = 'geheim123' }) {
  await page.goto(server.url + '/registreren');
  await page.fill('input[name=name]', name);
  await page.fill('input[name=email]', email);
  await page.fill('input[name=password]', password);
  await page.fill('input[name=password2]', password);
  await page.click('main button[type=submit]');
  const id = server.sql(`SELECT id FROM participants WHERE email = '${email.toLowerCase()}'`);
  server.sql(`UPDATE participants SET approved = 1 WHERE id = ${Number(id)}`);
  return Number(id);
}

async function signIn(page, server, email, password = 'geheim123') {
  await page.goto(server.url + '/inloggen');
  await page.fill('input[name=email]', email);
  await page.fill('input[name=password]', password);
  await Promise.all([page.waitForNavigation(), page.click('main button[type=submit]')]);
}

async function signInAdmin(page, server) {
  await page.goto(server.url + '/admin/login');
  await page.fill('input[name=pass]', ADMIN_PASS);
  await Promise.all([page.waitForNavigation(), page.click('main button[type=submit]')]);
}

module.exports = {
  startServer, launchBrowser, takeBrowserErrors, allowBrowserErrors, screenshot, registerApproved, signIn, signInAdmin, freePort, ADMIN_PASS, ROOT,
};
