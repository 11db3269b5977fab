// Predictions kept secret until the deadline, in a real browser: the organiser's switch on the
// points page, and a hidden profile and dashboard on desktop and phone.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startServer, launchBrowser, screenshot, registerApproved, signIn, signInAdmin } = require('./harness');
const { fillPool } = require('./fixtures/pool');

const WIDTHS = { desktop: 1280, phone: 390 };
const GROUP_NOTICE = '🔒 Zichtbaar na de deadline (11 Jun 20:00)';
const KO_NOTICE = '🔒 Zichtbaar na de deadline (28 Jun 20:00)';
let server, browser, leader;

before(async () => {
  server = await startServer({ now: '2026-06-05T12:00:00' });
  fillPool(server, { participants: 6, until: '2026-06-01T00:00' });
  leader = Number(server.sql("SELECT id FROM participants WHERE name = 'Anna de Vries'"));
  browser = await launchBrowser();
  const page = await browser.newPage();
  await registerApproved(page, server, { name: 'Zelf Getest', email: 'zelf@example.com' });
  await page.close();
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.stop();
});

async function overflow(page) {
  return page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
}

test('the administrator switches hiding on and off on the points page', async () => {
  const page = await browser.newPage();
  await signInAdmin(page, server);
  await page.goto(server.url + '/admin/punten');
  const toggle = page.locator('#hide_preds_until_deadline');
  assert.equal(await toggle.isChecked(), false);
  await page.locator('label[for=hide_preds_until_deadline]').click();
  await Promise.all([page.waitForNavigation(), page.click('button[type=submit]')]);
  assert.ok(await page.isVisible('text=Puntenverdeling opgeslagen.'));
  assert.equal(await page.locator('#hide_preds_until_deadline').isChecked(), true);
  assert.equal(server.sql("SELECT value FROM settings WHERE key = 'hide_preds_until_deadline'"), '1');
  // The administrator still sees every prediction.
  await page.goto(server.url + '/deelnemer/' + leader);
  assert.equal(await page.locator('.kp-secret').count(), 0);
  assert.equal(await page.locator('[id^=group-]').count(), 12);
  await page.close();
});

for (const [label, width] of Object.entries(WIDTHS)) {
  test(`a hidden profile and dashboard (${label})`, async () => {
    server.sql("UPDATE settings SET value = '1' WHERE key = 'hide_preds_until_deadline'");
    const context = await browser.newContext({ viewport: { width, height: 900 } });
    const page = await context.newPage();
    await page.goto(server.url + '/deelnemer/' + leader);
    const notices = page.locator('.kp-secret');
    assert.equal(await notices.count(), 2);
    assert.equal(await notices.nth(0).innerText(), `${GROUP_NOTICE}\n72/72 wedstrijden ingevuld`);
    assert.equal(await notices.nth(1).innerText(), `${KO_NOTICE}\n31/31 KO-duels ingevuld`);
    assert.equal(await page.locator('[id^=group-]').count(), 0);
    assert.ok(await page.locator('#total-score').isVisible());
    assert.ok(await overflow(page) <= 0, `profile at ${width}px is too wide`);
    await screenshot(page, `hidden-profile-${label}`);

    await page.goto(server.url + '/reglement');
    assert.ok(await page.isVisible('#rule-visibility'));
    assert.match(await page.locator('#rule-visibility').innerText(), /blijven geheim tot de deadline/);

    await signIn(page, server, 'zelf@example.com');
    await page.goto(server.url + '/dashboard');
    assert.equal(await page.locator('#champion-card .kp-secret').innerText(), KO_NOTICE);
    assert.equal(await page.locator('#consensus-card .kp-secret').innerText(), GROUP_NOTICE);
    assert.ok(await overflow(page) <= 0, `dashboard at ${width}px is too wide`);
    await screenshot(page, `hidden-dashboard-${label}`);
    await context.close();
  });
}
