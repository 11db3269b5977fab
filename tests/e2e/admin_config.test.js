// The configuration pages and the backup in the real browser: a logo uploaded through the form
// shows in every visitor's navigation bar, and a downloaded backup restores through its form.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, launchBrowser, screenshot, signInAdmin, registerApproved } = require('./harness');

let server;
let browser;

before(async () => {
  server = await startServer({ now: '2026-06-01T12:00:00' });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

async function submit(page, selector) {
  await Promise.all([page.waitForNavigation(), page.click(selector)]);
  return (await page.textContent('.alert')).trim();
}

// The built-in football, a real PNG, as the file to upload.
function footballPng() {
  const url = server.sql("SELECT value FROM settings WHERE key = 'navbar_logo_url'");
  return Buffer.from(url.replace('data:image/png;base64,', ''), 'base64');
}

test('an uploaded logo shows in the navigation bar of every visitor; a file that is too large is refused', async () => {
  const png = footballPng();
  const admin = await (await browser.newContext({ viewport: { width: 1280, height: 900 } })).newPage();
  await signInAdmin(admin, server);
  await admin.goto(server.url + '/admin/logo');
  await admin.setInputFiles('input[name=logo_file]', { name: 'club.PNG', mimeType: 'image/png', buffer: png });
  assert.equal(await submit(admin, 'text=⬆️ Uploaden & opslaan'), '✅ Logo geüpload en opgeslagen.');
  assert.equal(await admin.inputValue('input[name=logo_url]'), '(geüpload)');
  await admin.fill('input[name=logo_text]', 'Café <De Bal>');
  assert.equal(await submit(admin, 'form:has(input[value=text]) button'), '✅ Tekst opgeslagen.');
  await screenshot(admin, 'admin-logo-1280');

  const visitor = await (await browser.newContext({ viewport: { width: 390, height: 800 } })).newPage();
  await visitor.goto(server.url + '/');
  const logo = visitor.locator('nav img.kp-logo');
  assert.equal(await logo.getAttribute('src'), 'data:image/png;base64,' + png.toString('base64'));
  assert.ok(await logo.evaluate((img) => img.complete && img.naturalWidth === 24), 'the picture decodes');
  assert.equal((await visitor.textContent('nav .kp-brand-text')).trim(), 'Café <De Bal>');
  await screenshot(visitor, 'logo-in-navbar-390', { fullPage: false });

  const tooLarge = Buffer.concat([png, Buffer.alloc(600 * 1024)]);
  await admin.setInputFiles('input[name=logo_file]', { name: 'groot.png', mimeType: 'image/png', buffer: tooLarge });
  assert.equal(await submit(admin, 'text=⬆️ Uploaden & opslaan'), 'Bestand te groot: het logo mag maximaal 512 KB zijn.');
  assert.equal(server.sql("SELECT value FROM settings WHERE key = 'navbar_logo_url'"), 'data:image/png;base64,' + png.toString('base64'));
  // Each context keeps its connections open for a while; the server caps them per address.
  await admin.context().close();
  await visitor.context().close();
});

test('a downloaded backup restores the pool through the restore form', async () => {
  const member = await (await browser.newContext()).newPage();
  await registerApproved(member, server, { name: 'Sanne', email: 'sanne@example.nl' });
  const admin = await (await browser.newContext({ viewport: { width: 1280, height: 900 }, acceptDownloads: true })).newPage();
  await signInAdmin(admin, server);
  const [download] = await Promise.all([admin.waitForEvent('download'), admin.click('text=📤 Backup downloaden')]);
  assert.match(download.suggestedFilename(), /^kopbalpot_backup_20260601_12\d\d\.json$/);
  const file = path.join(server.dir, 'backup.json');
  await download.saveAs(file);
  const backup = JSON.parse(fs.readFileSync(file, 'utf8'));
  assert.equal(backup.participants[0].name, 'Sanne');

  server.sql("DELETE FROM participants; UPDATE settings SET value = '99' WHERE key = 'inleg'");
  await admin.goto(server.url + '/admin/import/json');
  await admin.setInputFiles('input[name=bestand]', file);
  assert.equal(await submit(admin, 'text=Herstellen (overschrijft alles)'),
    `Backup hersteld. Opgeslagen: 1 deelnemer en ${backup.settings.length} instellingen. Ongewijzigd, want leeg of niet in ` +
    'de backup: wedstrijdvoorspellingen, groepsvoorspellingen, knock-outvoorspellingen, wedstrijduitslagen, groepsuitslagen ' +
    'en knock-outuitslagen.');
  assert.equal(new URL(admin.url()).pathname, '/admin');
  assert.equal(server.sql('SELECT name FROM participants'), 'Sanne');
  assert.equal(server.sql("SELECT value FROM settings WHERE key = 'inleg'"), '10');
  await member.context().close();
  await admin.context().close();
});

test('the configuration pages at desktop and phone width', async () => {
  for (const width of [1280, 390]) {
    const page = await (await browser.newContext({ viewport: { width, height: 900 } })).newPage();
    await signInAdmin(page, server);
    for (const name of ['logo', 'prijzen', 'punten', 'poort', 'wachtwoord', 'import/json']) {
      await page.goto(server.url + '/admin/' + name);
      assert.ok(await page.isVisible('text=← Terug'), name);
      // Nothing sticks out sideways on a phone.
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      assert.ok(overflow <= 0, `${name} at ${width}px is ${overflow}px too wide`);
      await screenshot(page, `admin-${name.replace('/', '-')}-${width}`);
    }
    await page.context().close();
  }
});
