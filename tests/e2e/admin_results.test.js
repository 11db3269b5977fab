// The administrator enters real results in a real browser: group results in the open and the
// protected form, then a whole knock-out bracket of results up to the champion.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startServer, launchBrowser, screenshot, signInAdmin } = require('./harness');

let server;
let browser;
let page;
const scriptErrors = [];

before(async () => {
  server = await startServer({ now: '2026-06-20T12:00:00' });
  browser = await launchBrowser();
  page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  page.on('pageerror', (e) => scriptErrors.push(e.message));
  await signInAdmin(page, server);
});

after(async () => {
  assert.deepEqual(scriptErrors, []);
  await browser?.close();
  await server?.stop();
});

const box = (key, side) => page.locator(`.score-val[data-key="${key}"][data-side="${side}"]`);
const card = (mid) => page.locator('#ko-card-' + mid);

test('the pages need the administrator', async () => {
  const visitor = await browser.newPage();
  await visitor.goto(server.url + '/admin/groepen');
  assert.match(visitor.url(), /\/admin\/login$/);
  await visitor.close();
});

test('with synchronisation off every match is an open pair of boxes, and the page stays after saving', async () => {
  // The page's timers under the test's control (time still runs), to look past the save below.
  await page.clock.install();
  await page.goto(server.url + '/admin/groepen');
  assert.equal(await page.title(), 'Kopbalpot — Admin — Groepsuitslagen');
  const scores = await page.evaluate(() => {
    const { groups, matches } = JSON.parse(document.getElementById('standings-data').textContent);
    const out = {};
    for (const [grp, list] of Object.entries(matches)) {
      list.forEach(([home, away], i) => {
        const homeFirst = groups[grp].indexOf(home) < groups[grp].indexOf(away);
        out[grp + '_' + i] = [homeFirst ? 2 : 0, homeFirst ? 0 : 2];
      });
    }
    return out;
  });
  for (const [key, [h, a]] of Object.entries(scores)) {
    await box(key, 'h').fill(String(h));
    await box(key, 'a').fill(String(a));
  }
  await page.click('text=💾 Opslaan & herberekenen');
  await page.waitForFunction(() => document.getElementById('saveMsg').textContent.startsWith('✅'));
  assert.equal(await page.textContent('#saveMsg'), '✅ 72 uitslagen opgeslagen — punten herberekend.');
  // A participant's page goes on to the bracket 1.5 s after a save; this one stays.
  await page.evaluate(() => {
    window.leftFor = null;
    navigation.addEventListener('navigate', (e) => { window.leftFor = e.destination.url; });
  });
  await page.clock.runFor(5000);
  assert.equal(await page.evaluate(() => window.leftFor), null);
  assert.match(page.url(), /\/admin\/groepen$/);
  assert.equal(server.sql('SELECT COUNT(*) FROM match_results'), '72');
  assert.equal(server.sql("SELECT pos1 || ',' || pos2 FROM group_results WHERE grp = 'A'"), 'Mexico,Zuid-Afrika');

  await page.reload();
  assert.equal(await page.locator('.lock-badge').count(), 0);
  assert.equal(await box('A_0', 'h').inputValue(), '2');
  await screenshot(page, 'admin-groepen-open-desktop');
});

test('with synchronisation on stored results are locked until corrected', async () => {
  server.sql("INSERT OR REPLACE INTO settings (key, value) VALUES ('auto_sync_enabled', '1')");
  await page.goto(server.url + '/admin/groepen');
  assert.equal(await page.locator('.lock-badge').count(), 72);
  const row = page.locator('.match-row[data-key="A_0"]');
  page.once('dialog', (d) => d.dismiss());
  await row.locator('.fix-btn').click();
  assert.equal(await row.locator('.lock-badge').count(), 1, 'cancelled: nothing changes');

  page.once('dialog', (d) => d.accept());
  await row.locator('.fix-btn').click();
  await box('A_0', 'h').fill('0');
  await box('A_0', 'a').fill('4');
  await screenshot(page, 'admin-groepen-protected-desktop');
  await page.click('text=💾 Opslaan & herberekenen');
  await page.waitForFunction(() => document.getElementById('saveMsg').textContent.startsWith('✅'));
  assert.equal(await page.textContent('#saveMsg'), '✅ 72 uitslagen opgeslagen — punten herberekend.',
    'the locked rows are sent along');
  assert.equal(server.sql("SELECT home_goals || '-' || away_goals FROM match_results WHERE grp = 'A' AND match_idx = 0"), '0-4');
  assert.equal(server.sql("SELECT pos1 || ',' || pos2 FROM group_results WHERE grp = 'A'"), 'Zuid-Afrika,Mexico');
  await page.setViewportSize({ width: 390, height: 844 });
  await page.reload();
  await screenshot(page, 'admin-groepen-protected-phone');
  await page.setViewportSize({ width: 1280, height: 900 });
});

test('knock-out results are stored as they are played, one match first, then up to the champion', async () => {
  await page.goto(server.url + '/admin/knockout');
  assert.equal(await page.title(), 'Kopbalpot — Admin — KO-resultaten');
  assert.equal(await card(73).locator('.ko-tname').first().textContent(), 'Mexico');
  await card(73).locator('.ko-h').fill('1');
  await card(73).locator('.ko-a').fill('0');
  await page.click('text=💾 Opslaan & punten herberekenen');
  await page.waitForFunction(() => document.getElementById('saveMsg').textContent.startsWith('✅'));
  assert.equal(await page.textContent('#saveMsg'), '✅ 1 uitslag opgeslagen — punten herberekend.');
  assert.equal(server.sql('SELECT match_id || winner FROM ko_results'), '73Mexico');

  for (const mid of [74, 77, 79, 80, 81, 82, 85, 87]) {
    const sel = card(mid).locator('select');
    await sel.selectOption({ label: (await sel.locator('option').allTextContents())[1] });
  }
  for (let mid = 74; mid <= 103; mid++) {
    await card(mid).locator('.ko-h').fill(mid === 103 ? '2' : '0');
    await card(mid).locator('.ko-a').fill(mid === 103 ? '2' : '1');
  }
  const [, second] = await card(103).locator('.pen-row button').allTextContents();
  await card(103).locator('.pen-row button').nth(1).click();
  assert.equal(await page.textContent('#champion'), '🏆 ' + second);
  await page.click('text=💾 Opslaan & punten herberekenen');
  await page.waitForFunction(() => document.getElementById('saveMsg').textContent.startsWith('✅'));
  assert.equal(server.sql('SELECT COUNT(*) FROM ko_results'), '31');
  assert.equal(server.sql('SELECT penalty_winner || winner FROM ko_results WHERE match_id = 103'), second + second);
  assert.equal(Object.keys(JSON.parse(server.sql("SELECT value FROM settings WHERE key = 'best3_picks'"))).length, 8);

  await page.reload();
  assert.equal(await page.textContent('#champion'), '🏆 ' + second);
  assert.equal(await page.locator('.ko-mark-red').count(), 0);
  await screenshot(page, 'admin-knockout-desktop');
  await page.setViewportSize({ width: 390, height: 844 });
  await screenshot(page, 'admin-knockout-phone');
});
