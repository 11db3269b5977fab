// The live group table of the entry page against the table of cases the server's ranking is
// tested on (tests/fixtures/group_tables.json): the page's own ranking function on every case,
// and the table it draws once the scores of a tournament group are typed in.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { startServer, launchBrowser, registerApproved, signIn, ROOT } = require('./harness');

const { pairings, cases } = require(path.join(ROOT, 'tests', 'fixtures', 'group_tables.json'));

let server;
let browser;
let page;

before(async () => {
  server = await startServer({ now: '2026-06-01T12:00:00' });
  browser = await launchBrowser();
  // A language whose collation puts "Côte" before "Curaçao": the table must not follow it.
  const context = await browser.newContext({ locale: 'nl-NL', viewport: { width: 1280, height: 900 } });
  page = await context.newPage();
  await registerApproved(page, server, { name: 'Bram', email: 'bram@example.com' });
  await signIn(page, server, 'bram@example.com');
  await page.goto(server.url + '/voorspellingen/wedstrijden');
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

// Teams and matches of a case: the page's own tables for a tournament group, else the case's four.
async function groupOf(c) {
  if (c.group) {
    return page.evaluate((grp) => {
      const data = JSON.parse(document.getElementById('standings-data').textContent);
      return { teams: data.groups[grp], matches: data.matches[grp] };
    }, c.group);
  }
  return { teams: c.teams, matches: pairings.map(([h, a]) => [c.teams[h], c.teams[a]]) };
}

test('the page ranks every case of the shared table as the server does', async () => {
  for (const c of cases) {
    const { teams, matches } = await groupOf(c);
    const order = await page.evaluate(([t, m, s]) => computeTable(t, m, s).map((r) => r.team), [teams, matches, c.scores]);
    assert.deepEqual(order, c.order, c.name);
  }
});

test('typing the scores of a case draws its table in that order', async () => {
  const box = (grp, idx, side) => page.locator(`.score-val[data-key="${grp}_${idx}"][data-side="${side}"]`);
  for (const c of cases.filter((x) => x.group)) {
    for (let idx = 0; idx < 6; idx++) {
      const s = c.scores[idx];
      await box(c.group, idx, 'h').fill(s && s[0] != null ? String(s[0]) : '');
      await box(c.group, idx, 'a').fill(s && s[1] != null ? String(s[1]) : '');
    }
    const table = page.locator('#standing_' + c.group);
    if (c.scores.every((s) => !s || s[0] == null || s[1] == null)) {
      assert.equal((await table.textContent()).trim(), 'Vul uitslagen in →', c.name);
      continue;
    }
    const drawn = await table.locator('.standing-row .flex-grow-1').allTextContents();
    assert.deepEqual(drawn, c.order, c.name);
  }
});
