// The sync page in the real browser against the loopback result services: saving the settings,
// the connection test, a run by hand that the page waits for, and the reset with its question.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startServer, launchBrowser, screenshot, signInAdmin } = require('./harness');
const { startFakeFeeds } = require('../fakes/start');

let fake;
let server;
let browser;

before(async () => {
  fake = await startFakeFeeds({
    espn: { 20221120: { file: 'espn_probe_20221120.json' } },
    apifootball: {
      status: { file: 'apifootball_status.json' },
      '2026-06-11': { file: 'apifootball_fixtures_day.json' },
      // Long enough for the page to see the run under way.
      '2026-06-12': { delay: 3, json: { errors: [], response: [] } },
    },
  });
  server = await startServer({
    now: '2026-06-12T12:00:00',
    env: { KOPBALPOT_ESPN_URL: fake.url, KOPBALPOT_APIFOOTBALL_URL: fake.url },
  });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
  await fake?.stop();
});

async function submit(page, selector) {
  await Promise.all([page.waitForNavigation(), page.click(selector)]);
  return (await page.textContent('.alert')).trim();
}

test('saving, the connection test and a run by hand', async () => {
  const page = await (await browser.newContext({ viewport: { width: 1280, height: 1000 } })).newPage();
  await signInAdmin(page, server);
  await page.goto(server.url + '/admin/sync');
  assert.equal(await page.getAttribute('#apifootball_key', 'placeholder'), 'nog niet ingesteld');

  await page.selectOption('#interval', '2');
  await page.check('#source-apifootball');
  await page.fill('#apifootball_key', 'e2e-sleutel');
  assert.match(await submit(page, 'text=💾 Opslaan'), /Synchronisatie-instellingen opgeslagen\./);
  assert.equal(await page.getAttribute('#apifootball_key', 'placeholder'), '••••••••');
  assert.equal(await page.inputValue('#apifootball_key'), '');
  assert.ok(!(await page.content()).includes('e2e-sleutel'));
  assert.equal(await page.inputValue('#interval'), '2');
  assert.ok(await page.isChecked('#source-apifootball'));

  assert.match(await submit(page, 'text=🔌 Test verbindingen'), /Verbindingstest klaar: 2\/2 bronnen bereikbaar\./);
  assert.match(await page.textContent('#conn-test tr[data-source=espn]'), /✅ 2 events gevonden/);
  assert.match(await page.textContent('#conn-test tr[data-source=apifootball]'),
    /✅ Verbinding OK — 12\/100 req vandaag gebruikt \(Jan Jansen\)/);
  assert.ok(fake.requests().some((r) => r.path === '/status' && r.key === 'e2e-sleutel'));

  assert.match(await submit(page, 'text=▶ Nu synchroniseren'), /Synchronisatie gestart op de achtergrond/);
  assert.ok(await page.isVisible('#sync-busy'));
  // The run holds no request worker: the site answers while it goes on.
  assert.equal((await fetch(server.url + '/ping')).status, 200);
  await page.waitForSelector('#sync-busy', { state: 'hidden' });
  assert.equal((await page.textContent('#last-sync-result')).trim(), '4 uitslagen bijgewerkt via API-Football.');
  assert.match(await page.textContent('#last-sync'), /^12 Jun 2026 12:0\d:\d\d$/);
  assert.equal(server.sql('SELECT COUNT(*) FROM match_results'), '4');
  await screenshot(page, 'admin-sync-desktop');
});

test('the reset asks first and is not offered while automatic synchronisation is on', async () => {
  const page = await (await browser.newContext({ viewport: { width: 390, height: 844 } })).newPage();
  await signInAdmin(page, server);
  server.sql("INSERT OR REPLACE INTO match_results (grp, match_idx, home_goals, away_goals) VALUES ('L', 0, 1, 1)");
  await page.goto(server.url + '/admin/sync');

  let asked = '';
  page.once('dialog', (d) => { asked = d.message(); d.dismiss(); });
  await page.click('text=🗑 Alles wissen');
  assert.equal(asked, 'Alle resultaten wissen?');
  assert.notEqual(server.sql('SELECT COUNT(*) FROM match_results'), '0');

  page.once('dialog', (d) => d.accept());
  assert.match(await submit(page, 'text=🗑 Alles wissen'), /Alle resultaten gewist\./);
  assert.equal(server.sql('SELECT COUNT(*) FROM match_results'), '0');

  await page.check('#enabled');
  await submit(page, 'text=💾 Opslaan');
  assert.ok(await page.isDisabled('text=🔒 Reset uitgeschakeld in productie'));
  assert.match(await page.textContent('#sync-status'), /● Actief — elke 2 uur/);
  await screenshot(page, 'admin-sync-phone');
});
