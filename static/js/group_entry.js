// Group cards: live group tables drawn from the score boxes, the "✎" correction of a locked
// row, and saving every filled match as JSON. Data: #standings-data and #group-entry-config.
'use strict';

// Names in character-code order, as the server ranks them: by code point (the order of their
// UTF-8 bytes), never by the browser's language.
function byCharCode(x, y) {
  const a = [...x], b = [...y];
  for (let i = 0; i < a.length && i < b.length; i++) {
    if (a[i] !== b[i]) return a[i].codePointAt(0) - b[i].codePointAt(0);
  }
  return a.length - b.length;
}

// The table of one group, ranked by the server's rule: points, goal difference, goals for, name.
// `scores[idx]` is [home, away] or absent; a match with an empty or negative side does not count.
function computeTable(teams, matches, scores) {
  const rows = teams.map((team) => ({ team, sp: 0, w: 0, g: 0, v: 0, gf: 0, ga: 0, pts: 0 }));
  const byName = new Map(rows.map((r) => [r.team, r]));
  matches.forEach(([home, away], idx) => {
    const s = scores[idx];
    if (!s || s[0] == null || s[1] == null || s[0] < 0 || s[1] < 0) return;
    const [h, a] = s;
    const th = byName.get(home), ta = byName.get(away);
    th.sp += 1; ta.sp += 1;
    th.gf += h; th.ga += a; ta.gf += a; ta.ga += h;
    if (h > a) { th.w += 1; th.pts += 3; ta.v += 1; }
    else if (a > h) { ta.w += 1; ta.pts += 3; th.v += 1; }
    else { th.g += 1; ta.g += 1; th.pts += 1; ta.pts += 1; }
  });
  rows.sort((x, y) => y.pts - x.pts || (y.gf - y.ga) - (x.gf - x.ga) || y.gf - x.gf || byCharCode(x.team, y.team));
  return rows;
}

// A box's value as a whole number; null when empty or unreadable.
function boxValue(text) {
  const t = String(text).trim();
  if (t === '') return null;
  const n = Number(t);
  return Number.isFinite(n) ? Math.trunc(n) : null;
}

