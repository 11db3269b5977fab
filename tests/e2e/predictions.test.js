// A participant's predictions in a real browser: group cards with live tables, the save that
// leads to the bracket, the bracket with penalties, best-third choices, its checks and marks,
// and the read-only pages once locked.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startServer, launchBrowser, allowBrowserErrors, screenshot, registerApproved, signIn } = require('./harness');

let server;
let browser;
let page;
let pid;
const scriptErrors = [];

before(async () => {
  server = await startServer({ now: '2026-06-01T12:00:00' });
  browser = await launchBrowser();
  page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  page.on('pageerror', (e) => scriptErrors.push(e.message));
  pid = await registerApproved(page, server, { name: 'Bram', email: 'bram@example.com' });
  await signIn(page, server, 'bram@example.com');
});

after(async () => {
  assert.deepEqual(scriptErrors, []);
  await browser?.close();
  await server?.stop();
});

const card = (mid) => page.locator('#ko-card-' + mid);
const classOf = async (mid) => (await card(mid).getAttribute('class')).split(' ');
const box = (key, side) => page.locator(`.score-val[data-key="${key}"][data-side="${side}"]`);

// Scores in which the team earlier in draw order always wins 1-0, so every group ranks in draw order.
async function drawOrderScores() {
  return page.evaluate(() => {
    const { groups, matches } = JSON.parse(document.getElementById('standings-data').textContent);
    const scores = {};
    for (const [grp, list] of Object.entries(matches)) {
      list.forEach(([home, away], i) => {
        const homeFirst = groups[grp].indexOf(home) < groups[grp].indexOf(away);
        scores[grp + '_' + i] = { h: homeFirst ? 1 : 0, a: homeFirst ? 0 : 1 };
      });
    }
    return scores;
  });
}

async function fillScore(mid, h, a) {
  await card(mid).locator('.ko-h').fill(String(h));
  await card(mid).locator('.ko-a').fill(String(a));
}

test('the group table follows the boxes, and an empty save is refused in the browser', async () => {
  await page.goto(server.url + '/voorspellingen/wedstrijden');
  const table = page.locator('#standing_A');
  assert.equal((await table.textContent()).trim(), 'Vul uitslagen in →');
  await box('A_0', 'h').fill('2');
  assert.equal((await table.textContent()).trim(), 'Vul uitslagen in →', 'one box alone does not count');
  await box('A_0', 'a').fill('0');
  const rows = table.locator('.standing-row');
  assert.equal(await rows.count(), 4);
  assert.match(await rows.nth(0).textContent(), /1Mexico1 sp3 p\+22 vg/);
  assert.match(await rows.nth(3).textContent(), /4Zuid-Afrika1 sp0 p-20 vg/);
  assert.ok((await rows.nth(1).getAttribute('class')).includes('qualify'));
  await box('A_0', 'a').fill('3');
  assert.match(await rows.nth(0).textContent(), /Zuid-Afrika/);
  await screenshot(page, 'predictions-groups-typing-desktop');

  await box('A_0', 'h').fill('');
  await page.click('text=💾 Opslaan');
  assert.equal(await page.textContent('#saveMsg'), '⚠ Nog geen uitslagen ingevuld.');
  assert.equal(server.sql('SELECT COUNT(*) FROM match_preds'), '0');
});

test('saving the group stage lands on the bracket, without the warning while no bracket is saved', async () => {
  await page.goto(server.url + '/voorspellingen/wedstrijden');
  const scores = await drawOrderScores();
  for (const [key, s] of Object.entries(scores)) {
    await box(key, 'h').fill(String(s.h));
    await box(key, 'a').fill(String(s.a));
  }
  await page.click('text=💾 Opslaan');
  await page.waitForFunction(() => document.getElementById('saveMsg').textContent.startsWith('✅'));
  assert.equal(await page.textContent('#saveMsg'), '✅ 72 uitslagen opgeslagen — punten herberekend.');
  await page.waitForURL('**/voorspellingen/knockout?waarschuwing=1');
  assert.equal(await page.locator('.alert-warning', { hasText: 'Je hebt de groepsfase gewijzigd.' }).count(), 0);
  assert.equal(server.sql(`SELECT COUNT(*) FROM match_preds WHERE participant_id = ${pid}`), '72');
  assert.equal(server.sql(`SELECT pos2 FROM group_preds WHERE participant_id = ${pid} AND grp = 'A'`), 'Zuid-Afrika');
});

