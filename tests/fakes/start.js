// Starts the loopback fake of both result services (feeds.py) for a browser test.
'use strict';
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

async function startFakeFeeds(scenario) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kp-feeds-'));
  const scenarioFile = path.join(dir, 'scenario.json');
  const logFile = path.join(dir, 'requests.log');
  fs.writeFileSync(scenarioFile, JSON.stringify(scenario));
  const child = spawn('/usr/bin/python3', [path.join(__dirname, 'feeds.py'), '--scenario', scenarioFile, '--log', logFile],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = /PORT (\d+)/.exec(out);
      if (m) resolve(Number(m[1]));
    });
    child.once('exit', (code) => reject(new Error(`the fake services exited with ${code}`)));
  });
  return {
    url: `http://127.0.0.1:${port}`,
    requests: () => (fs.existsSync(logFile) ? fs.readFileSync(logFile, 'utf8').trim().split('\n').filter(Boolean).map(JSON.parse) : []),
    async stop() {
      if (child.exitCode === null) {
        child.kill('SIGTERM');
        await new Promise((r) => child.once('exit', r));
      }
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

module.exports = { startFakeFeeds };
