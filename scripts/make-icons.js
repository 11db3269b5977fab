// Draws the app icons of the web app manifest into static/icons/ with Debian's chromium. Run once
// after a change of the design (node scripts/make-icons.js); the PNG files are committed.
'use strict';
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { chromium } = require('playwright-core');

const OUT = path.join(__dirname, '..', 'static', 'icons');
const GREEN = '#1a6b3c';
const GOLD = '#c8a217';

// A ball on the pool's green with a gold ring. A maskable icon keeps everything inside the
// centre circle of 80 % that every launcher shape leaves visible.
function svg(size, maskable) {
  const ring = maskable ? 0.34 : 0.42;
  const ball = maskable ? 0.26 : 0.31;
  const r = maskable ? 0 : size * 0.18;
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${size}" height="${size}" viewBox="0 0 ${size} ${size}">
    <rect width="${size}" height="${size}" rx="${r}" fill="${GREEN}"/>
    <circle cx="${size / 2}" cy="${size / 2}" r="${size * ring}" fill="none" stroke="${GOLD}" stroke-width="${size * 0.035}"/>
    <text x="50%" y="50%" font-size="${size * ball * 2}" text-anchor="middle" dominant-baseline="central"
          font-family="Noto Color Emoji">⚽</text>
  </svg>`;
}

const ICONS = [
  { file: 'icon-192.png', size: 192, maskable: false },
  { file: 'icon-512.png', size: 512, maskable: false },
  { file: 'icon-maskable-512.png', size: 512, maskable: true },
  { file: 'apple-touch-icon.png', size: 180, maskable: true },
];

(async () => {
  const executablePath = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
  const args = process.getuid?.() === 0 ? ['--no-sandbox'] : [];
  const browser = await chromium.launch({ executablePath, headless: true, args });
  const page = await browser.newPage();
  for (const icon of ICONS) {
    await page.setViewportSize({ width: icon.size, height: icon.size });
    await page.setContent(`<html><body style="margin:0;background:transparent">${svg(icon.size, icon.maskable)}</body></html>`);
    await page.screenshot({ path: path.join(OUT, icon.file), omitBackground: true });
  }
  await browser.close();
})();