test('a drawn round-of-32 match takes a penalty winner, who goes through', async () => {
  await page.goto(server.url + '/voorspellingen/knockout');
  assert.equal(await card(73).locator('.ko-tname').first().textContent(), 'Zuid-Afrika');
  assert.equal(await card(74).locator('.ko-tname').last().textContent(), '— kies 3e —');
  await fillScore(73, 1, 1);
  const pens = card(73).locator('.pen-row button');
  assert.deepEqual(await pens.allTextContents(), ['Zuid-Afrika', 'Bosnie & Herzegovina']);
  assert.equal(await card(89).locator('.ko-tname').first().textContent(), '—');
  await pens.nth(1).click();
  assert.ok((await card(73).locator('.pen-row button').nth(1).getAttribute('class')).includes('btn-success'));
  assert.equal(await card(73).locator('.ko-winner-badge').textContent(), '✓ Bosnie & Herzegovina');
  assert.equal(await card(89).locator('.ko-tname').first().textContent(), 'Bosnie & Herzegovina');
  await fillScore(73, 2, 1);
  assert.equal(await card(73).locator('.pen-row button').count(), 0);
  assert.equal(await card(89).locator('.ko-tname').first().textContent(), 'Zuid-Afrika');
  await fillScore(73, 0, 0);
  await card(73).locator('.pen-row button').nth(1).click();
});

