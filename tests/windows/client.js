// A small HTTP(S) client for the Windows tests: what a browser sends for a same-site form or save
// (Origin, the session cookie), redirects left to the test, and a certificate authority of the
// test's own for HTTPS.
'use strict';
const http = require('node:http');
const https = require('node:https');

// One request: { status, headers, body (text), bytes (Buffer) }.
function request(url, { method = 'GET', headers = {}, body = null, ca = null } = {}) {
  const u = new URL(url);
  const lib = u.protocol === 'https:' ? https : http;
  return new Promise((resolve, reject) => {
    const req = lib.request(u, { method, headers: { Connection: 'close', ...headers }, ...(ca ? { ca } : {}) }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const bytes = Buffer.concat(chunks);
        resolve({ status: res.statusCode, headers: res.headers, body: bytes.toString('utf8'), bytes });
      });
      res.on('error', reject);
    });
    req.setTimeout(60000, () => req.destroy(new Error(`no answer from ${method} ${url} within 60 s`)));
    req.on('error', reject);
    if (body) req.write(body);
    req.end();
  });
}

const get = (url, options = {}) => request(url, options);

// One visitor: keeps the cookies the site sets and sends them back.
class Visitor {
  constructor(base, { ca = null } = {}) {
    this.base = base;
    this.ca = ca;
    this.cookies = new Map();
  }

  async send(path, options = {}) {
    const cookie = [...this.cookies].map(([k, v]) => `${k}=${v}`).join('; ');
    const headers = { ...(cookie ? { Cookie: cookie } : {}), ...(options.body ? { Origin: this.base } : {}), ...options.headers };
    const res = await request(this.base + path, { ...options, headers, ca: this.ca });
    for (const line of [].concat(res.headers['set-cookie'] || [])) {
      const [pair] = line.split(';');
      const at = pair.indexOf('=');
      this.cookies.set(pair.slice(0, at).trim(), pair.slice(at + 1).trim());
    }
    return res;
  }

  get(path) {
    return this.send(path);
  }

  post(path, fields) {
    return this.send(path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: new URLSearchParams(fields).toString(),
    });
  }

  postJson(path, value, headers = {}) {
    return this.send(path, { method: 'POST', headers: { 'Content-Type': 'application/json', ...headers }, body: JSON.stringify(value) });
  }

  upload(path, field, filename, content) {
    const boundary = '----kopbalpot' + Date.now();
    const body = Buffer.concat([
      Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="${field}"; filename="${filename}"\r\n` +
        'Content-Type: application/json\r\n\r\n'),
      Buffer.from(content),
      Buffer.from(`\r\n--${boundary}--\r\n`),
    ]);
    return this.send(path, { method: 'POST', headers: { 'Content-Type': `multipart/form-data; boundary=${boundary}` }, body });
  }
}

module.exports = { request, get, Visitor };
