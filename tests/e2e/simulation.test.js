// Trying the pool out in the real browser: demo participants whose password the organiser finds
// where the flash says, simulated results on the sync page, and the standings they give.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, launchBrowser, screenshot, signIn, signInAdmin } = require('./harness');

let server;
let browser;

before(async () => {
  server = await startServer({ now: '2026-06-01T12:00:00' });  // DEMO_PASS unset: a generated one
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

// The site shows no controls for these actions; a form of its own page posts them as a browser would.
async function postForm(page, action, fields = {}) {
  await Promise.all([
    page.waitForNavigation(),
    page.evaluate(({ action, fields }) => {
      const form = document.createElement('form');
      form.method = 'post';
      form.action = action;
      for (const [name, value] of Object.entries(fields)) {
        const input = document.createElement('input');
        input.type = 'hidden';
        input.name = name;
        input.value = value;
        form.append(input);
      }
      document.body.append(form);
      form.submit();
    }, { action, fields }),
  ]);
  return (await page.textContent('.alert')).trim();
}

test('demo participants, a simulated tournament and its standings', async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  await signInAdmin(page, server);

  const file = path.join(server.dir, 'Kopbalpot', 'demo_password');
  const created = await postForm(page, '/admin/demo');
  assert.equal(created, `✅ 5 nieuwe demo-deelnemers aangemaakt. Inloggen: wachtwoord = ${file}`);
  assert.equal(await page.textContent('.alert code'), file);
  assert.equal(fs.statSync(file).mode & 0o777, 0o600);
  const password = fs.readFileSync(file, 'utf8').trim();
  assert.ok(password.length >= 12);
  assert.ok(!(await page.content()).includes(password));
  await screenshot(page, 'demo_created_1280');

  await page.goto(server.url + '/admin/sync');
  assert.match(await postForm(page, '/admin/sync', { action: 'sim_day' }),
    /^✅ Gesimuleerd: 1 wedstrijden op 11 Jun 2026\. Standen en punten bijgewerkt\./);
  assert.match(await page.textContent('body'), /Simulatie: 1 wedstrijden op 11 Jun gesimuleerd\./);
  // The day simulated a moment ago stays as it was.
  assert.equal(await postForm(page, '/admin/sync', { action: 'sim_all_groups' }),
    '✅ Volledige groepsfase gesimuleerd: 71 wedstrijden. Standen bijgewerkt. 1 al ingevoerde uitslag bleef staan.');
  const ko = await postForm(page, '/admin/sync', { action: 'sim_ko' });
  const champion = server.sql('SELECT winner FROM ko_results WHERE match_id = 103');
  assert.equal(ko, `✅ KO-fase gesimuleerd: 31 wedstrijden. Gesimuleerde kampioen: 🏆 ${champion}`);
  await screenshot(page, 'sim_ko_1280');

  // A demo participant signs in with the generated password and sees the pool ranked.
  const demo = await (await browser.newContext({ viewport: { width: 390, height: 844 } })).newPage();
  await signIn(demo, server, 'sanne.devries@example.com', password);
  await demo.goto(server.url + '/poulestanden');
  const rows = await demo.locator('table tbody tr').count();
  assert.ok(rows >= 5, `${rows} rows`);
  for (const name of ['Sanne de Vries', 'Daan Jansen', 'Fleur Bakker', 'Bram Visser', 'Lotte van Dijk'])
    assert.match(await demo.textContent('main'), new RegExp(name));
  await screenshot(demo, 'poulestanden_demo_390');

  const mobile = await (await browser.newContext({ viewport: { width: 390, height: 844 } })).newPage();
  await signInAdmin(mobile, server);
  await postForm(mobile, '/admin/demo');
  await screenshot(mobile, 'demo_refreshed_390', { fullPage: false });
  assert.equal(await postForm(mobile, '/admin/demo/verwijder'), '5 demo-deelnemers verwijderd.');
  assert.equal(server.sql('SELECT COUNT(*) FROM participants'), '0');
});
