// The invitation and the administrator's log in the real browser: the QR code on the dashboard
// and on the invitation decodes to the address shown beside it, the invitation prints on one A4
// page without the site's navigation, and the log lists what the administrator just did.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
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

// What zbarimg reads from a screenshot of the element.
async function decodeQr(element) {
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'kp-qr-')), 'qr.png');
  await element.screenshot({ path: file });
  const out = execFileSync('zbarimg', ['--quiet', '--raw', file], { encoding: 'utf8' }).trim();
  fs.rmSync(path.dirname(file), { recursive: true, force: true });
  return out;
}

test('the QR codes decode to the shown address and the invitation prints on one A4 page', async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 1000 } });
  const page = await context.newPage();
  await signInAdmin(page, server);
  await page.goto(server.url + '/admin');
  const shown = (await page.textContent('[data-address]')).trim();
  assert.match(shown, /^http:\/\/localhost:\d+\/$/);  // the test server listens on loopback only
  assert.equal(await decodeQr(await page.$('.kp-dash-qr')), shown);
  await screenshot(page, 'trust-dashboard-1280');

  server.sql("UPDATE settings SET value = '12' WHERE key = 'inleg'");
  await page.goto(server.url + '/admin/uitnodiging');
  assert.equal((await page.textContent('[data-address]')).trim(), shown);
  assert.equal(await decodeQr(await page.$('.kp-invite-qr')), shown);
  assert.equal((await page.textContent('[data-inleg]')).trim(), '€ 12');
  assert.equal((await page.textContent('[data-deadline]')).trim(), '11 June 2026 om 20:00');
  await screenshot(page, 'trust-invitation-1280');

  await page.emulateMedia({ media: 'print' });
  assert.equal(await page.isVisible('.kp-nav'), false);
  assert.equal(await page.isVisible('#print-invitation'), false);
  assert.equal(await page.isVisible('.kp-invite-qr svg'), true);
  await screenshot(page, 'trust-invitation-print');
  const pdf = await page.pdf({ format: 'A4', preferCSSPageSize: true });
  const pages = (pdf.toString('latin1').match(/\/Type\s*\/Page[^s]/g) || []).length;
  assert.equal(pages, 1, 'the invitation fills exactly one A4 page');

  const phoneContext = await browser.newContext({ viewport: { width: 390, height: 844 }, storageState: await context.storageState() });
  await context.close();
  const phone = await phoneContext.newPage();
  await phone.goto(server.url + '/admin/uitnodiging');
  assert.equal(await decodeQr(await phone.$('.kp-invite-qr')), shown);
  const overflow = await phone.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  assert.ok(overflow <= 0, `the invitation is ${overflow}px wider than the phone`);
  await screenshot(phone, 'trust-invitation-390');
  await phoneContext.close();
});

test('the log lists the administrator\'s changes newest first and filters by kind', async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  const pid = await registerApproved(page, server, { name: 'Sanne <de> Vries', email: 'sanne@example.nl' });
  await signInAdmin(page, server);
  // The payment list's page is not part of this test; the action's answer is its redirect.
  const paid = await page.request.post(server.url + `/admin/deelnemer/${pid}/betaling/1`, { maxRedirects: 0 });
  assert.equal(paid.status(), 302);
  await page.goto(server.url + '/admin/deelnemers');
  page.once('dialog', (d) => d.accept());
  await Promise.all([page.waitForNavigation(), page.click('text=🔒 Alles vergrendelen')]);

  await page.goto(server.url + '/admin/logboek');
  const rows = await page.$$eval('table.kp-log tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent.trim())));
  assert.equal(rows.length, 2);
  assert.deepEqual(rows[0].slice(1, 3), ['Alles vergrendeld', 'Alle deelnemers']);
  assert.deepEqual(rows[1].slice(1), ['Betaling', `Sanne <de> Vries (#${pid})`, 'niet betaald', 'betaald']);
  await screenshot(page, 'trust-log-1280');

  await page.selectOption('#soort', 'payment');
  await Promise.all([page.waitForNavigation(), page.click('text=Filter')]);
  assert.match(page.url(), /soort=payment/);
  assert.equal(await page.$$eval('table.kp-log tbody tr', (trs) => trs.length), 1);

  const phoneContext = await browser.newContext({ viewport: { width: 390, height: 844 }, storageState: await context.storageState() });
  await context.close();
  const phone = await phoneContext.newPage();
  await phone.goto(server.url + '/admin/logboek');
  await screenshot(phone, 'trust-log-390');
  server.sql("INSERT INTO match_results (grp, match_idx, home_goals, away_goals, updated_at) VALUES ('A', 0, 1, 0, '2026-06-11T23:00:00')");
  server.sql("UPDATE match_results SET home_goals = 2, updated_at = '2026-06-12T09:30:00' WHERE grp = 'A' AND match_idx = 0");
  await phone.goto(server.url + '/correcties');
  assert.equal(await phone.$$eval('table.kp-corrections tbody tr', (trs) => trs.length), 1);
  await screenshot(phone, 'trust-corrections-390');
  await phoneContext.close();
});
