// The dashboard, its detail pages and the predictions overview in a real browser, with a pool
// after the group stage and the first knock-out results, on desktop and phone widths.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startServer, launchBrowser, screenshot, registerApproved, signIn } = require('./harness');
const { fillPool } = require('./fixtures/pool');

const WIDTHS = { desktop: 1280, phone: 390 };
let server, browser, ids, own;

const q = (s) => `'${String(s).replace(/'/g, "''")}'`;

before(async () => {
  server = await startServer({ now: '2026-06-30T12:00:00' });
  ids = fillPool(server, { participants: 20, until: '2026-06-29T12:00' });
  browser = await launchBrowser();
  const page = await browser.newPage();
  own = await registerApproved(page, server, { name: 'Zelf Getest met een hele lange naam', email: 'zelf@example.com' });
  await page.close();
  // The own predictions are a copy of the first participant's, so that they score.
  server.sql(`INSERT INTO match_preds (participant_id, grp, match_idx, home_goals, away_goals)
              SELECT ${own}, grp, match_idx, home_goals, away_goals FROM match_preds WHERE participant_id = ${ids[0]}`);
  server.sql(`INSERT INTO group_preds (participant_id, grp, pos1, pos2, pos3, pos4)
              SELECT ${own}, grp, pos1, pos2, pos3, pos4 FROM group_preds WHERE participant_id = ${ids[0]}`);
  server.sql(`INSERT INTO ko_preds (participant_id, match_id, home_goals, away_goals, penalty_winner, winner)
              SELECT ${own}, match_id, home_goals, away_goals, penalty_winner, winner FROM ko_preds WHERE participant_id = ${ids[1]}`);
  // Nine decided round-of-32 matches: one on penalties, one against a picked best third.
  const pos = (grp, p) => server.sql(`SELECT pos${p} FROM group_results WHERE grp = '${grp}'`);
  const third = pos('A', 3);
  server.sql(`INSERT INTO settings (key, value) VALUES ('best3_picks', '{"74": ${JSON.stringify(third)}}')
              ON CONFLICT (key) DO UPDATE SET value = excluded.value`);
  const results = [[73, pos('A', 2), 2, 1, ''], [74, third, 0, 3, ''], [75, pos('C', 2), 1, 1, pos('C', 2)],
    [76, pos('C', 1), 2, 0, ''], [78, pos('E', 2), 1, 0, ''], [83, pos('K', 2), 3, 2, ''], [84, pos('H', 1), 1, 0, ''],
    [86, pos('J', 1), 2, 1, ''], [88, pos('D', 2), 4, 0, '']];
  for (const [mid, winner, h, a, pen] of results) {
    server.sql(`INSERT INTO ko_results (match_id, home_goals, away_goals, penalty_winner, winner)
                VALUES (${mid}, ${h}, ${a}, ${pen ? q(pen) : 'NULL'}, ${q(winner)})`);
    server.sql(`UPDATE ko_preds SET winner = ${q(winner)} WHERE match_id = ${mid} AND participant_id % 3 = 0`);
  }
  // A snapshot from before the last results: the order of the ids, everyone 10 points less.
  const snapshot = ids.map((id, i) => `"${id}": ${i}`).join(', ');
  server.sql(`INSERT INTO settings (key, value) VALUES ('prev_scores', '{${snapshot}}')
              ON CONFLICT (key) DO UPDATE SET value = excluded.value`);
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.stop();
});

async function signedInPage(width) {
  const context = await browser.newContext({ viewport: { width, height: 900 } });
  const page = await context.newPage();
  await signIn(page, server, 'zelf@example.com');
  return { context, page };
}

const PAGES = ['/dashboard', '/dashboard/kampioen', '/dashboard/consensus', '/dashboard/h2h', '/dashboard/badges',
  '/dashboard/rangwisseling', '/voorspellingen/overzicht'];

for (const [label, width] of Object.entries(WIDTHS)) {
  test(`every dashboard page renders (${label})`, async () => {
    const { context, page } = await signedInPage(width);
    for (const path of PAGES) {
      await page.goto(server.url + path);
      await screenshot(page, `dash${path.replace(/\//g, '-')}-${label}`, { fullPage: path !== '/voorspellingen/overzicht' });
    }
    // The overview is 72 tables long: its knock-out card on its own.
    await page.locator('#ko-r32').screenshot({ path: `${__dirname}/screenshots/dash-overzicht-ko-${label}.png` });
    await context.close();
  });
}

test('the head-to-head drop-down loads the chosen comparison, and the reactions card runs', async () => {
  const { context, page } = await signedInPage(1280);
  const loaded = page.waitForResponse((r) => r.url().includes('/reacties/'));
  await page.goto(server.url + '/dashboard');
  await loaded;
  await page.locator('#reactions-emojis button').nth(4).waitFor();
  assert.equal(await page.locator('#reactions-emojis button').count(), 5);

  const select = page.locator('#h2h-select');
  const options = await select.locator('option').evaluateAll((os) => os.map((o) => ({ value: o.value, text: o.textContent })));
  assert.equal(options.length, 20);
  assert.ok(!options.some((o) => Number(o.value) === own), 'the own name is not offered');
  const chosen = options[5];
  await Promise.all([page.waitForURL(`**/dashboard?pid=${chosen.value}#h2h`), select.selectOption(chosen.value)]);
  assert.equal(await page.locator('#h2h-select option:checked').textContent(), chosen.text);
  assert.equal((await page.locator('#h2h .kp-vs-side').nth(1).locator('.kp-cut').textContent()), chosen.text);

  await page.goto(server.url + '/dashboard/h2h');
  const other = options[7];
  await Promise.all([page.waitForURL(`**/dashboard/h2h?pid=${other.value}`), page.locator('#h2h-select').selectOption(other.value)]);
  assert.equal(await page.locator('.kp-h2h-full th').nth(2).textContent(), other.text);
  await context.close();
});

test('on a phone the name column stays in view while the knock-out columns scroll, long names cut', async () => {
  const { context, page } = await signedInPage(390);
  await page.goto(server.url + '/voorspellingen/overzicht');
  const scroller = page.locator('#ko-r32 .ov-scroll');
  const name = page.locator('#ko-r32 tbody tr').first().locator('td.ov-sticky');
  const match = page.locator('#ko-r32 tbody tr').first().locator('td').nth(1);
  const before = { name: (await name.boundingBox()).x, match: (await match.boundingBox()).x };
  await scroller.evaluate((el) => { el.scrollLeft = el.scrollWidth; });
  const after = { name: (await name.boundingBox()).x, match: (await match.boundingBox()).x };
  assert.equal(after.name, before.name);
  assert.ok(after.match < before.match - 50, `the match columns scrolled (${before.match} -> ${after.match})`);

  // Every table of these pages fits the phone's width once the long own name is cut.
  for (const path of ['/dashboard', '/dashboard/rangwisseling', '/dashboard/h2h']) {
    await page.goto(server.url + path);
    const cut = await page.locator('.kp-own-row .kp-cut, .kp-vs-side .kp-cut').first().evaluate((el) => ({
      overflow: getComputedStyle(el).textOverflow, cut: el.scrollWidth > el.clientWidth,
    }));
    assert.deepEqual(cut, { overflow: 'ellipsis', cut: true }, path);
    const wide = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(wide <= 390, `${path} is ${wide} px wide`);
  }
  await context.close();
});
