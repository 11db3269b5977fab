// kopbalpot.exe --no-ui under Wine, from a copy of the portable folder in a folder with a
// non-ASCII name, walked over HTTP from Linux the way an organiser and a participant use it; then
// started again with a certificate and walked over HTTPS.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { SKIP, PORTABLE, ADMIN_PASS, requireFile, newPrefix, startProgram, freePort, certificate } = require('./wine');
const { Visitor } = require('./client');

const GROUPS = 'ABCDEFGHIJKL';
const ANNA = { name: 'Anna de Vries', email: 'anna@example.com', password: 'geheim-anna-1' };
let prefix, exe;

before(async () => {
  if (SKIP) return;
  requireFile(path.join(PORTABLE, 'kopbalpot.exe'));
  prefix = await newPrefix('server');
  // The program finds its templates and static files beside itself, wherever that is.
  const folder = path.join(prefix.driveC, 'Poule van José', 'kopbalpot');
  fs.cpSync(PORTABLE, folder, { recursive: true });
  exe = 'C:\\Poule van José\\kopbalpot\\kopbalpot.exe';
});

after(async () => {
  if (prefix) await prefix.close();
});

async function register(base, who) {
  const res = await new Visitor(base).post('/registreren', { name: who.name, email: who.email, password: who.password, password2: who.password });
  assert.equal(res.status, 200, res.body.slice(0, 500));
  assert.match(res.body, /Je aanmelding is ontvangen/);
}

async function signInAdmin(base, options) {
  const admin = new Visitor(base, options);
  const res = await admin.post('/admin/login', { pass: ADMIN_PASS });
  assert.equal(res.status, 302, res.body.slice(0, 500));
  return admin;
}

async function signIn(base, who, options) {
  const visitor = new Visitor(base, options);
  const res = await visitor.post('/inloggen', { email: who.email, password: who.password });
  assert.equal(res.status, 302, res.body.slice(0, 500));
  assert.equal(res.headers.location, '/voorspellingen');
  return visitor;
}

// The administrator's list of participants, as HTML.
async function participants(admin) {
  const res = await admin.get('/admin/deelnemers');
  assert.equal(res.status, 200);
  return res.body;
}

test('the program serves a whole pool under Wine: sign-up, approval, predictions, standings, backup and restore', { skip: SKIP }, async () => {
  const port = await freePort();
  const server = await startProgram(prefix, exe, { port });
  try {
    const base = server.base;
    // Packaged mode keeps the pool in C:\ProgramData\Kopbalpot.
    assert.ok(fs.existsSync(path.join(prefix.machineDir, 'kopbalpot.db')), 'kopbalpot.db is in C:\\ProgramData\\Kopbalpot');

    await register(base, ANNA);
    const early = new Visitor(base);
    assert.equal((await early.post('/inloggen', { email: ANNA.email, password: ANNA.password })).status, 302);
    assert.match((await early.get('/inloggen')).body, /wacht nog op goedkeuring/);

    const admin = await signInAdmin(base);
    const list = await participants(admin);
    const id = (list.match(/\/admin\/deelnemer\/(\d+)\/goedkeuren/) || [])[1];
    assert.ok(id, 'the new participant waits for approval');
    assert.equal((await admin.post(`/admin/deelnemer/${id}/goedkeuren`, {})).status, 302);

    const anna = await signIn(base, ANNA);
    const entry = await anna.get('/voorspellingen/wedstrijden');
    assert.equal(entry.status, 200);
    const config = entry.body.match(/id="group-entry-config">([^<]*)<\/script>/);
    assert.ok(config, 'the group cards carry their data block');
    const version = JSON.parse(config[1]).version;
    const scores = {};
    for (const g of GROUPS) for (let i = 0; i < 6; i++) scores[`${g}_${i}`] = { h: (i + 1) % 4, a: i % 3 };
    const saved = await anna.postJson('/voorspellingen/wedstrijden', { scores }, version ? { 'X-Entry-Version': version } : {});
    assert.equal(saved.status, 200, saved.body);
    assert.equal(JSON.parse(saved.body).ok, true, saved.body);
    assert.match((await anna.get('/voorspellingen')).body, /72\/72 wedstrijden/);

    const standings = await anna.get('/poulestanden');
    assert.equal(standings.status, 200);
    assert.match(standings.body, /Anna de Vries/);

    const backup = await admin.get('/admin/export/json');
    assert.equal(backup.status, 200);
    assert.match(backup.headers['content-disposition'] || '', /attachment; filename=kopbalpot_backup_\d{8}_\d{4}\.json/);
    assert.match(backup.body, /anna@example\.com/);

    // A participant who signs up after the backup is gone once it is restored; Anna is back as she was.
    await register(base, { name: 'Bram Later', email: 'bram@example.com', password: 'geheim-bram-1' });
    assert.match(await participants(admin), /Bram Later/);
    const restored = await admin.upload('/admin/import/json', 'bestand', 'kopbalpot_backup.json', backup.bytes);
    assert.equal(restored.status, 302, restored.body.slice(0, 500));
    const after = await participants(await signInAdmin(base));
    assert.match(after, /Anna de Vries/);
    assert.doesNotMatch(after, /Bram Later/);
    assert.match((await (await signIn(base, ANNA)).get('/voorspellingen')).body, /72\/72 wedstrijden/);
  } finally {
    await server.stop();
  }
});

// Anna of the test above signs in again.
test('with a certificate the program speaks HTTPS under Wine and keeps the pool of the last start', { skip: SKIP }, async () => {
  const folder = path.join(prefix.driveC, 'certificaat');
  fs.mkdirSync(folder, { recursive: true });
  const { pem } = certificate(folder);
  const port = await freePort();
  const server = await startProgram(prefix, exe, {
    port,
    tls: pem,
    env: { KOPBALPOT_TLS_CERT: 'C:\\certificaat\\cert.pem', KOPBALPOT_TLS_KEY: 'C:\\certificaat\\key.pem' },
  });
  try {
    // Verified against the test's own certificate: the program presents the one it was given.
    const anna = new Visitor(server.base, { ca: pem });
    const res = await anna.post('/inloggen', { email: ANNA.email, password: ANNA.password });
    assert.equal(res.status, 302, res.body.slice(0, 500));
    assert.match([].concat(res.headers['set-cookie']).join('\n'), /kopbalpot_session=[^;]+;.*Secure/i);
    assert.match((await anna.get('/voorspellingen')).body, /72\/72 wedstrijden/);
  } finally {
    await server.stop();
  }
});
