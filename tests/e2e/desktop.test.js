// The desktop companions on a real X server (Xvfb) with a session bus of their own. The tray's
// menu is driven the way a desktop panel drives it: over D-Bus (com.canonical.dbusmenu), since
// Xvfb has no panel to click. Opened addresses land in a stand-in browser that writes them down.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startServer, ROOT } = require('./harness');

const SHOTS = path.join(__dirname, 'screenshots');
let desk;  // { dir, display, bus, xvfb, dbus }

function firstLine(stream) {
  return new Promise((resolve, reject) => {
    let text = '';
    stream.on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve(text.split('\n')[0].trim());
    });
    stream.on('end', () => reject(new Error('no line')));
  });
}

before(async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kp-desk-'));
  // -displayfd: the X server picks a free display and tells which.
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const display = ':' + await firstLine(xvfb.stdio[3]);
  const dbus = spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1',
    `--address=unix:path=${dir}/bus`], { stdio: ['ignore', 'pipe', 'ignore'] });
  const bus = await firstLine(dbus.stdout);

  // The stand-in browser: the desktop's default handler of http and https addresses.
  const browser = path.join(dir, 'browser');
  fs.writeFileSync(browser, `#!/bin/sh\necho "$1" >> "${dir}/opened"\n`, { mode: 0o755 });
  fs.mkdirSync(path.join(dir, 'data', 'applications'), { recursive: true });
  fs.mkdirSync(path.join(dir, 'config'));
  fs.writeFileSync(path.join(dir, 'data', 'applications', 'kp-test-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Testbrowser\nExec=${browser} %u\n` +
    'MimeType=x-scheme-handler/http;x-scheme-handler/https;\n');
  fs.writeFileSync(path.join(dir, 'config', 'mimeapps.list'), '[Default Applications]\n' +
    'x-scheme-handler/http=kp-test-browser.desktop\nx-scheme-handler/https=kp-test-browser.desktop\n');
  desk = { dir, display, bus, xvfb, dbus };
});

after(() => {
  desk.dbus.kill('SIGTERM');
  desk.xvfb.kill('SIGTERM');
  fs.rmSync(desk.dir, { recursive: true, force: true });
});

// The desktop session of the test, changed or cleared per case.
function session(extra = {}) {
  return {
    DISPLAY: desk.display,
    WAYLAND_DISPLAY: '',
    DBUS_SESSION_BUS_ADDRESS: desk.bus,
    XDG_CONFIG_HOME: path.join(desk.dir, 'config'),
    XDG_DATA_HOME: path.join(desk.dir, 'data'),
    NO_AT_BRIDGE: '1',
    ...extra,
  };
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The limit only ends a wait that is already failing; a loaded machine may take long to draw a window.
async function until(what, probe, ms = 30000) {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(100)) {
    const value = probe();
    if (value) return value;
  }
  throw new Error(`timed out waiting for ${what}`);
}

// The server's top-level window, as the X server lists it: {width, height, x, y}, or null.
function serverWindow() {
  const tree = execFileSync('xwininfo', ['-root', '-tree', '-display', desk.display], { encoding: 'utf8' });
  const m = tree.match(/"Kopbalpot": \("kopbalpot" "Kopbalpot"\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)/);
  return m && { width: +m[1], height: +m[2], x: +m[3], y: +m[4] };
}

// Generous: under load the toolkit thread may be busy starting the browser of the previous click.
function gdbus(...args) {
  return execFileSync('gdbus', ['call', '--session', '-t', '15', ...args],
    { encoding: 'utf8', env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: desk.bus }, stdio: ['ignore', 'pipe', 'pipe'] });
}

const ITEM = '/org/ayatana/NotificationItem/Kopbalpot';

// The bus connection of process `pid` that carries its tray icon; null when there is none.
function trayOf(pid) {
  const bus = ['--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus', '--method'];
  const names = gdbus(...bus, 'org.freedesktop.DBus.ListNames').match(/:\d+\.\d+/g) || [];
  for (const name of names) {
    try {
      if (!gdbus(...bus, 'org.freedesktop.DBus.GetConnectionUnixProcessID', name).includes(`uint32 ${pid},`)) continue;
      const props = gdbus('--dest', name, '--object-path', ITEM, '--method', 'org.freedesktop.DBus.Properties.GetAll',
        'org.kde.StatusNotifierItem');
      return { name, props };
    } catch { /* another connection of the process, or one that is gone */ }
  }
  return null;
}

