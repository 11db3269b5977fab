// The reminders page in the real browser against a real SMTP server (STARTTLS with login, the
// test CA trusted through KOPBALPOT_SMTP_CA_FILE): settings, a test mail, a sending by hand that the
// page waits for, and a planned reminder sent by the scheduler.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startServer, launchBrowser, screenshot, signInAdmin } = require('./harness');
const { startFakeSmtp } = require('../fakes/start_smtp');

let smtp;
let server;
let browser;

before(async () => {
  smtp = await startFakeSmtp({ mode: 'starttls', login: 'pool:App-Wachtwoord 1' });
  server = await startServer({ now: '2026-06-10T18:05:00', env: { KOPBALPOT_SMTP_CA_FILE: smtp.ca } });
  server.sql(`INSERT INTO participants (name, email, password_hash, approved) VALUES
    ('Anna <b>de Vries</b>', 'anna@voorbeeld.nl', 'x', 1), ('Bert', 'bert@voorbeeld.nl', 'x', 1),
    ('Wachtend', 'wacht@voorbeeld.nl', 'x', 0)`);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
  await smtp?.stop();
});

async function submit(page, selector) {
  await Promise.all([page.waitForNavigation(), page.click(selector)]);
}

// The outcome alert once a sending on the server is done (the page reloads itself).
async function outcome(page) {
  await page.waitForSelector('[data-outcome]', { timeout: 20000 });
  return (await page.textContent('[data-outcome]')).trim();
}

test('settings, a test mail and a sending by hand', async () => {
  const page = await (await browser.newContext({ viewport: { width: 1280, height: 1000 } })).newPage();
  await signInAdmin(page, server);
  await page.goto(server.url + '/admin/herinnering');
  assert.match(await page.textContent('#smtp .card-header'), /❌/);
  assert.ok(await page.isDisabled('#send-now'));
  assert.equal(await page.getAttribute('#smtp_pass', 'placeholder'), 'nog niet ingesteld');
  assert.match(await page.textContent('#incomplete'), /Onvolledige deelnemers \(2\)/);
  assert.ok((await page.content()).includes('Anna &lt;b&gt;de Vries&lt;/b&gt;'));

  await page.fill('#smtp_host', '127.0.0.1');
  await page.fill('#smtp_port', String(smtp.port));
  await page.fill('#smtp_user', 'pool');
  await page.fill('#smtp_pass', 'App-Wachtwoord 1');
  await page.fill('#smtp_from', 'pool@kopbalpot.test');
  await page.selectOption('#smtp_tls', '1');
  await page.fill('#site_url', 'http://pool.lan:5000');
  await submit(page, 'text=💾 Opslaan');
  assert.equal(await outcome(page), 'SMTP-instellingen opgeslagen.');
  assert.match(await page.textContent('#smtp .card-header'), /✅/);
  assert.equal(await page.getAttribute('#smtp_pass', 'placeholder'), '••••••••');
  assert.equal(await page.inputValue('#smtp_pass'), '');
  assert.ok(!(await page.content()).includes('App-Wachtwoord'));

  await page.fill('#test_to', 'beheer@voorbeeld.nl');
  await submit(page, 'text=✉️ Stuur testmail');
  assert.equal(await outcome(page), 'Test-mail verstuurd naar beheer@voorbeeld.nl.');
  const test = smtp.mails().at(-1);
  assert.deepEqual(test.rcpt_tos, ['beheer@voorbeeld.nl']);
  assert.ok(test.tls && test.authenticated);

  // Only Bert: the header box clears every row, then one is ticked again.
  await page.uncheck('#select-all');
  assert.equal(await page.locator('.kp-pid:checked').count(), 0);
  await page.check('tr:has-text("Bert") .kp-pid');
  let asked = '';
  page.once('dialog', (d) => { asked = d.message(); d.accept(); });
  await submit(page, '#send-now');
  assert.equal(asked, 'Herinneringen sturen naar geselecteerde deelnemers?');
  assert.equal(await outcome(page), '1 herinneringen verstuurd.');
  const sent = smtp.mails().at(-1);
  assert.deepEqual(sent.rcpt_tos, ['bert@voorbeeld.nl']);
  assert.match(sent.parts[0].text, /href="http:\/\/pool\.lan:5000\/voorspellingen"/);

  // Declining the question sends nothing: the form is not even posted (a post would be under
  // way before the click returns, as the click waits for the navigation it starts).
  const before = smtp.mails().length;
  const posted = [];
  const onRequest = (r) => { if (r.method() === 'POST') posted.push(r.url()); };
  page.on('request', onRequest);
  page.once('dialog', (d) => d.dismiss());
  await page.click('#send-now');
  page.off('request', onRequest);
  assert.deepEqual(posted, []);
  assert.equal(smtp.mails().length, before);
  await screenshot(page, 'admin_herinnering_1280');
  // The mail client's conversation (the login included) never reaches the server's output.
  assert.ok(!/AUTH|App-Wachtwoord|STARTTLS/.test(server.output()), server.output());
});

test('a planned reminder is sent by the scheduler and logged', async () => {
  const page = await (await browser.newContext({ viewport: { width: 390, height: 844 } })).newPage();
  await signInAdmin(page, server);
  await page.goto(server.url + '/admin/herinnering');
  const before = smtp.mails().length;

  await page.click('#add-moment');
  await page.fill('.kp-moment:nth-child(1) input', '2026-06-10T18:00');
  await page.click('#add-moment');
  await page.fill('.kp-moment:nth-child(2) input', '2026-06-12T09:00');
  await page.click('#add-moment');
  await page.click('.kp-moment:nth-child(3) .kp-remove');
  assert.equal(await page.locator('.kp-moment').count(), 2);
  await page.check('#schedule_enabled');
  await submit(page, 'text=💾 Planning opslaan');

  // Saving asks the scheduler for a check at once; the page waits for it and shows the log. The
  // server's clock runs from 18:05 on, so on a slow machine the sending may be a few minutes later.
  const log = page.locator('#sent-log');
  const sent = log.getByText(/✓ verstuurd 2026-06-10T18:(0[5-9]|1\d) \(2 mails\)/);
  await assert.doesNotReject(sent.waitFor({ timeout: 20000 }));
  assert.match(await log.textContent(), /2026-06-12 09:00\s*gepland/);
  const planned = smtp.mails().slice(before).map((m) => m.rcpt_tos[0]).sort();
  assert.deepEqual(planned, ['anna@voorbeeld.nl', 'bert@voorbeeld.nl']);
  assert.ok(smtp.mails().slice(before).every((m) => m.subject === '⚽ Herinnering: vul je Kopbalpot in!'));
  assert.ok(await page.isChecked('#schedule_enabled'));
  await screenshot(page, 'admin_herinnering_390');

  await submit(page, 'text=🗑 Log wissen');
  assert.equal(await outcome(page), 'Verzendlog gewist.');
  assert.match(await log.textContent(), /2026-06-10 18:00\s*gepland/);
});
