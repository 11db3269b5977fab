// The administrator approves, rejects, unlocks, marks payments and resets participants in the
// real browser, with the confirmation dialogs of the participants page.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startServer, launchBrowser, screenshot, signIn, signInAdmin } = require('./harness');
const { axeViolations } = require('./accessibility');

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

async function register(page, { name, email, password = 'geheim123' }) {
  await page.goto(server.url + '/registreren');
  await page.fill('input[name=name]', name);
  await page.fill('input[name=email]', email);
  await page.fill('input[name=password]', password);
  await page.fill('input[name=password2]', password);
  await Promise.all([page.waitForNavigation(), page.click('button[type=submit]')]);
}

function idOf(email) {
  return Number(server.sql(`SELECT id FROM participants WHERE email = '${email}'`));
}

test('an approved registration can sign in; a rejection asks first', async () => {
  const visitor = await (await browser.newContext()).newPage();
  await register(visitor, { name: 'Sanne <b>', email: 'sanne@example.nl' });
  await register(visitor, { name: 'Spammer', email: 'spam@example.nl' });
  await signIn(visitor, server, 'sanne@example.nl');
  assert.match(await visitor.textContent('.alert'), /wacht nog op goedkeuring/);

  const admin = await (await browser.newContext({ viewport: { width: 1280, height: 900 } })).newPage();
  await signInAdmin(admin, server);
  assert.equal(new URL(admin.url()).pathname, '/admin');
  assert.equal((await admin.textContent('[data-figure=pending]')).trim(), '2');
  await screenshot(admin, 'admin-dashboard');

  await Promise.all([admin.waitForNavigation(), admin.click('text=👥 Deelnemers')]);
  await screenshot(admin, 'admin-deelnemers-pending');

  // Dismissing the question keeps the registration; accepting removes it.
  const spam = idOf('spam@example.nl');
  const reject = `#pending tr[data-pid="${spam}"] >> text=✗ Afwijzen`;
  let asked = '';
  admin.once('dialog', (d) => { asked = d.message(); d.dismiss(); });
  await admin.click(reject);
  assert.equal(asked, 'Afwijzen en verwijderen?');
  assert.equal(new URL(admin.url()).pathname, '/admin/deelnemers');
  assert.equal(server.sql(`SELECT COUNT(*) FROM participants WHERE id = ${spam}`), '1');
  admin.once('dialog', (d) => d.accept());
  await Promise.all([admin.waitForNavigation(), admin.click(reject)]);
  assert.equal(server.sql(`SELECT COUNT(*) FROM participants WHERE id = ${spam}`), '0');
  assert.match(await admin.textContent('.alert-success'), /"Spammer" verwijderd\./);

  const sanne = idOf('sanne@example.nl');
  await Promise.all([admin.waitForNavigation(), admin.click(`#pending tr[data-pid="${sanne}"] >> text=✓ Goedkeuren`)]);
  assert.match(await admin.textContent('.alert-success'), /"Sanne <b>" is goedgekeurd en kan nu inloggen\./);
  assert.equal(await admin.locator(`#approved tr[data-pid="${sanne}"]`).count(), 1);
  assert.match(await admin.textContent(`#approved tr[data-pid="${sanne}"]`), /Open/);
  await screenshot(admin, 'admin-deelnemers-approved');

  await signIn(visitor, server, 'sanne@example.nl');
  assert.equal(new URL(visitor.url()).pathname, '/voorspellingen');
});

