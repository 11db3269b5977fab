// Entry that keeps typed work, on the group cards and the bracket that participants and the
// administrator share: score boxes that change only by typing, a question before leaving with
// unsaved changes, a save bar in view on a phone, the server's reason for a refused save, and
// the locked bracket's best-third line.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const {
  startServer, launchBrowser, allowBrowserErrors, screenshot, registerApproved, signIn, signInAdmin,
} = require('./harness');

// The refused saves below are refused on purpose; the browser logs their status.
const REFUSED = /Failed to load resource: the server responded with a status of 400/;

const DESKTOP = { width: 1280, height: 900 };
const PHONE = { width: 390, height: 844 };
const GROUPS = '/voorspellingen/wedstrijden';
const BRACKET = '/voorspellingen/knockout';

let server;
let browser;
const scriptErrors = [];

before(async () => {
  server = await startServer({ now: '2026-06-01T12:00:00' });
  browser = await launchBrowser();
  const page = await browser.newPage();
  await registerApproved(page, server, { name: 'Bram', email: 'bram@example.com' });
  await page.close();
});

after(async () => {
  assert.deepEqual(scriptErrors, []);
  await browser?.close();
  await server?.stop();
});

// A signed-in page in its own context, so cookies and unsaved pages stay within one test.
async function signedIn({ viewport = DESKTOP, admin = false } = {}) {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  page.on('pageerror', (e) => scriptErrors.push(e.message));
  if (admin) await signInAdmin(page, server);
  else await signIn(page, server, 'bram@example.com');
  return page;
}

const groupBox = (page, key, side) => page.locator(`.score-val[data-key="${key}"][data-side="${side}"]`);

// Every dialog the page opens, answered with `answer()` ('accept' or 'dismiss').
function recordDialogs(page, answer) {
  const seen = [];
  page.on('dialog', (d) => {
    seen.push(d.type());
    d[answer()]();
  });
  return seen;
}

test('a click in the centre of a score box and a wheel turn over it change nothing', async () => {
  const page = await signedIn();
  for (const [path, selector] of [[GROUPS, '.score-val[data-key="A_0"][data-side="h"]'], [BRACKET, '#ko-card-73 .ko-h']]) {
    await page.goto(server.url + path);
    const box = page.locator(selector);
    const { x, y, width, height } = await box.boundingBox();
    await page.mouse.click(x + width / 2, y + height / 2);
    assert.equal(await box.inputValue(), '', `${path}: a click sets nothing`);
    await page.keyboard.type('2');
    assert.equal(await box.inputValue(), '2', `${path}: typing after the click gives what was typed`);
    await page.mouse.wheel(0, -200);
    await page.mouse.wheel(0, 200);
    await page.keyboard.press('ArrowUp');
    await page.keyboard.type('x');
    assert.equal(await box.inputValue(), '2', `${path}: wheel, arrow and letter change nothing`);
  }
  await page.context().close();
});

test('leaving with unsaved changes asks first; after a save, or with nothing changed, it does not', async () => {
  const page = await signedIn();
  let answer = 'dismiss';
  const dialogs = recordDialogs(page, () => answer);
  const asked = () => page.waitForEvent('dialog');

  await page.goto(server.url + GROUPS);
  await groupBox(page, 'A_0', 'h').click();
  await page.keyboard.type('1');
  let shown = asked();
  await page.click('text=← Terug');
  await shown;
  assert.deepEqual(dialogs, ['beforeunload']);
  assert.equal(new URL(page.url()).pathname, GROUPS, 'staying keeps the page');
  assert.equal(await groupBox(page, 'A_0', 'h').inputValue(), '1');

  await groupBox(page, 'A_0', 'a').fill('0');
  await page.click('text=💾 Opslaan');
  await page.waitForURL('**' + BRACKET + '?waarschuwing=1');
  assert.deepEqual(dialogs, ['beforeunload'], 'the saved page leaves by itself without a question');

  const h = page.locator('#ko-card-74 .ko-h');
  await h.click();
  await page.keyboard.type('3');
  await page.keyboard.press('Backspace');
  await page.click('text=← Terug');
  await page.waitForURL('**/voorspellingen');
  assert.equal(dialogs.length, 1, 'typed and taken back: nothing to lose');

  await page.goto(server.url + BRACKET);
  await h.click();
  await page.keyboard.type('3');
  answer = 'accept';
  shown = asked();
  await page.click('text=← Terug');
  await shown;
  await page.waitForURL('**/voorspellingen');
  assert.deepEqual(dialogs, ['beforeunload', 'beforeunload']);
  await page.context().close();
});

