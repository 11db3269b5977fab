// The page frame and the accounts in a real browser: registration to signed-in frame, the
// administrator, the countdown and the phone menu.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startServer, launchBrowser, screenshot, registerApproved, signIn, signInAdmin } = require('./harness');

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

test('a visitor registers, is approved and sees the signed-in frame', async () => {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(server.url + '/registreren');
  await screenshot(page, 'frame-registreren-desktop');
  const pid = await registerApproved(page, server, { name: 'Anna de Vries', email: 'Anna@Example.com' });
  assert.match(await page.textContent('body'), /Bijna klaar!/);
  assert.ok(pid > 0);

  await signIn(page, server, 'anna@example.com');
  const nav = page.locator('.kp-links');
  assert.match(await nav.textContent(), /↩ Anna de Vries/);
  assert.match(await nav.locator('.kp-rank-pill').textContent(), /#1/);
  assert.equal(await nav.locator('.kp-badge-none').textContent(), '⚠');
  await screenshot(page, 'frame-participant-desktop');
  await page.close();
});

test('a wrong password is refused with the shared message', async () => {
  const page = await browser.newPage();
  await page.goto(server.url + '/inloggen');
  await page.fill('input[name=email]', 'anna@example.com');
  await page.fill('input[name=password]', 'verkeerd');
  await Promise.all([page.waitForNavigation(), page.click('button[type=submit]')]);
  assert.match(await page.locator('.alert-danger').textContent(), /Onbekend e-mailadres of onjuist wachtwoord\./);
  await page.close();
});

test('the administrator signs in with the start password', async () => {
  const page = await browser.newPage();
  await signInAdmin(page, server);
  assert.ok(new URL(page.url()).pathname.startsWith('/admin'));
  await page.close();
});

test('the countdown ticks before the first kick-off', async () => {
  const page = await browser.newPage({ viewport: { width: 1400, height: 700 } });
  await page.clock.install({ time: new Date(2026, 5, 1, 12, 0, 0) });
  await page.goto(server.url + '/inloggen');
  await page.clock.runFor(1000);
  const first = await page.textContent('#cd-s');
  assert.equal(await page.textContent('#cd-d'), '10');
  assert.equal(await page.textContent('#cd-h'), '08');
  assert.equal(await page.textContent('#cd-m'), '59');
  await page.clock.runFor(2000);
  assert.notEqual(await page.textContent('#cd-s'), first);
  assert.match(await page.textContent('.kp-opening'), /deadline: 11 Jun 20:00/);
  await page.close();
});

test('after the first kick-off the countdown is gone', async () => {
  const later = await startServer({ now: '2026-06-11T21:00:01' });
  try {
    const page = await browser.newPage();
    await page.goto(later.url + '/inloggen');
    assert.equal(await page.locator('#countdown').count(), 0);
    await page.close();
  } finally {
    await later.stop();
  }
});

// Signing out changes the session, so it is a form; its button must look like the links beside it.
test('signing out is a button like the links beside it, on the desktop and in the phone menu', async () => {
  const looks = (element) => element.evaluate((e) => {
    const s = getComputedStyle(e);
    const box = e.getBoundingClientRect();
    return { font: s.font, color: s.color, background: s.backgroundColor, borderTop: s.borderTopWidth,
      borderBottom: s.borderBottomWidth, padding: s.padding, opacity: s.opacity, top: box.top, height: box.height };
  });
  const desktop = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await signIn(desktop, server, 'anna@example.com');
  const nav = desktop.locator('.kp-links');
  const button = nav.locator('form.kp-sign-out button');
  assert.equal(await button.textContent(), '↩ Anna de Vries');
  assert.deepEqual(await looks(button), await looks(nav.locator('a.kp-link[href="/schema"]')));
  await Promise.all([desktop.waitForNavigation(), button.click()]);
  assert.equal(new URL(desktop.url()).pathname, '/');
  assert.match(await nav.textContent(), /Inloggen/);
  assert.equal(await desktop.locator('.kp-sign-out').count(), 0);
  await desktop.close();

  const phone = await browser.newPage({ viewport: { width: 390, height: 844 } });
  await signIn(phone, server, 'anna@example.com');
  await phone.click('button.kp-burger');
  const menu = phone.locator('#phoneMenu');
  await menu.waitFor({ state: 'visible' });
  await phone.waitForTimeout(400);
  const out = menu.locator('form.kp-sign-out button');
  const beside = await looks(menu.locator('a[href="/admin"], a[href="/dashboard"]').last());
  const own = await looks(out);
  assert.deepEqual({ ...own, opacity: beside.opacity }, beside);  // dimmed, otherwise the same
  assert.equal(own.opacity, '0.6');
  await Promise.all([phone.waitForNavigation(), out.click()]);
  await phone.click('button.kp-burger');
  await menu.waitFor({ state: 'visible' });
  assert.match(await menu.textContent(), /Inloggen/);
  await phone.close();
});

test('the phone menu opens with ☰ at 390 px', async () => {
  const page = await browser.newPage({ viewport: { width: 390, height: 844 } });
  await page.goto(server.url + '/inloggen');
  const menu = page.locator('#phoneMenu');
  assert.equal(await menu.isVisible(), false);
  assert.equal(await page.locator('.kp-links').isVisible(), false);
  await page.click('button.kp-burger');
  // Shown, and done unfolding ("collapsing" while it opens).
  await page.locator('#phoneMenu.collapse.show').waitFor();
  assert.match(await menu.textContent(), /🏆 Poulestand/);
  await screenshot(page, 'frame-phone-menu');
  await page.close();
});
