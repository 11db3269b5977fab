// Starts the real SMTP server of the tests (smtp.py, aiosmtpd) for a browser test, with a test
// certificate authority made by openssl when the mode encrypts.
'use strict';
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

function makeTestCa(dir) {
  const run = (...args) => execFileSync('openssl', args, { cwd: dir, stdio: 'ignore' });
  run('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=Kopbalpot-Test-CA', '-keyout', 'ca.key', '-out', 'ca.pem');
  run('req', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=127.0.0.1', '-keyout', 'srv.key', '-out', 'srv.csr');
  fs.writeFileSync(path.join(dir, 'ext.cnf'), 'subjectAltName=IP:127.0.0.1,DNS:localhost\n');
  run('x509', '-req', '-in', 'srv.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial', '-days', '2', '-extfile', 'ext.cnf', '-out', 'srv.pem');
  return { ca: path.join(dir, 'ca.pem'), cert: path.join(dir, 'srv.pem'), key: path.join(dir, 'srv.key') };
}

// mode: 'plain' | 'starttls' | 'tls'; login: 'user:password' to require AUTH.
async function startFakeSmtp({ mode = 'plain', login } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kp-smtp-'));
  const out = path.join(dir, 'mails.jsonl');
  const args = [path.join(__dirname, 'smtp.py'), '--out', out, '--mode', mode];
  let ca;
  if (mode !== 'plain') {
    const files = makeTestCa(dir);
    ca = files.ca;
    args.push('--cert', files.cert, '--key', files.key);
  }
  if (login) args.push('--login', login);
  const child = spawn('/usr/bin/python3', args, { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    let text = '';
    child.stdout.on('data', (d) => {
      text += d;
      const m = /PORT (\d+)/.exec(text);
      if (m) resolve(Number(m[1]));
    });
    child.once('exit', (code) => reject(new Error(`the SMTP server exited with ${code}`)));
  });
  return {
    port,
    ca,
    mails: () => (fs.existsSync(out) ? fs.readFileSync(out, 'utf8').trim().split('\n').filter(Boolean).map(JSON.parse) : []),
    async stop() {
      if (child.exitCode === null) {
        child.kill('SIGTERM');
        await new Promise((r) => child.once('exit', r));
      }
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

module.exports = { startFakeSmtp };
