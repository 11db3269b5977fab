// The single-instance guard under Wine: with one copy running, a second start opens the browser at
// the first copy's address (the port of port.cfg) and ends, whatever PORT says.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { SKIP, PORTABLE, requireFile, newPrefix, startProgram, freePort, listening, until, sleep } = require('./wine');

let prefix, exe;

before(async () => {
  if (SKIP) return;
  exe = requireFile(path.join(PORTABLE, 'kopbalpot.exe'));
  prefix = await newPrefix('single');
});

after(async () => {
  if (prefix) await prefix.close();
});

test('a second copy opens the browser at the port of port.cfg, binds nothing and ends with status 0', { skip: SKIP }, async () => {
  const cfgPort = await freePort();
  fs.mkdirSync(prefix.machineDir, { recursive: true });
  fs.writeFileSync(path.join(prefix.machineDir, 'port.cfg'), `${cfgPort}\r\n`);
  // The first copy takes its port from port.cfg as well.
  const first = await startProgram(prefix, exe, { port: cfgPort, portFile: true });
  try {
    const otherPort = await freePort();
    const started = Date.now();
    // Started as a double-click starts it, without --no-ui.
    const second = prefix.wine([exe], { PORT: String(otherPort), HOST: '127.0.0.1' });
    // Watched while it runs: the second copy never listens on its PORT.
    let bound = false;
    let done = false;
    const watch = (async () => {
      while (!done) {
        if (await listening(otherPort)) bound = true;
        await sleep(50);
      }
    })();
    const result = await Promise.race([second, sleep(10000).then(() => null)]);
    done = true;
    await watch;
    assert.ok(result, `the second copy ended within 10 s (${Date.now() - started} ms)`);
    assert.equal(result.code, 0, result.output);
    assert.equal(bound, false, `the second copy listened on PORT ${otherPort}`);
    assert.equal(await listening(otherPort), false);

    const opened = await until('the stand-in browser', () => prefix.opened().length > 0 && prefix.opened());
    assert.deepEqual(opened, [`http://localhost:${cfgPort}/`]);
    // The first copy goes on serving.
    assert.equal(await listening(cfgPort), true);
  } finally {
    await first.stop();
  }
});
