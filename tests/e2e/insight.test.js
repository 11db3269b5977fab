// The wall screen, the rank charts, the schedule file and the web app manifest in a real browser
// (and the schedule file in Python's icalendar parser), on desktop and phone widths.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const { startServer, launchBrowser, screenshot } = require('./harness');
const { fillPool } = require('./fixtures/pool');

const WIDTHS = { desktop: 1280, phone: 390 };
const NOW = '2026-06-18T20:00:00';
let server, browser, ids;

before(async () => {
  server = await startServer({ now: NOW });
  ids = fillPool(server, { participants: 20, until: NOW });
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.stop();
});

async function pageAt(width, height = 900) {
  const context = await browser.newContext({ viewport: { width, height } });
  return { context, page: await context.newPage() };
}

// Nothing sticks out sideways: the page itself never scrolls horizontally.
async function assertNoSidewaysScroll(page) {
  const [scroll, inner] = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
  assert.ok(scroll <= inner, `page is ${scroll}px wide in a ${inner}px window`);
}

test('the schedule file parses with icalendar into 72 events at floating local times', () => {
  const check = `
import sys, json, icalendar
cal = icalendar.Calendar.from_ical(sys.stdin.buffer.read())
events = [c for c in cal.walk('VEVENT')]
out = {
  'count': len(events),
  'uids': len({str(e['UID']) for e in events}),
  'floating': all(e.decoded('DTSTART').tzinfo is None for e in events),
  'hours': sorted({int(e.decoded('DURATION').total_seconds() // 3600) for e in events}),
  'first': [str(events[0]['SUMMARY']), str(events[0]['LOCATION']), events[0].decoded('DTSTART').isoformat(), str(events[0]['DESCRIPTION'])],
}
print(json.dumps(out, ensure_ascii=False))
`;
  const ics = execFileSync('curl', ['-sS', '--fail', server.url + '/schema.ics']);
  const parsed = JSON.parse(execFileSync('/usr/bin/python3', ['-c', check], { input: ics, encoding: 'utf8' }));
  assert.deepEqual(parsed, {
    count: 72,
    uids: 72,
    floating: true,
    hours: [2],
    first: ['Mexico – Zuid-Afrika', 'Mexico-Stad', '2026-06-11T21:00:00', 'WK 2026, Groep A'],
  });
});

for (const [label, width] of Object.entries(WIDTHS)) {
  test(`wall screen shows today and swaps in a new result after a minute (${label})`, async () => {
    const { context, page } = await pageAt(width, width > 800 ? 720 : 844);
    await page.clock.install();
    await page.goto(server.url + '/tv');
    await assertNoSidewaysScroll(page);
    const matches = page.locator('#tv-matches .kp-tv-match');
    assert.equal(await page.locator('#tv-matches h2').innerText(), '📅 Vandaag');
    assert.equal(await matches.count(), 4);  // 18 June: 01:00, 04:00, 18:00 played; 21:00 to come
    assert.equal(await page.locator('#tv-matches .kp-tv-played').count(), 3);
    assert.equal(await page.locator('#tv-standings li').count(), 10);
    assert.match(await page.locator('#tv-highlights').innerText(), /Grootste stijger/);
    // Body text must read from across a room: at least 18 px on the desktop.
    const size = await page.evaluate(() => parseFloat(getComputedStyle(document.querySelector('.kp-tv-name')).fontSize));
    assert.ok(size >= (width > 800 ? 18 : 15), `names are ${size}px`);
    await screenshot(page, `tv-${label}`, { fullPage: width < 800 });

    server.sql("INSERT OR REPLACE INTO match_results (grp, match_idx, home_goals, away_goals) VALUES ('B', 2, 3, 1)");
    await page.clock.fastForward(61 * 1000);
    await page.locator('#tv-matches .kp-tv-played').nth(3).waitFor();
    assert.match(await matches.nth(3).innerText(), /3–1/);
    assert.equal(await page.locator('#tv-status').isHidden(), true);
    server.sql("DELETE FROM match_results WHERE grp = 'B' AND match_idx = 2");
    await context.close();
  });

  test(`rank charts on the profile and on the full standings (${label})`, async () => {
    const { context, page } = await pageAt(width);
    await page.goto(server.url + '/deelnemer/' + ids[0]);
    const chart = page.locator('#rank-chart svg');
    await chart.waitFor();
    assert.equal(await page.locator('#rank-chart polyline').count(), 1);
    // One point per match day from 11 to 18 June.
    assert.equal(await page.locator('#rank-chart circle').count(), 8);
    assert.equal(await page.locator('#rank-chart .kp-chart-bars rect').count(), 8);
    // The whole chart in view, across its card.
    const box = await chart.boundingBox();
    const card = await page.locator('#rank-chart-card').boundingBox();
    assert.ok(box.width >= card.width * 0.85 && box.x + box.width <= width, `chart ${JSON.stringify(box)} in card ${JSON.stringify(card)}`);
    await assertNoSidewaysScroll(page);
    await page.locator('#rank-chart-card').screenshot({ path: require('node:path').join(__dirname, 'screenshots', `profile-chart-${label}.png`) });

    await page.goto(server.url + '/stand');
    assert.equal(await page.locator('#top-chart polyline').count(), 10);
    assert.equal(await page.locator('#top-chart .kp-chart-key').count(), 10);
    await assertNoSidewaysScroll(page);
    await page.locator('#top-chart-card').scrollIntoViewIfNeeded();
    await page.locator('#top-chart-card').screenshot({ path: require('node:path').join(__dirname, 'screenshots', `stand-chart-${label}.png`) });
    await context.close();
  });
}

test('the frame names the manifest, whose icons load at their sizes', async () => {
  const { context, page } = await pageAt(390);
  await page.goto(server.url + '/schema');
  assert.equal(await page.locator('#schema-ics').getAttribute('href'), '/schema.ics');
  const href = await page.locator('link[rel=manifest]').getAttribute('href');
  const manifest = await page.evaluate(async (h) => (await fetch(h)).json(), href);
  assert.equal(manifest.name, 'Kopbalpot — WK 2026 poule');
  const sizes = await page.evaluate(async (icons) => Promise.all(icons.map((icon) => new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(`${img.naturalWidth}x${img.naturalHeight}` === icon.sizes);
    img.onerror = () => reject(new Error(icon.src));
    img.src = icon.src;
  }))), manifest.icons);
  assert.deepEqual(sizes, [true, true, true]);
  await context.close();
});
