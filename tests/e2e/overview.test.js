// The predictions overview one match day at a time: the day chooser with and without script,
// "Alles tonen", and the own rows marked in the shared tables, on desktop and phone widths.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startServer, launchBrowser, screenshot, registerApproved, signIn } = require('./harness');
const { fillPool } = require('./fixtures/pool');

const WIDTHS = { desktop: 1280, phone: 390 };
const OVERVIEW = '/voorspellingen/overzicht';
let server, browser, own;

before(async () => {
  server = await startServer({ now: '2026-06-20T12:00:00' });
  const ids = fillPool(server, { participants: 20, until: '2026-06-20T12:00' });
  browser = await launchBrowser();
  const page = await browser.newPage();
  own = await registerApproved(page, server, { name: 'Zelf Getest', email: 'zelf@example.com' });
  await page.close();
  server.sql(`INSERT INTO match_preds (participant_id, grp, match_idx, home_goals, away_goals)
              SELECT ${own}, grp, match_idx, home_goals, away_goals FROM match_preds WHERE participant_id = ${ids[2]}`);
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.stop();
});

async function signedInPage(width, options = {}) {
  const context = await browser.newContext({ viewport: { width, height: 900 }, ...options });
  const page = await context.newPage();
  await signIn(page, server, 'zelf@example.com');
  return { context, page };
}

const dayCards = (page) => page.locator('.ov-day').evaluateAll((cards) => cards.map((c) => c.id));

// The background of the own row and of the row above or below it in every match table shown.
async function ownRowLooks(page) {
  return page.locator('.ov-match').evaluateAll((blocks) => blocks.map((block) => {
    const rows = [...block.querySelectorAll('tbody tr')];
    const i = rows.findIndex((r) => r.cells[0].textContent === 'Zelf Getest');
    const other = rows[i === 0 ? 1 : i - 1];
    const bg = (r) => getComputedStyle(r.cells[0]).backgroundColor;
    return { found: i >= 0, own: bg(rows[i]), other: bg(other) };
  }));
}

for (const [label, width] of Object.entries(WIDTHS)) {
  test(`the latest day first, another chosen, then everything (${label})`, async () => {
    const { context, page } = await signedInPage(width);
    await page.goto(server.url + OVERVIEW);
    assert.deepEqual(await dayCards(page), ['day-2026-06-20']);
    assert.match(await page.locator('#day-2026-06-20 .card-header').innerText(), /^📌 Vandaag — Saturday 20 june 2026$/);
    const values = await page.locator('#dag option').evaluateAll((os) => os.map((o) => o.value));
    assert.equal(values[0], '2026-06-11');
    assert.deepEqual(values.slice(-2), ['2026-06-20', 'alles']);
    assert.equal(await page.locator('#dag').inputValue(), '2026-06-20');
    // With the script a choice opens at once: the button is not needed.
    assert.equal(await page.locator('#day-show').isVisible(), false);
    const looks = await ownRowLooks(page);
    assert.ok(looks.length >= 3, 'the day has its matches');
    for (const l of looks) {
      assert.ok(l.found);
      assert.notEqual(l.own, l.other, 'the own row is marked');
    }
    await screenshot(page, `overzicht-dag-${label}`, { fullPage: false });

    await Promise.all([page.waitForURL(`**${OVERVIEW}?dag=2026-06-14`), page.locator('#dag').selectOption('2026-06-14')]);
    assert.deepEqual(await dayCards(page), ['day-2026-06-14']);
    assert.match(await page.locator('#day-2026-06-14 .card-header').innerText(), /^✅ Sunday 14 june 2026$/);
    assert.ok((await ownRowLooks(page)).every((l) => l.found && l.own !== l.other));

    await Promise.all([page.waitForURL(`**${OVERVIEW}?dag=alles`), page.locator('#show-all').click()]);
    const all = await dayCards(page);
    assert.deepEqual(all, values.slice(0, -1).map((d) => `day-${d}`));
    assert.equal(await page.locator('#dag').inputValue(), 'alles');
    assert.equal(await page.locator('#show-all').count(), 0);
    assert.ok((await ownRowLooks(page)).every((l) => l.found && l.own !== l.other));
    await screenshot(page, `overzicht-alles-${label}`, { fullPage: false });
    const wide = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(wide <= width, `the page is ${wide} px wide`);
    await context.close();
  });
}

test('without script the chooser is a form with its button', async () => {
  const { context, page } = await signedInPage(390, { javaScriptEnabled: false });
  await page.goto(server.url + OVERVIEW);
  assert.equal(await page.locator('#day-show').isVisible(), true);
  await page.locator('#dag').selectOption('2026-06-12');
  await Promise.all([page.waitForURL(`**${OVERVIEW}?dag=2026-06-12`), page.locator('#day-show').click()]);
  assert.deepEqual(await dayCards(page), ['day-2026-06-12']);
  await page.locator('#dag').selectOption('alles');
  await Promise.all([page.waitForURL(`**${OVERVIEW}?dag=alles`), page.locator('#day-show').click()]);
  assert.ok((await dayCards(page)).length > 5);
  await screenshot(page, 'overzicht-zonder-script-phone', { fullPage: false });
  await context.close();
});