test('on a phone the save bar stays at the foot of the screen, with its message', async () => {
  allowBrowserErrors(REFUSED);
  const page = await signedIn({ viewport: PHONE });
  const inView = (selector) => page.locator(selector).evaluate((e) => {
    const r = e.getBoundingClientRect();
    return r.height > 0 && r.top >= 0 && r.bottom <= window.innerHeight;
  });

  await page.goto(server.url + GROUPS);
  assert.ok(await inView('#saveBtn'), 'the button is in view at the top of a long page');
  await groupBox(page, 'A_1', 'h').fill('31');
  await groupBox(page, 'A_1', 'a').fill('0');
  await page.click('#saveBtn');
  await page.waitForFunction(() => document.getElementById('saveMsg').textContent.startsWith('❌'));
  assert.ok(await inView('#saveMsg'));
  assert.ok(await inView('.score-val[data-key="A_1"][data-side="h"]'), 'the box stays where it was');
  await screenshot(page, 'entry-groups-refused-phone', { fullPage: false });

  await page.goto(server.url + BRACKET);
  await page.click('#saveBtn');
  assert.match(await page.textContent('#saveMsg'), /^⚠ Kies de beste 3e plaatser voor 8 slot\(s\)/);
  assert.ok(await inView('#saveMsg'));
  assert.equal(await page.evaluate(() => window.scrollY), 0, 'the page stays where it was');
  await screenshot(page, 'entry-bracket-refused-phone', { fullPage: false });
  await page.context().close();
});

test('a refused save shows the server\'s reason after the failure line, as text', async () => {
  allowBrowserErrors(REFUSED);
  const page = await signedIn();
  await page.goto(server.url + GROUPS);
  const save = async (expected) => {
    await page.click('#saveBtn');
    await page.waitForFunction(() => document.getElementById('saveMsg').textContent.startsWith('❌'));
    assert.equal(await page.textContent('#saveMsg'), expected);
  };

  await groupBox(page, 'A_2', 'h').fill('31');
  await groupBox(page, 'A_2', 'a').fill('0');
  await save('❌ Fout bij opslaan: Ongeldig aantal doelpunten bij A_2 (0 tot 30).');
  await screenshot(page, 'entry-groups-refused-desktop', { fullPage: false });

  // A key the server does not know comes back in its answer: it must stay text.
  await groupBox(page, 'A_2', 'h').fill('1');
  await page.locator('.score-val[data-key="A_2"]').evaluateAll((boxes) => {
    for (const b of boxes) b.dataset.key = '<b>x</b>';
  });
  await save('❌ Fout bij opslaan: Onbekende wedstrijd: <b>x</b>.');
  assert.equal(await page.locator('#saveMsg b').count(), 0);
  assert.equal(server.sql("SELECT COUNT(*) FROM match_preds WHERE match_idx = 2"), '0');
  await page.context().close();
});

