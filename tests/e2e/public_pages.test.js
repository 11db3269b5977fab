// The public pages in a real browser with a realistic pool, on desktop and phone widths, and the
// collapse toggles of the home page.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startServer, launchBrowser, screenshot, registerApproved, signIn } = require('./harness');
const { fillPool } = require('./fixtures/pool');

const WIDTHS = { desktop: 1280, phone: 390 };
let server, browser, ids, own;

before(async () => {
  server = await startServer({ now: '2026-06-20T12:00:00' });
  ids = fillPool(server, { participants: 20, until: '2026-06-20T12:00' });
  browser = await launchBrowser();
  const page = await browser.newPage();
  own = await registerApproved(page, server, { name: 'Zelf Getest', email: 'zelf@example.com' });
  await page.close();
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

for (const [label, width] of Object.entries(WIDTHS)) {
  test(`home page standings toggle and cards (${label})`, async () => {
    const { context, page } = await signedInPage(width);
    await page.goto(server.url + '/');
    const more = page.locator('#standings-more');
    const toggle = page.locator('button[data-bs-target="#standings-more"]');
    assert.equal(await more.isVisible(), false);
    assert.equal((await toggle.innerText()).trim(), '▼ toon alle 21 deelnemers');
    await screenshot(page, `home-${label}`);

    await toggle.click();
    await more.locator('tr').first().waitFor({ state: 'visible' });
    await page.waitForFunction(() => !document.querySelector('#standings-more').classList.contains('collapsing'));
    assert.equal((await toggle.innerText()).trim(), '▲ inklappen');
    assert.equal(await more.locator('tr').count(), 15);
    await screenshot(page, `home-open-${label}`);

    await toggle.click();
    await more.waitFor({ state: 'hidden' });
    assert.equal((await toggle.innerText()).trim(), '▼ toon alle 21 deelnemers');

    // The points and prize cards open on a click on their header and carry no labels to swap.
    for (const id of ['points', 'prize']) {
      const body = page.locator(`#${id}-body`);
      assert.equal(await body.isVisible(), false);
      await page.locator(`#${id}-card .card-header`).click();
      await body.waitFor({ state: 'visible' });
    }
    assert.match(await page.locator('#points-body').innerText(), /Juiste scorelijn\s+4 pts/);
    assert.match(await page.locator('#prize-body').innerText(), /Pot €210/);
    await screenshot(page, `home-cards-${label}`);

    // The own status card and the teaser of today's matches.
    assert.match(await page.locator('#status-card').innerText(), /positie/);
    assert.match(await page.locator('#schedule-title').innerText(), /Vandaag gespeeld/);
    assert.equal(await page.locator('#teaser-card').isVisible(), true);
    assert.match(await page.locator('#teaser-card').innerText(), /… en 17 andere deelnemers/);
    // Names are text, never markup.
    assert.equal(await page.locator('#standings-card b:text("& Co")').count(), 0);
    await context.close();
  });

  test(`the other public pages render (${label})`, async () => {
    const { context, page } = await signedInPage(width);
    const pages = [
      ['/poulestanden', 'poulestanden', '#pool-table'],
      ['/stand', 'stand', '#full-table'],
      ['/groepstanden', 'groepstanden', '#group-L'],
      [`/deelnemer/${ids[0]}`, 'deelnemer', '#group-L .position'],
      ['/reglement', 'reglement', '#card-rules'],
      ['/groepen', 'groepen', '#group-L'],
      ['/schema', 'schema', '.kp-today'],
    ];
    for (const [path, name, selector] of pages) {
      const res = await page.goto(server.url + path);
      assert.equal(res.status(), 200, path);
      assert.equal(await page.locator(selector).first().isVisible(), true, `${path} ${selector}`);
      await screenshot(page, `${name}-${label}`);
    }
    // Nothing of the page may stick out sideways on the phone.
    await page.goto(server.url + '/');
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    assert.ok(overflow <= 0, `home page wider than the window by ${overflow}px`);
    await context.close();
  });
}

test('own position panel on the pool standings', async () => {
  server.sql(`INSERT INTO match_preds (participant_id, grp, match_idx, home_goals, away_goals) SELECT ${own}, grp, match_idx, home_goals, away_goals FROM match_results`);
  const { context, page } = await signedInPage(1280);
  await page.goto(server.url + '/poulestanden');
  const panel = page.locator('#own-panel');
  assert.match(await panel.innerText(), /Jouw positie: #1 van 21/);
  await panel.locator('a', { hasText: 'Mijn details →' }).click();
  await page.waitForURL(`**/deelnemer/${own}`);
  await context.close();
});