test('the password page asks first and its suggestion button restores the suggestion', async () => {
  const admin = await (await browser.newContext({ viewport: { width: 390, height: 844 } })).newPage();
  await signInAdmin(admin, server);
  server.sql("INSERT INTO participants (name, email, password_hash, approved) VALUES ('Kees', 'kees@example.nl', 'x', 1)");
  const kees = idOf('kees@example.nl');
  await admin.goto(server.url + '/admin/deelnemers');
  await screenshot(admin, 'admin-deelnemers-phone');

  let asked = '';
  admin.once('dialog', (d) => { asked = d.message(); d.accept(); });
  await Promise.all([admin.waitForNavigation(), admin.click(`#approved tr[data-pid="${kees}"] >> text=🔑`)]);
  assert.equal(asked, 'Wachtwoord resetten voor Kees?');
  const suggestion = await admin.inputValue('#new_pw');
  assert.match(suggestion, /^[a-z0-9]{8}$/);
  await admin.fill('#new_pw', 'iets anders');
  await admin.click('text=🔀 Suggestie');
  assert.equal(await admin.inputValue('#new_pw'), suggestion);
  await screenshot(admin, 'admin-wachtwoord-reset-phone');

  await Promise.all([admin.waitForNavigation(), admin.click('text=✅ Wachtwoord instellen')]);
  assert.match(await admin.textContent('.alert-success'), /Wachtwoord van Kees gewijzigd\./);

  const keesPage = await (await browser.newContext()).newPage();
  await signIn(keesPage, server, 'kees@example.nl', suggestion);
  assert.equal(new URL(keesPage.url()).pathname, '/voorspellingen');
});

test('the lock switch and the payment buttons are forms that look like the links they were', async () => {
  server.sql("INSERT INTO participants (name, email, password_hash, approved) VALUES ('Lotte', 'lotte@example.nl', 'x', 1)");
  server.sql("INSERT INTO participants (name, email, password_hash, approved) VALUES ('Wachter', 'wachter@example.nl', 'x', 0)");
  const lotte = idOf('lotte@example.nl');
  const admin = await (await browser.newContext({ viewport: { width: 1280, height: 900 } })).newPage();
  await signInAdmin(admin, server);
  await admin.goto(server.url + '/admin/deelnemers');
  admin.once('dialog', (d) => d.accept());
  await Promise.all([admin.waitForNavigation(), admin.click('text=🔒 Alles vergrendelen')]);

  const row = admin.locator(`#approved tr[data-pid="${lotte}"]`);
  assert.match(await row.locator('.kp-lock-toggle').textContent(), /Vergrendeld/);
  await Promise.all([admin.waitForNavigation(), row.locator('.kp-lock-toggle').click()]);
  assert.match(await admin.textContent('.alert-success'), /"Lotte" ontgrendeld — mag nu aanpassen\./);
  assert.match(await row.locator('.kp-lock-toggle').textContent(), /Open/);
  assert.equal(server.sql(`SELECT unlocked FROM participants WHERE id = ${lotte}`), '1');

  // Every action of a row stands on its line, as the links did, and the page passes axe.
  for (const tr of await admin.locator('#pending tr[data-pid], #approved tr[data-pid]').all()) {
    const tops = await tr.locator('td:last-child .btn').evaluateAll((els) => els.map((e) => Math.round(e.getBoundingClientRect().top)));
    assert.equal(new Set(tops).size, 1, `one line of buttons: ${tops}`);
  }
  assert.deepEqual(await axeViolations(admin, { exclude: [['.kp-nav']] }), []);
  await screenshot(admin, 'admin-deelnemers-forms');

  await admin.goto(server.url + '/admin/prijzen');
  const payment = admin.locator(`tr[data-pid="${lotte}"]`);
  await Promise.all([admin.waitForNavigation(), payment.locator('text=Betaald ✓').click()]);
  assert.match(await admin.textContent('.alert-success'), /"Lotte" gemarkeerd als betaald\./);
  assert.match(await payment.textContent(), /✓ Betaald/);
  assert.equal(server.sql(`SELECT paid FROM participants WHERE id = ${lotte}`), '1');
  assert.deepEqual(await axeViolations(admin, { exclude: [['.kp-nav']] }), []);
  await screenshot(admin, 'admin-prijzen-forms');
});
