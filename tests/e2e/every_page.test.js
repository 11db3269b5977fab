// Every page of the site loads in a real browser under the Content-Security-Policy without a
// blocked script or style and without a script error (the harness fails a test on either),
// also the pages that have no browser test of their own.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startServer, launchBrowser, registerApproved, signIn, signInAdmin } = require('./harness');
const { fillPool } = require('./fixtures/pool');

let server, browser, own;

before(async () => {
  server = await startServer({ now: '2026-06-20T12:00:00' });
  fillPool(server, { participants: 5, until: '2026-06-20T12:00' });
  browser = await launchBrowser();
  const page = await browser.newPage();
  own = await registerApproved(page, server, { name: 'Zelf Getest', email: 'zelf@example.com' });
  await page.close();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

const PUBLIC = ['/', '/groepstanden', '/poulestanden', '/stand', '/kansen', '/reglement', '/groepen', '/schema', '/tv',
  '/voorspellingen/overzicht', '/correcties'];
const SIGNED_IN = ['/voorspellingen', '/voorspellingen/wedstrijden', '/voorspellingen/knockout', '/dashboard',
  '/dashboard/kampioen', '/dashboard/consensus', '/dashboard/h2h', '/dashboard/badges', '/dashboard/rangwisseling'];
const ADMIN = ['/admin', '/admin/deelnemers', '/admin/groepen', '/admin/knockout', '/admin/herinnering',
  '/admin/logboek', '/admin/uitnodiging'];

async function visitAll(page, paths) {
  for (const path of paths) {
    const res = await page.goto(server.url + path, { waitUntil: 'load' });
    assert.ok(res.ok(), `${path}: ${res.status()}`);
    assert.equal(new URL(page.url()).pathname, path, `${path} sent the browser elsewhere`);
  }
}

test('a visitor sees the public pages and the sign-in forms without browser errors', async () => {
  const page = await (await browser.newContext()).newPage();
  await visitAll(page, [...PUBLIC, `/deelnemer/${own}`, '/registreren', '/inloggen', '/admin/login']);
});

test('a participant and the administrator see all their pages without browser errors', async () => {
  const page = await (await browser.newContext()).newPage();
  await signIn(page, server, 'zelf@example.com');
  await visitAll(page, [...PUBLIC, `/deelnemer/${own}`, ...SIGNED_IN]);
  await signInAdmin(page, server);
  await visitAll(page, ADMIN);
});
