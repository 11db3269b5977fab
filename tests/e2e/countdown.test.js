// The countdown in the page frame counts to the moment the server names, so browsers in other
// time zones than the server's show the same figures.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startServer, launchBrowser } = require('./harness');

let server;
let browser;

before(async () => {
  // The first kick-off, 11 June 21:00 in Amsterdam, is 19:00 UTC.
  server = await startServer({ now: '2026-06-01T12:00:00', env: { TZ: 'Europe/Amsterdam' } });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

test('browsers in every time zone count down to the same moment', async () => {
  const moment = new Date(Date.UTC(2026, 5, 10, 16, 15, 30));  // 1 d 2 h 44 min 30 s before it
  for (const timezoneId of ['Europe/Amsterdam', 'America/Los_Angeles', 'Asia/Tokyo']) {
    const context = await browser.newContext({ timezoneId });
    const page = await context.newPage();
    await page.clock.setFixedTime(moment);
    await page.goto(server.url + '/inloggen');
    const figures = await Promise.all(['#cd-d', '#cd-h', '#cd-m', '#cd-s'].map((id) => page.textContent(id)));
    assert.deepEqual(figures, ['1', '02', '44', '30'], timezoneId);
    await context.close();
  }
});
