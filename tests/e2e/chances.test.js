// The chances table, the chance column of the full standings and the dashboard's chance card in
// a real browser, halfway through the group stage, on desktop and phone widths.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startServer, launchBrowser, screenshot, registerApproved, signIn } = require('./harness');
const { fillPool } = require('./fixtures/pool');

const WIDTHS = { desktop: 1280, phone: 390 };
const NOW = '2026-06-18T20:00:00';
let server, browser, ids, own;

before(async () => {
  server = await startServer({ now: NOW });
  ids = fillPool(server, { participants: 20, until: NOW });
  browser = await launchBrowser();
  const page = await browser.newPage();
  own = await registerApproved(page, server, { name: 'Aad Zelf', email: 'zelf@example.com' });
  await page.close();
  for (const table of ['match_preds (participant_id, grp, match_idx, home_goals, away_goals)',
    'group_preds (participant_id, grp, pos1, pos2, pos3, pos4)',
    'ko_preds (participant_id, match_id, home_goals, away_goals, penalty_winner, winner)']) {
    const [name, columns] = [table.split(' ')[0], table.slice(table.indexOf('(') + 1, -1).split(', ').slice(1).join(', ')];
    server.sql(`INSERT INTO ${table} SELECT ${own}, ${columns} FROM ${name} WHERE participant_id = ${ids[2]}`);
  }
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.stop();
});

async function pageAt(width) {
  const context = await browser.newContext({ viewport: { width, height: 900 } });
  return { context, page: await context.newPage() };
}

async function assertNoSidewaysScroll(page) {
  const [scroll, inner] = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
  assert.ok(scroll <= inner, `page is ${scroll}px wide in a ${inner}px window`);
}

const PERCENT = /^(<1|>99|\d{1,3})%$/;

// The server works the chances out in the background; the page's script brings them in.
async function figuresShown(page) {
  await page.waitForFunction(() => !document.querySelector('[data-chances-pending]'), null, { timeout: 30000 });
}
const value = (text) => (text === '<1%' ? 0.5 : text === '>99%' ? 99.5 : parseInt(text, 10));

for (const [label, width] of Object.entries(WIDTHS)) {
  test(`everyone's chances on /kansen, the column on /stand (${label})`, async () => {
    const { context, page } = await pageAt(width);
    await page.goto(server.url + '/kansen');
    await figuresShown(page);
    assert.match(await page.locator('#chances-basis').innerText(), /10\.000 gesimuleerde toernooien/);
    const rows = page.locator('#chances-table tbody tr');
    assert.equal(await rows.count(), 21);
    const firsts = await rows.evaluateAll((trs) => trs.map((tr) => tr.cells[3].innerText.trim()));
    const prizes = await rows.evaluateAll((trs) => trs.map((tr) => tr.cells[4].innerText.trim()));
    for (const t of [...firsts, ...prizes]) assert.match(t, PERCENT);
    // Whole percentages of one share each: about 100 for first place, about 300 for three prize places.
    const sum = (list) => list.reduce((s, t) => s + value(t), 0);
    assert.ok(Math.abs(sum(firsts) - 100) <= 11, `firsts add up to ${sum(firsts)}`);
    assert.ok(Math.abs(sum(prizes) - 300) <= 11, `prizes add up to ${sum(prizes)}`);
    // In the bar on a wide screen once the tournament is under way (a phone's menu shows it to participants).
    assert.equal(await page.locator('.kp-links a[href="/kansen"]').isVisible(), width >= 1200);
    await assertNoSidewaysScroll(page);
    await screenshot(page, `kansen-${label}`);

    await page.goto(server.url + '/stand');
    await figuresShown(page);
    const chances = await page.locator('#full-table tbody tr').evaluateAll((trs) => trs.map((tr) => tr.querySelector('.kp-chance').innerText.trim()));
    assert.equal(chances.length, 21);
    for (const t of chances) assert.match(t, PERCENT);
    assert.match(await page.locator('#chance-note').innerText(), /kans op de 1e plaats/);
    await assertNoSidewaysScroll(page);
    await screenshot(page, `stand-chances-${label}`);
    await context.close();
  });

  test(`the own chance card with what the next match day must bring (${label})`, async () => {
    const { context, page } = await pageAt(width);
    await signIn(page, server, 'zelf@example.com');
    await page.goto(server.url + '/dashboard');
    await figuresShown(page);
    const card = page.locator('#chance-card');
    assert.match(await card.locator('#chance-first').innerText(), PERCENT);
    // Copied from the leader, ahead of whom the name ranks at equal points: a real chance.
    // The next match day after 18 June 20:00, with its open match.
    assert.match(await card.innerText(), /Wat heb ik nodig\? Thu 18 Jun/);
    const needs = card.locator('.kp-need');
    assert.ok(await needs.count() >= 1);
    for (const text of await needs.allInnerTexts()) assert.match(text, /Best voor jou: .+ · winkans|Maakt voor jouw winkans niet uit\./);
    await assertNoSidewaysScroll(page);
    await screenshot(page, `dashboard-chances-page-${label}`);
    await card.screenshot({ path: require('node:path').join(__dirname, 'screenshots', `dashboard-chances-${label}.png`) });
    await page.goto(server.url + '/kansen');
    await figuresShown(page);
    assert.equal(await page.locator('#chance-card').count(), 1);
    assert.equal(await page.locator('#chances-table tr.table-success').count(), 1);
    await context.close();
  });
}

test('a page opened while the chances are worked out brings them in without a reload', async () => {
  // A server of its own, whose first page is this one: no run has ended yet.
  const fresh = await startServer({ now: NOW });
  try {
    fillPool(fresh, { participants: 20, until: NOW });
    const context = await browser.newContext({ viewport: { width: WIDTHS.desktop, height: 900 } });
    const page = await context.newPage();
    await page.goto(fresh.url + '/kansen');
    assert.equal(await page.locator('#chances-waiting').innerText(), '🎲 Ieders kans wordt berekend…');
    await screenshot(page, 'kansen-waiting');
    await page.evaluate(() => { window.stayed = true; });
    await page.locator('#chances-table').waitFor({ timeout: 30000 });
    assert.equal(await page.evaluate(() => window.stayed), true);
    assert.match(await page.locator('#chances-updated').innerText(), /^bijgewerkt om \d\d:\d\d$/);
    assert.equal(await page.locator('#chances-waiting').count(), 0);
    assert.equal(await page.locator('#chances-table tbody tr').count(), 20);

    // A new result: the last figures stay on the page, with their time, until the new ones come in.
    fresh.sql("INSERT INTO match_results (grp, match_idx, home_goals, away_goals) VALUES ('L', 5, 3, 0) "
      + 'ON CONFLICT (grp, match_idx) DO UPDATE SET home_goals = 3, away_goals = 0');
    await page.goto(fresh.url + '/stand');
    assert.match(await page.locator('#chance-note').innerText(), /bijgewerkt om \d\d:\d\d\./);
    await figuresShown(page);
    assert.equal(await page.locator('#full-table tbody tr').count(), 20);
    assert.match(await page.locator('#chance-note').innerText(), /bijgewerkt om \d\d:\d\d\./);
    await context.close();
  } finally {
    await fresh.stop();
  }
});