test('a save after the session ended says so, with a sign-in that keeps the page', async () => {
  allowBrowserErrors(/status of 401/);
  const cases = [
    { admin: false, path: GROUPS, signInPath: '/inloggen' },
    { admin: true, path: '/admin/groepen', signInPath: '/admin/login' },
  ];
  for (const { admin, path, signInPath } of cases) {
    const page = await signedIn({ admin });
    await page.goto(server.url + path);
    await groupBox(page, 'B_0', 'h').fill('2');
    await groupBox(page, 'B_0', 'a').fill('1');
    await page.context().clearCookies();
    await page.click('#saveBtn');
    await page.waitForFunction(() => document.getElementById('saveMsg').textContent.startsWith('❌'));
    assert.equal(await page.textContent('#saveMsg'), '❌ Fout bij opslaan: Je sessie is verlopen. Log opnieuw in.', path);
    const link = page.locator('#saveMsg a');
    assert.equal(await link.getAttribute('href'), signInPath);
    assert.equal(await link.getAttribute('target'), '_blank');
    assert.equal(new URL(page.url()).pathname, path);
    await page.context().close();
  }
});

test('the locked bracket names the chosen best third, or asks for one', async () => {
  const page = await signedIn();
  const post = (path, body) => page.evaluate(async ([p, b]) => (await fetch(p, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(b),
  })).status, [path, body]);
  // Rankings for every group and one best-third choice, through the pages' own saves.
  await page.goto(server.url + GROUPS);
  const scores = await page.evaluate(() => {
    const { matches } = JSON.parse(document.getElementById('standings-data').textContent);
    const out = {};
    for (const [grp, list] of Object.entries(matches)) list.forEach((_, i) => { out[grp + '_' + i] = { h: 1, a: 0 }; });
    return out;
  });
  assert.equal(await post(GROUPS, { scores }), 200);
  await page.goto(server.url + BRACKET);
  const third = await page.evaluate(() => JSON.parse(document.getElementById('ko-bracket-data').textContent).slots['74'].best3[0]);
  assert.equal(await post(BRACKET, { best3: { 74: third } }), 200);

  server.sql("INSERT OR REPLACE INTO settings (key, value) VALUES ('force_locked', '1')");
  try {
    await page.goto(server.url + BRACKET);
    const line = (mid) => page.locator(`#ko-card-${mid} .small.text-muted`).textContent();
    assert.equal(await line(74), 'Beste 3e: ' + third);
    assert.equal(await line(77), 'Beste 3e: — kies 3e —');
    await screenshot(page, 'entry-bracket-locked-desktop');
  } finally {
    server.sql("UPDATE settings SET value = '0' WHERE key = 'force_locked'");
  }
  await page.context().close();
});

// Types a score into a match of the group cards, opening a saved row with its "✎" first.
async function typeScore(page, key, h, a) {
  const fix = page.locator(`.match-row[data-key="${key}"] .fix-btn`);
  if (await fix.count()) await fix.click();
  await groupBox(page, key, 'h').fill(h);
  await groupBox(page, key, 'a').fill(a);
}

