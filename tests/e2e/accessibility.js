// axe-core in the page under test: the rule violations of the page as it stands, as readable lines.
'use strict';
const fs = require('node:fs');

const AXE = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

// Each violation as "rule: message — selector, selector" (empty when the page passes); `context`
// is axe's, e.g. { exclude: [['.kp-nav']] } to leave out what another test covers.
async function axeViolations(page, context = {}) {
  // Evaluated by the driver, so the page's Content-Security-Policy does not block it.
  if (!(await page.evaluate(() => typeof window.axe !== 'undefined'))) await page.evaluate(AXE);
  const violations = await page.evaluate(
    async (ctx) => (await window.axe.run(Object.keys(ctx).length ? ctx : document, { resultTypes: ['violations'] })).violations, context);
  return violations.map((v) => `${v.id}: ${v.help} — ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
}

module.exports = { axeViolations };