// The tray menu's entries in order: {id, label} (a separator has label null).
function trayMenu(tray) {
  const layout = gdbus('--dest', tray.name, '--object-path', ITEM + '/Menu', '--method', 'com.canonical.dbusmenu.GetLayout',
    '--', '0', '-1', '[]');
  return [...layout.matchAll(/<\((\d+), \{([^}]*)\}/g)].map(([, id, props]) => ({
    id: Number(id),
    label: (props.match(/'label': <'([^']*)'>/) || [])[1] ?? null,
  }));
}

function click(tray, id) {
  gdbus('--dest', tray.name, '--object-path', ITEM + '/Menu', '--method', 'com.canonical.dbusmenu.Event',
    '--', String(id), 'clicked', '<0>', '0');
}

// "Stoppen" ends the process at once, often before the bus has carried its answer to the click.
function clickStop(tray, id) {
  try {
    click(tray, id);
  } catch (e) {
    if (!/NoReply/.test(String(e.stderr))) throw e;
  }
}

function opened() {
  const file = path.join(desk.dir, 'opened');
  return fs.existsSync(file) ? fs.readFileSync(file, 'utf8').trim().split('\n') : [];
}

// How many pixels of each colour (RRGGBB) a part of a screenshot has.
function colours(png, { x, y, width, height }) {
  const histogram = execFileSync('convert', [png, '-crop', `${width}x${height}+${x}+${y}`, '+repage', '-format', '%c',
    'histogram:info:-'], { encoding: 'utf8' });
  const counts = {};
  for (const m of histogram.matchAll(/^\s*(\d+):.*#([0-9A-F]{6})/gm)) counts[m[2]] = (counts[m[2]] || 0) + Number(m[1]);
  return counts;
}

// The bounding box of the pixels of one colour in a part of a screenshot, on the screen.
function boxOf(png, { x, y, width, height }, colour) {
  const box = execFileSync('convert', [png, '-crop', `${width}x${height}+${x}+${y}`, '+repage', '-fill', 'black',
    '+opaque', '#' + colour, '-format', '%@', 'info:'], { encoding: 'utf8' }).match(/(\d+)x(\d+)\+(\d+)\+(\d+)/);
  return { x: x + +box[3], y: y + +box[4], width: +box[1], height: +box[2] };
}

function clickAt({ x, y, width, height }) {
  execFileSync('xdotool', ['mousemove', String(x + Math.floor(width / 2)), String(y + Math.floor(height / 2)), 'click', '1'],
    { env: { ...process.env, DISPLAY: desk.display } });
}

test('the start-up window shows its rows and buttons that work, the tray menu opens the site and Stoppen ends with status 0', async () => {
  const server = await startServer({ args: [], env: session() });
  try {
    // Mapped first, then centred: wait for the final place.
    const win = await until('the centred start-up window', () => {
      const w = serverWindow();
      return w && (w.x > 0 || w.y > 0) ? w : null;
    });
    assert.deepEqual([win.width, win.height], [420, 310]);
    // Centred on the 1280 × 800 screen.
    assert.deepEqual([win.x, win.y], [Math.floor((1280 - 420) / 2), Math.floor((800 - 310) / 2)]);
    await sleep(300);  // the first frame is drawn after mapping
    fs.mkdirSync(SHOTS, { recursive: true });
    const shot = path.join(SHOTS, 'desktop-window.png');
    execFileSync('import', ['-display', desk.display, '-window', 'root', shot]);
    const area = (top, height) => ({ x: win.x, y: win.y + top, width: win.width, height });
    assert.ok(colours(shot, area(0, 54))['1A5C2E'] > 420 * 54 * 0.8, 'dark green header band');
    const body = colours(shot, area(54, 90));
    assert.ok(body['1A5C2E'] > 30 && body.C0392B > 30, 'green addresses and the red password hint');
    assert.ok(colours(shot, area(140, 90)).E8F5E9 > 5000, 'light green tips box');
    const bar = colours(shot, area(310 - 60, 60));
    for (const [colour, button] of [['1A5C2E', 'Website openen'], ['2C5F8A', 'Admin openen'], ['888888', 'Sluiten']])
      assert.ok(bar[colour] > 2000, `button ${button} (#${colour})`);

    const port = new URL(server.url).port;
    // The buttons do what they say; closing the window leaves the server running.
    clickAt(boxOf(shot, area(310 - 60, 60), '1A5C2E'));
    await until('the site opened from the window', () => opened().length === 1);
    assert.deepEqual(opened(), [`http://localhost:${port}/`]);
    clickAt(boxOf(shot, area(310 - 60, 60), '888888'));
    await until('the window to close', () => !serverWindow());
    assert.equal((await fetch(server.url + '/ping')).status, 200);

    const tray = await until('the tray icon on the bus', () => trayOf(server.pid));
    assert.match(tray.props, /'Title': <'Kopbalpot  •  :(\d+)'>/);
    assert.equal(tray.props.match(/'Title': <'Kopbalpot  •  :(\d+)'>/)[1], port);
    const menu = trayMenu(tray);
    assert.deepEqual(menu.map((m) => m.label), ['Kopbalpot openen', 'Admin openen', null, 'Stoppen']);

    // The test server listens on loopback only, so the address colleagues get is localhost.
    click(tray, menu[0].id);
    click(tray, menu[1].id);
    await until('two more opened addresses', () => opened().length === 3);
    assert.deepEqual(opened().slice(1), [`http://localhost:${port}/`, `http://localhost:${port}/admin`]);

    clickStop(tray, menu[3].id);
    const { code, signal } = await Promise.race([server.exited, sleep(5000).then(() => ({ code: 'still running' }))]);
    assert.equal(signal, null);
    assert.equal(code, 0);
    assert.doesNotMatch(server.output(), /WARNING|CRITICAL|Gtk-|GLib/);
  } catch (e) {
    // Say whether the server was still running, and what it said, so a rare failure can be read.
    const state = await Promise.race([server.exited, sleep(1000).then(() => 'still running')]);
    e.message += `\nserver: ${JSON.stringify(state)}\n${server.output().slice(-2000)}`;
    throw e;
  } finally {
    await server.stop();
  }
});

test('without a desktop, without the libraries or with --no-ui the companions stay away and the site serves', async () => {
  const cases = [
    { name: 'no display', env: session({ DISPLAY: '' }), window: false, tray: false },
    { name: 'no GTK library', env: session({ KOPBALPOT_GTK_LIBRARY: path.join(desk.dir, 'missing', 'libgtk-3.so.0') }),
      window: false, tray: false },
    { name: 'no tray library', env: session({ KOPBALPOT_APPINDICATOR_LIBRARY: path.join(desk.dir, 'missing.so') }),
      window: true, tray: false },
    { name: '--no-ui', env: session(), args: ['--other', '--no-ui'], window: false, tray: false },
  ];
  for (const c of cases) {
    const server = await startServer({ args: c.args ?? [], env: c.env });
    try {
      const home = await fetch(server.url + '/');
      assert.equal(home.status, 200, c.name);
      if (c.window) await until(`the window (${c.name})`, serverWindow);
      else await sleep(1500);  // long enough for a window to come, were it started
      assert.equal(Boolean(serverWindow()), c.window, `window, ${c.name}`);
      assert.equal(Boolean(trayOf(server.pid)), c.tray, `tray, ${c.name}`);
      assert.doesNotMatch(server.output(), /WARNING|CRITICAL|Gtk-|GLib|dlopen/, c.name);
      process.kill(server.pid, 'SIGTERM');
      assert.deepEqual(await server.exited, { code: 0, signal: null }, `SIGTERM ends with status 0, ${c.name}`);
    } finally {
      await server.stop();
    }
  }
});

test('the server binary needs neither GTK nor the indicator library to load', () => {
  const needed = execFileSync('readelf', ['-d', path.join(ROOT, 'build', 'kopbalpot')], { encoding: 'utf8' });
  assert.doesNotMatch(needed, /gtk|gdk|glib|gobject|appindicator/i);
});
