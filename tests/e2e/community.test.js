// The chat widget and the reactions card in a real browser: two participants in two browser
// contexts (own cookies, own localStorage) against the real server.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startServer, launchBrowser, allowBrowserErrors, screenshot, registerApproved, signIn } = require('./harness');

let server;
let browser;
let anna;
let bram;

before(async () => {
  server = await startServer({ now: '2026-06-20T14:05:00' });
  browser = await launchBrowser();
  anna = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  bram = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await registerApproved(await anna.newPage(), server, { name: 'Anna de Vries', email: 'anna@example.com' });
  await registerApproved(await bram.newPage(), server, { name: 'Bram <i>B</i>', email: 'bram@example.com' });
  await signIn(anna.pages()[0], server, 'anna@example.com');
  await signIn(bram.pages()[0], server, 'bram@example.com');
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

// Retries an assertion until it holds (the widget renders after its fetch answers); the limit
// only ends a failing wait, so it is generous for a busy machine.
async function eventually(check, ms = 20000) {
  const until = Date.now() + ms;
  for (;;) {
    try {
      return await check();
    } catch (e) {
      if (Date.now() > until) throw e;
      await new Promise((r) => setTimeout(r, 50));
    }
  }
}

// A page with the chat's timers under the test's control: every tick() is one 5-second poll.
async function chatPage(context, path = '/reglement') {
  const page = await context.newPage();
  await page.clock.install({ time: new Date(2026, 5, 20, 14, 5, 0) });
  const first = page.waitForResponse((r) => r.url().includes('/chat/messages'));
  await page.goto(server.url + path);
  await first;
  page.tick = async () => {
    const polled = page.waitForResponse((r) => r.url().includes('/chat/messages?since='));
    await page.clock.runFor(5000);
    await polled;
  };
  return page;
}

const badge = async (page) => ((await page.locator('#chat-badge').isHidden()) ? '' : page.textContent('#chat-badge'));
const bubbles = (page) => page.locator('#chat-messages .kp-chat-msg');

// "Jij · 14:05": the sender and the server's time of sending. The server's clock starts at 14:05
// and runs on, so on a slow machine a later test of this file sends a minute or two after it.
const SENT = (who) => new RegExp('^' + who.replace(/[.*+?^${}()|[\]\\]/g, '\\$&') + ' · 14:0[5-9]$');

async function send(page, text) {
  const sent = page.waitForResponse((r) => r.url().endsWith('/chat/send'));
  await page.fill('#chat-input', text);
  await page.press('#chat-input', 'Enter');
  await sent;
}

test('two participants chat, see each other online, and markup shows as text', async () => {
  const a = await chatPage(anna);
  const b = await chatPage(bram);
  await eventually(async () => assert.equal(await b.textContent('#chat-online-count'), '2 online'));
  await a.tick();
  await eventually(async () => assert.equal(await a.textContent('#chat-online-count'), '2 online'));

  await a.click('#chat-pill');
  assert.ok(await a.locator('#chat-window').isVisible());
  assert.equal(await a.evaluate(() => document.activeElement.id), 'chat-input');
  await send(a, '  <b>hallo</b> & zo  ');
  await eventually(async () => assert.equal(await bubbles(a).count(), 1));
  assert.match(await bubbles(a).first().locator('.kp-chat-meta').textContent(), SENT('Jij'));
  assert.equal(await bubbles(a).first().locator('.kp-chat-bubble').textContent(), '<b>hallo</b> & zo');
  assert.equal(await a.locator('#chat-messages b').count(), 0);

  // Bram's window is closed: the message counts as unread.
  await b.tick();
  await eventually(async () => assert.equal(await badge(b), '1'));
  assert.ok(await b.locator('#chat-pill.pulsing').isVisible());
  await send(a, 'tweede');
  await b.tick();
  await eventually(async () => assert.equal(await badge(b), '2'));

  await b.click('#chat-pill');
  assert.equal(await badge(b), '');
  assert.equal(await b.locator('#chat-pill.pulsing').count(), 0);
  const metas = await bubbles(b).locator('.kp-chat-meta').allTextContents();
  assert.equal(metas.length, 2);
  for (const m of metas) assert.match(m, SENT('Anna de Vries'));
  await send(b, 'Hoi Anna');
  await eventually(async () => assert.equal(await bubbles(b).count(), 3));
  assert.equal(await bubbles(b).last().getAttribute('class'), 'kp-chat-msg own');

  await a.tick();
  await eventually(async () => assert.equal(await bubbles(a).count(), 3));
  assert.match(await bubbles(a).last().locator('.kp-chat-meta').textContent(), SENT('Bram <i>B</i>'));
  assert.equal(await a.locator('#chat-messages i').count(), 0);
  await a.click('#chat-online');
  assert.deepEqual(await a.locator('#chat-users .kp-chat-chip').allTextContents(), ['Anna de Vries (jij)', 'Bram <i>B</i>']);
  assert.equal(await a.locator('#chat-users .kp-chat-dot.self').count(), 1);
  await screenshot(a, 'chat-open-desktop');
  await a.close();
  await b.close();
});

test('a reload replays nothing as unread; what was never shown open stays unread', async () => {
  const b = await chatPage(bram);
  await eventually(async () => assert.equal(await bubbles(b).count(), 3, 'the newest messages are shown'));
  assert.equal(await badge(b), '', 'all of them were shown with the window open before');

  const a = await chatPage(anna);
  await a.click('#chat-pill');
  await send(a, 'nieuw na het herladen');
  await b.tick();
  await eventually(async () => assert.equal(await badge(b), '1'));
  await b.reload();
  await eventually(async () => assert.equal(await bubbles(b).count(), 4));
  assert.equal(await badge(b), '1', 'still unread, and counted once');
  await a.close();
  await b.close();
});

test('a body over the JSON limit is refused and nothing is stored', async () => {
  const before = server.sql('SELECT COUNT(*) FROM chat_messages');
  const res = await anna.request.post(server.url + '/chat/send', {
    headers: { 'Content-Type': 'application/json' },
    data: JSON.stringify({ message: 'x'.repeat(1024 * 1024) }),
  });
  assert.equal(res.status(), 413);
  assert.equal(server.sql('SELECT COUNT(*) FROM chat_messages'), before);
});

// The card's markup as a page builds it, served on the server's own origin under the site's
// own Content-Security-Policy.
const CARD = `<!doctype html><html lang="nl"><head><meta charset="utf-8">
<link rel="stylesheet" href="/static/vendor/bootstrap.min.css"><link rel="stylesheet" href="/static/css/kopbalpot.css">
<link rel="stylesheet" href="/static/css/reactions.css"></head>
<body><div class="card"><div class="card-header wk">💬 Reacties per wedstrijd</div><div class="card-body">
<select id="reactions-match" class="form-select form-select-sm">
<option value="A,0">Mexico 2–1 Zuid-Afrika</option><option value="B,3" selected>Canada 0–0 Qatar</option>
<option value="C,1">Haïti 1–3 Schotland</option></select>
<div id="reactions-emojis" class="kp-rx-emojis"></div><div id="reactions-list" class="kp-rx-list"></div>
<div id="reactions-error" class="kp-rx-error" role="alert" hidden></div>
<div class="input-group"><input id="reactions-input" class="form-control" maxlength="200" placeholder="Reageer op deze wedstrijd...">
<button id="reactions-send" class="btn btn-wk">→</button></div></div></div>
<script type="application/json" id="reactions-config">{"grp": "B", "idx": "3", "my_pid": MY_PID}</script>
<script src="/static/js/reactions.js"></script></body></html>`;

async function cardPage(context, pid) {
  const policy = (await fetch(server.url + '/ping')).headers.get('content-security-policy');
  const page = await context.newPage();
  await page.clock.install({ time: new Date(2026, 5, 20, 14, 5, 0) });
  await page.route(server.url + '/test/reacties', (route) => route.fulfill({
    contentType: 'text/html; charset=utf-8',
    headers: { 'Content-Security-Policy': policy },
    body: CARD.replace('MY_PID', String(pid)),
  }));
  const loaded = page.waitForResponse((r) => r.url().includes('/reacties/B/3'));
  await page.goto(server.url + '/test/reacties');
  await loaded;
  return page;
}

const pidOf = (email) => Number(server.sql(`SELECT id FROM participants WHERE email = '${email}'`));
const emojiTexts = (page) => page.locator('#reactions-emojis button').allTextContents();

test('the reactions card toggles emoji and lists comments for the selected match', async () => {
  const a = await cardPage(anna, pidOf('anna@example.com'));
  const b = await cardPage(bram, pidOf('bram@example.com'));
  await eventually(async () => assert.deepEqual(await emojiTexts(a), ['😱 ', '👏 ', '🤦 ', '🔥 ', '😅 ']));
  assert.equal(await a.textContent('#reactions-list'), 'Nog geen reacties — wees de eerste!');

  const toggled = (page) => page.waitForResponse((r) => r.url().includes('/reacties/B/3') && r.request().method() === 'GET');
  let done = toggled(a);
  await a.click('#reactions-emojis button[data-emoji="🔥"]');
  await done;
  await eventually(async () => assert.deepEqual(await emojiTexts(a), ['😱 ', '👏 ', '🤦 ', '🔥 1', '😅 ']));
  assert.equal(await a.locator('#reactions-emojis button.mine').count(), 1);

  done = toggled(b);
  await b.click('#reactions-emojis button[data-emoji="🔥"]');
  await done;
  await eventually(async () => assert.equal(await b.textContent('#reactions-emojis button[data-emoji="🔥"]'), '🔥 2'));

  done = toggled(b);
  await b.fill('#reactions-input', '<script>alert(1)</script> wat een pot');
  await b.press('#reactions-input', 'Enter');
  await done;
  await eventually(async () => assert.equal(await b.locator('.kp-rx-comment').count(), 1));
  assert.match(await b.textContent('.kp-rx-comment .kp-rx-meta'), SENT('Jij'));
  assert.equal(await b.textContent('.kp-rx-text'), '<script>alert(1)</script> wat een pot');
  assert.equal(await b.textContent('.kp-rx-avatar'), 'B<', 'first characters of the first two words');

  // Anna's card picks the comment up at its next 8-second load.
  done = toggled(a);
  await a.clock.runFor(8000);
  await done;
  await eventually(async () => assert.match(await a.textContent('.kp-rx-meta'), SENT('Bram <i>B</i>')));
  assert.equal(await a.textContent('.kp-rx-avatar'), 'B<');
  await screenshot(a, 'reactions-card');

  // Another match: its own, empty reactions; a three-word name shows two initials.
  done = a.waitForResponse((r) => r.url().endsWith('/reacties/A/0'));
  await a.selectOption('#reactions-match', 'A,0');
  await done;
  await eventually(async () => assert.equal(await a.textContent('#reactions-list'), 'Nog geen reacties — wees de eerste!'));
  assert.deepEqual(await emojiTexts(a), ['😱 ', '👏 ', '🤦 ', '🔥 ', '😅 ']);
  done = a.waitForResponse((r) => r.url().endsWith('/reacties/A/0') && r.request().method() === 'GET');
  await a.fill('#reactions-input', 'Mooie opening');
  await a.click('#reactions-send');
  await done;
  await eventually(async () => assert.equal(await a.textContent('.kp-rx-avatar'), 'AD'));
  assert.equal(await a.textContent('.kp-rx-own'), 'Jij');
  assert.equal(server.sql("SELECT grp || match_idx || ':' || name FROM match_reactions ORDER BY id"), 'B3:Bram <i>B</i>\nA0:Anna de Vries');
  await a.close();
  await b.close();
});

const commentTexts = (page) => page.locator('#reactions-list .kp-rx-text').allTextContents();

// Same-origin POSTs from the page itself, as the widgets send them; answers the status.
async function postFromPage(page, path, body) {
  return page.evaluate(async ({ path, body }) => (await fetch(path, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
  })).status, { path, body });
}

test('a match with 230 comments shows the newest 100 and "toon eerder" brings the earlier ones', async () => {
  const bramId = pidOf('bram@example.com');
  server.sql(`INSERT INTO match_reactions (pid, name, grp, match_idx, message, created_at)
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 230)
    SELECT ${bramId}, 'Bram', 'C', 1, 'reactie ' || i, '2026-06-20T13:00:00' FROM n`);
  const a = await cardPage(anna, pidOf('anna@example.com'));
  let loaded = a.waitForResponse((r) => r.url().endsWith('/reacties/C/1'));
  await a.selectOption('#reactions-match', 'C,1');
  await loaded;
  await eventually(async () => assert.equal((await commentTexts(a)).length, 100));
  let texts = await commentTexts(a);
  assert.equal(texts[0], 'reactie 131');
  assert.equal(texts[99], 'reactie 230');
  assert.ok(await a.evaluate(() => {
    const l = document.getElementById('reactions-list');
    return l.scrollHeight - l.scrollTop - l.clientHeight <= 30;
  }), 'the newest in view');
  assert.equal(await a.locator('#reactions-list button.kp-rx-earlier').textContent(), 'toon eerder');

  // Scrolled to the top, the comment in view stays in place while earlier ones are added above it.
  const offset = () => a.evaluate(() => {
    const l = document.getElementById('reactions-list');
    const first = [...l.querySelectorAll('.kp-rx-text')].find((t) => t.textContent === 'reactie 131');
    return first.getBoundingClientRect().top - l.getBoundingClientRect().top;
  });
  await a.evaluate(() => { document.getElementById('reactions-list').scrollTop = 0; });
  const before = await offset();
  await screenshot(a, 'reactions-earlier');
  loaded = a.waitForResponse((r) => /\/reacties\/C\/1\?before=\d+$/.test(r.url()));
  await a.click('#reactions-list button.kp-rx-earlier');
  await loaded;
  await eventually(async () => assert.equal((await commentTexts(a)).length, 200));
  assert.ok(Math.abs((await offset()) - before) < 2, `moved from ${before} to ${await offset()}`);
  loaded = a.waitForResponse((r) => /\/reacties\/C\/1\?before=\d+$/.test(r.url()));
  await a.click('#reactions-list button.kp-rx-earlier');
  await loaded;
  await eventually(async () => assert.equal((await commentTexts(a)).length, 230));
  texts = await commentTexts(a);
  assert.deepEqual([texts[0], texts[229]], ['reactie 1', 'reactie 230']);
  assert.equal(await a.locator('#reactions-list button.kp-rx-earlier').count(), 0, 'nothing earlier left');

  // The 8-second reload adds a new comment and keeps the earlier ones shown.
  server.sql(`INSERT INTO match_reactions (pid, name, grp, match_idx, message, created_at)
    VALUES (${bramId}, 'Bram', 'C', 1, 'de nieuwste', '2026-06-20T14:06:00')`);
  loaded = a.waitForResponse((r) => r.url().endsWith('/reacties/C/1'));
  await a.clock.runFor(8000);
  await loaded;
  await eventually(async () => assert.equal((await commentTexts(a)).length, 231));
  assert.equal((await commentTexts(a))[230], 'de nieuwste');
  await a.close();
});

test('a refused comment or chat message shows why and gives the text back', async () => {
  allowBrowserErrors(/status of 429 \(Too Many Requests\)/);
  const a = await cardPage(anna, pidOf('anna@example.com'));
  // Twenty comments on one match within the hour are the most; the card is told about the next.
  for (let i = 0; i < 20; i++) assert.equal(await postFromPage(a, '/reacties/B/3/bericht', { message: `r${i}` }), 200);
  const answered = a.waitForResponse((r) => r.url().endsWith('/reacties/B/3/bericht'));
  await a.fill('#reactions-input', 'nog eentje');
  await a.press('#reactions-input', 'Enter');
  assert.equal((await answered).status(), 429);
  await eventually(async () => assert.equal(await a.textContent('#reactions-error'),
    'Je hebt het maximum aantal reacties op deze wedstrijd voor dit uur bereikt.'));
  assert.ok(await a.locator('#reactions-error').isVisible());
  assert.equal(await a.inputValue('#reactions-input'), 'nog eentje');
  await a.selectOption('#reactions-match', 'A,0');
  assert.ok(await a.locator('#reactions-error').isHidden(), 'another match starts without the notice');
  await a.close();

  // The chat: five messages in ten seconds at most.
  const c = await chatPage(anna);
  await c.click('#chat-pill');
  let status = 200;
  for (let i = 0; i < 6 && status === 200; i++) status = await postFromPage(c, '/chat/send', { message: `snel ${i}` });
  assert.equal(status, 429);
  const sent = c.waitForResponse((r) => r.url().endsWith('/chat/send'));
  await c.fill('#chat-input', 'en nog een');
  await c.press('#chat-input', 'Enter');
  assert.equal((await sent).status(), 429);
  await eventually(async () => assert.equal(await c.textContent('#chat-error'), 'Je stuurt te snel berichten. Wacht even.'));
  assert.equal(await c.inputValue('#chat-input'), 'en nog een');
  await screenshot(c, 'chat-too-fast');
  await c.close();
});