(() => {
  const data = JSON.parse(document.getElementById('standings-data').textContent);
  const config = JSON.parse(document.getElementById('group-entry-config').textContent);
  const placeholders = {};

  const el = (tag, cls, text) => {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text != null) e.textContent = text;
    return e;
  };

  // key -> {h, a} from the boxes, visible or hidden, of one card or of the whole page.
  function collect(scope) {
    const out = {};
    scope.querySelectorAll('.score-val').forEach((box) => {
      const v = boxValue(box.value);
      if (v == null) return;
      (out[box.dataset.key] ||= {})[box.dataset.side] = v;
    });
    for (const key of Object.keys(out)) if (out[key].h == null || out[key].a == null) delete out[key];
    return out;
  }

  function drawGroup(grp) {
    const area = document.getElementById('standing_' + grp);
    const scores = {};
    for (const [key, s] of Object.entries(collect(document.getElementById('grp_' + grp)))) {
      scores[Number(key.split('_')[1])] = [s.h, s.a];
    }
    const table = computeTable(data.groups[grp], data.matches[grp], scores);
    // Until a match counts, the card keeps its invitation to fill in.
    if (!table.some((r) => r.sp > 0)) { area.replaceChildren(placeholders[grp].cloneNode(true)); return; }
    area.replaceChildren(...table.map((r, i) => {
      const row = el('div', 'standing-row' + (i === 1 ? ' qualify' : ''));
      const gd = r.gf - r.ga;
      row.append(el('span', 'pos-badge p' + (i + 1), String(i + 1)), el('span', 'flex-grow-1', r.team),
        el('span', 'stat', r.sp + ' sp'), el('span', 'stat pts-stat', r.pts + ' p'),
        el('span', 'stat', (gd >= 0 ? '+' : '') + gd), el('span', 'stat', r.gf + ' vg'));
      return row;
    }));
  }

  function scoreBox(key, side, value, label) {
    const box = kpEntry.numberBox('score-input score-val corrected');
    box.value = value;
    box.dataset.key = key;
    box.dataset.side = side;
    box.setAttribute('aria-label', label);
    return box;
  }

  // Turns a locked row into two boxes holding its saved values, after a confirmation (asked
  // before, when typed work comes back).
  function correct(row, ask = true) {
    const { key, home, away } = row.dataset;
    const h = row.querySelector('.score-val[data-side=h]').value;
    const a = row.querySelector('.score-val[data-side=a]').value;
    const question = 'Wil je de uitslag van ' + home + ' ' + h + '–' + a + ' ' + away + ' corrigeren?\n\n' +
      'Let op: dit wijzigt een al ingevoerd resultaat en herberekent alle punten.';
    if (ask && !window.confirm(question)) return;
    row.querySelectorAll('.lock-badge, .fix-btn, .score-val').forEach((n) => n.remove());
    row.classList.remove('locked-row');
    const awayName = row.querySelector('.team-away');
    awayName.before(scoreBox(key, 'h', h, home), el('span', 'sep', '—'), scoreBox(key, 'a', a, away));
    awayName.after(el('small', 'corrected-note', 'gewijzigd'));
    drawGroup(row.dataset.grp);
  }

  function message(cls, ...content) {
    const msg = document.getElementById('saveMsg');
    msg.className = 'save-msg fw-semibold ' + cls;
    msg.replaceChildren(...content);
  }

  // Every box's text by "key:side": what leaving the page would lose.
  const typed = () => Object.fromEntries([...document.querySelectorAll('.score-val')]
    .map((b) => [b.dataset.key + ':' + b.dataset.side, b.value]));
  // Typed work that comes back: boxes get their text, a locked row that it changes opens first.
  function restore(work) {
    for (const [name, value] of Object.entries(work)) {
      const [key, side] = name.split(':');
      const find = () => [...document.querySelectorAll('.score-val')]
        .find((b) => b.dataset.key === key && b.dataset.side === side);
      let box = find();
      if (!box || typeof value !== 'string' || box.value === value) continue;
      const row = box.closest('.match-row');
      if (row.classList.contains('locked-row')) {
        correct(row, false);
        box = find();
      }
      box.value = value;
    }
  }

  let version = config.version;
  async function saveAll() {
    message('', '⏳ Opslaan...');
    const scores = collect(document);
    const n = Object.keys(scores).length;
    if (!n) { message('text-orange', '⚠ Nog geen uitslagen ingevuld.'); return; }
    const sent = typed();
    const result = await kpEntry.postSave(config.savePath, { scores }, version);
    if (!result.ok) { message('', kpEntry.failure(result)); return; }
    version = result.version;
    work.saved(sent);
    message('text-success', '✅ ' + n + (n === 1 ? ' uitslag' : ' uitslagen') + ' opgeslagen — punten herberekend.');
    if (window.location.pathname.startsWith('/voorspellingen')) {
      setTimeout(() => { window.location.href = '/voorspellingen/knockout?waarschuwing=1'; }, 1500);
    }
  }
  const saveBtn = document.getElementById('saveBtn');
  if (saveBtn) saveBtn.addEventListener('click', kpEntry.oneAtATime(saveBtn, saveAll));

  document.addEventListener('input', (e) => {
    const card = e.target.closest && e.target.closest('.grp-card');
    if (card && e.target.classList.contains('score-val')) drawGroup(card.dataset.grp);
    if (e.target.classList && e.target.classList.contains('score-val')) work.changed();
  });
  document.addEventListener('click', (e) => {
    const btn = e.target.closest && e.target.closest('.fix-btn');
    if (btn) correct(btn.closest('.match-row'));
  });
  for (const grp of Object.keys(data.groups)) {
    const area = document.getElementById('standing_' + grp);
    if (!area) continue;
    placeholders[grp] = area.firstElementChild;
  }
  // A read-only page has nothing to keep.
  const work = saveBtn ? kpEntry.keepTyped(config.owner, typed, restore) : { changed() {}, saved() {} };
  for (const grp of Object.keys(placeholders)) drawGroup(grp);
  if (work.restored) message('text-orange', kpEntry.RESTORED);
})();