test('an incomplete bracket is refused with the missing best thirds, then the open matches', async () => {
  await page.click('text=💾 Controleren & opslaan');
  assert.equal(await page.textContent('#saveMsg'),
    '⚠ Kies de beste 3e plaatser voor 8 slot(s): duel #74, #77, #79, #80, #81, #82, #85, #87.');
  assert.equal(await page.locator('.best3-select.ko-sel-red').count(), 8);

  // Choose the first free candidate everywhere: a team taken once is not offered again.
  for (const mid of [74, 77, 79, 80, 81, 82, 85, 87]) {
    const sel = card(mid).locator('select');
    const options = await sel.locator('option').allTextContents();
    await sel.selectOption({ label: options[1] });
  }
  const chosen = await page.locator('.best3-select').evaluateAll((s) => s.map((x) => x.value));
  assert.equal(new Set(chosen).size, 8);
  await page.click('text=💾 Controleren & opslaan');
  const msg = await page.textContent('#saveMsg');
  assert.match(msg, /^⚠ Niet alle wedstrijden ingevuld\. Ontbrekend: Ronde van 32 \(#74, #75, .*#88\) — Ronde van 16 \(#89, .*\) — Kwartfinale \(.*\) — Halve finale \(#101, #102\) — Finale \(#103\)\./);
  assert.doesNotMatch(msg, /#73[,)]/, 'the drawn match has its penalty winner');
  assert.match(msg, /Vul scores in en zorg dat bij gelijkspel een strafschoppenwinnaar is gekozen\./);
  assert.equal(await page.locator('.best3-select.ko-sel-red').count(), 0);
  assert.equal(server.sql('SELECT COUNT(*) FROM ko_preds'), '0');
});

test('a complete bracket is saved, and comes back whole after a reload', async () => {
  for (let mid = 74; mid <= 103; mid++) await fillScore(mid, 1, 0);
  const champion = await page.textContent('#champion');
  assert.equal(champion, '🏆 Bosnie & Herzegovina');
  await screenshot(page, 'predictions-bracket-complete-desktop');
  await page.click('text=💾 Controleren & opslaan');
  await page.waitForFunction(() => document.getElementById('saveMsg').textContent.startsWith('✅'));
  assert.equal(await page.textContent('#saveMsg'),
    '✅ Knock-out schema opgeslagen! Alle voorspellingen zijn compleet. Terug naar overzicht');
  assert.equal(server.sql(`SELECT COUNT(*) FROM ko_preds WHERE participant_id = ${pid}`), '31');
  assert.equal(server.sql(`SELECT penalty_winner || '/' || winner FROM ko_preds WHERE match_id = 73`),
    'Bosnie & Herzegovina/Bosnie & Herzegovina');
  const stored = JSON.parse(server.sql(`SELECT value FROM settings WHERE key = 'ko_best3_pid_${pid}'`));
  assert.deepEqual(Object.keys(stored).sort(), ['74', '77', '79', '80', '81', '82', '85', '87']);

  await page.reload();
  assert.equal(await page.textContent('#champion'), champion);
  assert.equal(await card(73).locator('.ko-h').inputValue(), '0');
  assert.ok((await card(73).locator('.pen-row button').nth(1).getAttribute('class')).includes('btn-success'));
  assert.equal(await card(74).locator('select').inputValue(), stored['74']);
  assert.equal(await page.locator('.ko-mark-red, .ko-mark-green').count(), 0);
});

test('a new best-third choice marks the later winners on its path green', async () => {
  // Only 87 lists group L, so its third-placed team is still free.
  const sel = card(87).locator('select');
  assert.ok((await sel.locator('option').allTextContents()).includes('Ghana'));
  assert.notEqual(await sel.inputValue(), 'Ghana');
  await sel.selectOption('Ghana');
  assert.equal(await card(87).locator('.ko-h').inputValue(), '');
  assert.equal(await card(87).locator('.ko-tname').last().textContent(), 'Ghana');
  for (const mid of [95, 100, 102, 103]) assert.ok((await classOf(mid)).includes('ko-mark-green'), `#${mid}`);
  assert.equal(await page.locator('.ko-mark-green').count(), 4);
  await screenshot(page, 'predictions-bracket-review-desktop');
  await fillScore(87, 0, 2);
  await page.click('text=💾 Controleren & opslaan');
  await page.waitForFunction(() => document.getElementById('saveMsg').textContent.startsWith('✅'));
  assert.equal(await page.locator('.ko-mark-green').count(), 0);
  assert.equal(server.sql(`SELECT winner FROM ko_preds WHERE match_id = 87`), 'Ghana');
});

test('a corrected group result turns the winners that no longer follow red', async () => {
  await page.goto(server.url + '/voorspellingen/wedstrijden');
  const row = page.locator('.match-row[data-key="A_0"]');
  assert.equal(await row.locator('.lock-badge').textContent(), '🔒 1–0');
  page.once('dialog', (d) => {
    assert.equal(d.message(), 'Wil je de uitslag van Mexico 1–0 Zuid-Afrika corrigeren?\n\n' +
      'Let op: dit wijzigt een al ingevoerd resultaat en herberekent alle punten.');
    d.accept();
  });
  await row.locator('.fix-btn').click();
  assert.equal(await row.locator('.corrected-note').textContent(), 'gewijzigd');
  await box('A_0', 'h').fill('0');
  await box('A_0', 'a').fill('5');
  assert.match(await page.locator('#standing_A .standing-row').first().textContent(), /Zuid-Afrika/);
  await page.click('text=💾 Opslaan');
  await page.waitForURL('**/voorspellingen/knockout?waarschuwing=1');
  assert.match(await page.textContent('.alert-warning'), /Je hebt de groepsfase gewijzigd\./);
  // Group A now has Zuid-Afrika first and Mexico second: 79 (winner A) no longer has Mexico.
  assert.equal(await card(79).locator('.ko-tname').first().textContent(), 'Zuid-Afrika');
  assert.ok((await classOf(79)).includes('ko-mark-red'));
  assert.ok(!(await classOf(75)).includes('ko-mark-red'));
  await screenshot(page, 'predictions-bracket-stale-desktop');
  await page.setViewportSize({ width: 390, height: 844 });
  await screenshot(page, 'predictions-bracket-stale-phone');
  await page.goto(server.url + '/voorspellingen/wedstrijden');
  await screenshot(page, 'predictions-groups-phone');
  await page.goto(server.url + '/voorspellingen');
  await screenshot(page, 'predictions-hub-phone');
  await page.setViewportSize({ width: 1280, height: 900 });
});

test('a locked participant sees read-only pages, and a save posted anyway stores nothing', async () => {
  allowBrowserErrors(/status of 403/);
  server.sql("INSERT OR REPLACE INTO settings (key, value) VALUES ('force_locked', '1')");
  await page.goto(server.url + '/voorspellingen');
  assert.match(await page.textContent('main'), /⏰ Deadline verstreken\./);
  assert.deepEqual(await page.locator('main a.btn').allTextContents(), ['Bekijken', 'Bekijken']);

  await page.goto(server.url + '/voorspellingen/wedstrijden');
  assert.match(await page.textContent('.alert-warning'), /Deadline verstreken — alleen bekijken\./);
  assert.equal(await page.locator('text=💾 Opslaan').count(), 0);
  assert.equal(await page.locator('.match-row[data-key="A_0"] .score-badge').textContent(), '0–5');
  assert.equal((await page.textContent('#standing_A')).trim(), 'Vul uitslagen in →');
  const answer = await page.evaluate(async () => {
    const r = await fetch('/voorspellingen/wedstrijden', {
      method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ scores: { A_0: { h: 9, a: 9 } } }),
    });
    return { status: r.status, body: await r.json() };
  });
  assert.deepEqual(answer, {
    status: 403, body: { ok: false, error: 'De groepsfase is vergrendeld: je wijzigingen zijn niet opgeslagen.' },
  });
  assert.equal(server.sql(`SELECT home_goals FROM match_preds WHERE grp = 'A' AND match_idx = 0`), '0');
  await screenshot(page, 'predictions-groups-locked-desktop');

  await page.goto(server.url + '/voorspellingen/knockout');
  assert.match(await page.textContent('.alert-warning'), /KO-bracket vergrendeld na deadline \(28 Jun 2026 20:00\)\./);
  assert.equal(await page.locator('text=💾 Controleren & opslaan').count(), 0);
  assert.equal(await page.locator('#bracket input:not([disabled])').count(), 0);
  assert.equal(await page.locator('#bracket select').count(), 0);
  assert.match(await card(74).textContent(), /Beste 3e: /);
  assert.equal(await card(73).locator('.pen-row').textContent(), 'Strafschoppen: Bosnie & Herzegovina');
  await screenshot(page, 'predictions-bracket-locked-desktop');
  server.sql("UPDATE settings SET value = '0' WHERE key = 'force_locked'");
});