// Two pages of one form, as two tabs or a phone and a laptop show them: the older page's save is
// refused and changes nothing; after a reload its typed work is back, on top of what is stored.
test('a save from an older page is refused; the reload keeps its typed work, which then saves', async () => {
  allowBrowserErrors(/status of 409/);
  const setUp = await signedIn({ admin: true });
  // Real rankings for the bracket, through the administrator's own save.
  await setUp.goto(server.url + '/admin/groepen');
  await setUp.evaluate(async () => {
    const { matches } = JSON.parse(document.getElementById('standings-data').textContent);
    const scores = {};
    for (const [grp, list] of Object.entries(matches)) list.forEach((_, i) => { scores[grp + '_' + i] = { h: 1, a: 0 }; });
    await fetch('/admin/groepen', { method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ scores }) });
  });
  await setUp.context().close();

  const koBox = (p, side) => p.locator('#ko-card-73 .ko-' + side);
  // `landsOn`: where the page goes by itself after a successful save.
  const cases = [
    { path: GROUPS, admin: false, landsOn: BRACKET + '?waarschuwing=1',
      refusal: 'Je voorspellingen zijn intussen in een ander venster of op een ander apparaat gewijzigd. Laad de pagina opnieuw.',
      stored: () => server.sql("SELECT home_goals || '-' || away_goals FROM match_preds WHERE grp = 'C' AND match_idx = 3"),
      type: (p, h, a) => typeScore(p, 'C_3', h, a),
      shows: async (p) => [await groupBox(p, 'C_3', 'h').inputValue(), await groupBox(p, 'C_3', 'a').inputValue()] },
    { path: '/admin/knockout', admin: true,
      refusal: 'De uitslagen zijn intussen in een ander venster, op een ander apparaat of door de synchronisatie gewijzigd. Laad de pagina opnieuw.',
      stored: () => server.sql("SELECT home_goals || '-' || away_goals FROM ko_results WHERE match_id = 73"),
      type: async (p, h, a) => { await koBox(p, 'h').fill(h); await koBox(p, 'a').fill(a); },
      shows: async (p) => [await koBox(p, 'h').inputValue(), await koBox(p, 'a').inputValue()] },
  ];
  for (const c of cases) {
    const newer = await signedIn({ admin: c.admin });
    const older = await newer.context().newPage();
    older.on('pageerror', (e) => scriptErrors.push(e.message));
    for (const p of [newer, older]) p.on('dialog', (d) => d.accept());
    await older.goto(server.url + c.path);
    await newer.goto(server.url + c.path);
    const saved = (p) => p.waitForFunction(() => document.getElementById('saveMsg').textContent.startsWith('✅'));

    await c.type(newer, '2', '1');
    await newer.click('#saveBtn');
    await saved(newer);
    assert.equal(c.stored(), '2-1', c.path);

    await c.type(older, '0', '2');
    await older.click('#saveBtn');
    await older.waitForFunction(() => document.getElementById('saveMsg').textContent.startsWith('❌'));
    assert.equal(await older.textContent('#saveMsg'), '❌ Fout bij opslaan: ' + c.refusal, c.path);
    assert.equal(c.stored(), '2-1', `${c.path}: the older page changed nothing`);
    await screenshot(older, 'entry-older-page-refused' + (c.admin ? '-admin' : ''), { fullPage: false });

    await older.reload();
    assert.deepEqual(await c.shows(older), ['0', '2'], `${c.path}: the typed work is back after the reload`);
    assert.equal(await older.textContent('#saveMsg'), '↩ Je nog niet opgeslagen invoer is teruggezet. Sla op om hem te bewaren.');
    await older.click('#saveBtn');
    await saved(older);
    assert.equal(c.stored(), '0-2', `${c.path}: the reloaded page saves`);
    // Both pages have gone on by themselves before the next view and the close: Chromium may
    // never finish closing a context while a page with a beforeunload listener leaves.
    if (c.landsOn) for (const p of [newer, older]) await p.waitForURL('**' + c.landsOn);

    // Saved work is kept no longer: the next view shows what is stored and says nothing of it.
    await older.goto(server.url + c.path);
    assert.equal(await older.textContent('#saveMsg'), '');
    await newer.context().close();
  }
});

test('a double tap on the save button sends one save, and the button waits for its answer', async () => {
  const page = await signedIn();
  page.on('dialog', (d) => d.accept());
  await page.goto(server.url + GROUPS);
  let posts = 0;
  // The save goes on once the button has been looked at.
  let answer;
  const looked = new Promise((r) => { answer = r; });
  await page.route('**' + GROUPS, async (route) => {
    if (route.request().method() === 'POST') {
      posts += 1;
      await looked;
    }
    await route.continue();
  });
  await typeScore(page, 'D_0', '3', '3');
  await page.dblclick('#saveBtn');
  const disabled = await page.locator('#saveBtn').isDisabled();
  answer();
  assert.equal(disabled, true, 'disabled while the save is under way');
  await page.waitForFunction(() => document.getElementById('saveMsg').textContent.startsWith('✅'));
  assert.equal(posts, 1);
  assert.equal(await page.locator('#saveBtn').isDisabled(), false);
  // The saved page goes on to the bracket; closing while it leaves could hang (see above).
  await page.waitForURL('**' + BRACKET + '?waarschuwing=1');
  await page.context().close();
});
