// The knock-out bracket: winners worked out through the whole bracket from the scores, penalty
// winners for draws, best-third choices, the consistency marks, and the checked save.
// Data: #ko-bracket-data. The model functions are pure, so node's tests load this same file.
'use strict';

const ROUND_NAMES = ['Ronde van 32', 'Ronde van 16', 'Kwartfinale', 'Halve finale', 'Finale'];
const SECTION_TITLES = ['Ronde van 32', 'Ronde van 16', 'Kwartfinale', 'Halve finale', 'Finale 🏆'];

const score = (v) => (v === null || v === undefined || v === '' ? null : Number(v));

// data: {slots: {id: {t1, t2, best3}}, saved: {id: {h, a, pen, winner}}, best3p: {id: team},
//        rounds: [[[id, src1, src2], ...], ...] after the round of 32, locked}
function createModel(data) {
  const r32 = Object.keys(data.slots).map(Number).sort((x, y) => x - y);
  const sources = {};
  for (const round of data.rounds) for (const [id, s1, s2] of round) sources[id] = [s1, s2];
  const st = {};
  for (const [id, r] of Object.entries(data.saved || {})) {
    const h = score(r.h), a = score(r.a);
    // A shoot-out belongs to level goals; a row stored otherwise would be refused when saved again.
    const pen = h !== null && a !== null && h !== a ? null : r.pen || null;
    st[id] = { h, a, pen, winner: r.winner || null };
  }
  const best3p = {};
  for (const [id, team] of Object.entries(data.best3p || {})) if (team) best3p[id] = team;
  return {
    slots: data.slots,
    sources,
    rounds: [r32, ...data.rounds.map((round) => round.map((m) => m[0]))],
    st,
    best3p,
    review: new Set(),
    locked: !!data.locked,
    // The administrator stores results as they are played: what has a winner, nothing else.
    partial: !!data.partial,
  };
}

const allIds = (m) => m.rounds.flat();
const isBest3 = (m, mid) => !!(m.slots[mid] && Array.isArray(m.slots[mid].best3));
const stateOf = (m, mid) => (m.st[mid] ||= { h: null, a: null, pen: null, winner: null });

// The two teams of a match ('' when not known yet).
function teamsOf(m, mid) {
  const slot = m.slots[mid];
  if (slot) return [slot.t1 || '', isBest3(m, mid) ? m.best3p[mid] || '' : slot.t2 || ''];
  const [s1, s2] = m.sources[mid];
  return [computedWinner(m, s1), computedWinner(m, s2)];
}

// Worked out from the current scores through the bracket, never from recorded winners. A
// recorded penalty winner counts only while that team still plays the match.
function computedWinner(m, mid) {
  const r = m.st[mid];
  if (!r || r.h === null || r.a === null) return '';
  const [t1, t2] = teamsOf(m, mid);
  if (r.h > r.a) return t1;
  if (r.a > r.h) return t2;
  return r.pen && (r.pen === t1 || r.pen === t2) ? r.pen : '';
}

function invalidChoice(m, mid) {
  if (!isBest3(m, mid)) return false;
  const list = m.slots[mid].best3, choice = m.best3p[mid];
  return list.length > 0 && !!choice && !list.includes(choice);
}

// id -> 'stale' | 'invalid' | 'review' | ''. A recorded winner is stale when the scores now give
// another winner, or when both teams are known and it is neither of them.
function marks(m) {
  const out = {};
  for (const mid of allIds(m)) {
    const r = m.st[mid];
    out[mid] = '';
    if (!r || !r.winner) continue;
    const w = computedWinner(m, mid);
    const [t1, t2] = teamsOf(m, mid);
    const stale = (w && w !== r.winner) || (t1 && t2 && r.winner !== t1 && r.winner !== t2);
    if (stale) out[mid] = 'stale';
    else if (invalidChoice(m, mid)) out[mid] = 'invalid';
    else if (m.review.has(mid)) out[mid] = 'review';
  }
  return out;
}

// The matches after `mid` on its way to the final.
function pathAfter(m, mid) {
  const out = [];
  for (let cur = mid; ;) {
    const next = Object.keys(m.sources).find((id) => m.sources[id].includes(cur));
    if (next === undefined) return out;
    cur = Number(next);
    out.push(cur);
  }
}

function setScores(m, mid, h, a) {
  const r = stateOf(m, mid);
  r.h = h;
  r.a = a;
  if (h !== null && a !== null && h !== a) r.pen = null;
  r.winner = computedWinner(m, mid) || null;
  m.review.delete(mid);
}

function setPenalty(m, mid, team) {
  if (m.locked) return;
  const r = stateOf(m, mid);
  r.pen = team;
  r.winner = computedWinner(m, mid) || null;
}

// A new choice voids the match it opens and asks to review every later winner on its path.
function setChoice(m, mid, team) {
  if (team) m.best3p[mid] = team;
  else delete m.best3p[mid];
  Object.assign(stateOf(m, mid), { h: null, a: null, pen: null, winner: null });
  for (const id of pathAfter(m, mid)) if (m.st[id] && m.st[id].winner) m.review.add(id);
}

// Candidates no other match has chosen; the match's own choice stays offered.
function availableChoices(m, mid) {
  const own = m.best3p[mid];
  const taken = new Set(Object.entries(m.best3p).filter(([id]) => Number(id) !== mid).map(([, t]) => t));
  const list = m.slots[mid].best3.filter((t) => t === own || !taken.has(t));
  if (own && !list.includes(own)) list.push(own);
  return list;
}

// "Ronde van 32 (#73, #74) — Finale (#103)", in bracket order.
function missingText(m, ids) {
  const wanted = new Set(ids.map(Number));
  return m.rounds
    .map((round, i) => [ROUND_NAMES[i], round.filter((id) => wanted.has(id))])
    .filter(([, list]) => list.length)
    .map(([name, list]) => name + ' (#' + list.join(', #') + ')')
    .join(' — ');
}

// The checks of a save, in order; `ok` carries the request body.
function validate(m) {
  for (const mid of allIds(m)) stateOf(m, mid).winner = computedWinner(m, mid) || null;
  const best3Ids = m.rounds[0].filter((mid) => isBest3(m, mid));
  const missing = best3Ids.filter((mid) => !m.best3p[mid]);
  if (missing.length && !m.partial) return { kind: 'best3-missing', ids: missing };
  const invalid = best3Ids.filter((mid) => invalidChoice(m, mid));
  if (invalid.length) {
    const teams = new Set(invalid.map((mid) => m.best3p[mid]));
    return {
      kind: 'best3-invalid',
      items: invalid.map((mid) => ({ mid, choice: m.best3p[mid], options: m.slots[mid].best3 })),
      cards: allIds(m).filter((mid) => invalid.includes(mid) || teams.has(m.st[mid].winner)),
    };
  }
  const incomplete = allIds(m).filter((mid) => !m.st[mid].winner);
  if (incomplete.length && !m.partial) return { kind: 'incomplete', ids: incomplete, text: missingText(m, incomplete) };
  const matches = {};
  for (const mid of allIds(m)) {
    const r = m.st[mid];
    if (r.winner) matches[mid] = { h: r.h, a: r.a, pen: r.pen, winner: r.winner };
  }
  return { kind: 'ok', body: { matches, best3: { ...m.best3p } } };
}

function cardLabel(mid) {
  if (mid <= 88) return 'R32 #' + mid;
  if (mid <= 96) return 'R16 #' + mid;
  if (mid <= 100) return 'KF #' + mid;
  if (mid <= 102) return 'HF #' + mid;
  return 'Finale';
}

if (typeof module !== 'undefined') {
  module.exports = {
    createModel, teamsOf, computedWinner, marks, pathAfter, setScores, setPenalty, setChoice,
    availableChoices, missingText, validate, cardLabel,
  };
}

if (typeof document !== 'undefined') {
  (() => {
    const data = JSON.parse(document.getElementById('ko-bracket-data').textContent);
    const m = createModel(data);
    const cards = {};

    const el = (tag, cls, text) => {
      const e = document.createElement(tag);
      if (cls) e.className = cls;
      if (text != null) e.textContent = text;
      return e;
    };
    const esc = (s) => String(s).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);

    function box(mid, side) {
      const b = kpEntry.numberBox('ko-' + side);
      b.disabled = m.locked;
      b.setAttribute('aria-label', (side === 'h' ? 'Thuis ' : 'Uit ') + mid);
      b.addEventListener('input', () => {
        const read = (x) => {
          const v = x.value.trim() === '' ? NaN : Math.trunc(Number(x.value));
          return Number.isFinite(v) && v >= 0 && v <= 30 ? v : null;
        };
        setScores(m, mid, read(cards[mid].h), read(cards[mid].a));
        redraw();
      });
      return b;
    }

    // The cards are made once; drawing fills them from the state, so typing keeps its focus.
    function build() {
      const root = document.getElementById('bracket');
      m.rounds.forEach((round, i) => {
        const section = el('div', 'ko-round-section');
        const grid = el('div', 'ko-round-grid');
        section.append(el('div', 'ko-round-title', SECTION_TITLES[i]), grid);
        for (const mid of round) {
          const c = { card: el('div', 'ko-score-card') };
          c.card.id = 'ko-card-' + mid;
          c.card.dataset.mid = mid;
          c.card.append(el('div', 'ko-card-num', cardLabel(mid)));
          if (isBest3(m, mid) && m.slots[mid].best3.length) {
            if (m.locked) {
              c.b3line = el('div', 'small text-muted');
              c.card.append(c.b3line);
            } else {
              c.sel = el('select', 'form-select form-select-sm mb-1 best3-select');
              c.sel.setAttribute('aria-label', 'Beste 3e voor duel ' + mid);
              c.sel.addEventListener('change', () => { setChoice(m, mid, c.sel.value); redraw(); });
              c.card.append(c.sel);
            }
          }
          const row = el('div', 'ko-score-row');
          c.n1 = el('span', 'ko-tname');
          c.n2 = el('span', 'ko-tname');
          c.h = box(mid, 'h');
          c.a = box(mid, 'a');
          row.append(c.n1, c.h, el('span', 'ko-sep', '—'), c.a, c.n2);
          c.pen = el('div', 'pen-row');
          c.win = el('div', 'ko-winner-badge');
          c.card.append(row, c.pen, c.win);
          grid.append(c.card);
          cards[mid] = c;
        }
        root.append(section);
      });
    }

    function drawCard(mid) {
      const c = cards[mid], r = m.st[mid] || {};
      const [t1, t2] = teamsOf(m, mid);
      const w = computedWinner(m, mid);
      if (c.sel) {
        const options = [new Option('— kies beste 3e —', '')];
        for (const t of availableChoices(m, mid)) options.push(new Option(t, t));
        c.sel.replaceChildren(...options);
        c.sel.value = m.best3p[mid] || '';
      }
      c.n1.textContent = t1 || '—';
      c.n2.textContent = t2 || (isBest3(m, mid) && !m.best3p[mid] ? '— kies 3e —' : '—');
      if (c.b3line) c.b3line.textContent = 'Beste 3e: ' + c.n2.textContent;
      c.n1.classList.toggle('ko-win-name', !!w && w === t1);
      c.n2.classList.toggle('ko-win-name', !!w && w === t2);
      for (const [input, v] of [[c.h, r.h], [c.a, r.a]]) {
        if (document.activeElement !== input) input.value = v === null || v === undefined ? '' : String(v);
      }
      c.pen.replaceChildren();
      if (!m.locked && r.h !== null && r.h !== undefined && r.h === r.a && t1 && t2) {
        c.pen.append(el('span', 'small', 'Strafschoppen:'));
        for (const team of [t1, t2]) {
          const b = el('button', 'btn btn-xs ' + (r.pen === team ? 'btn-success' : 'btn-outline-success'), team);
          b.type = 'button';
          b.addEventListener('click', () => { setPenalty(m, mid, team); redraw(); });
          c.pen.append(b);
        }
      } else if (m.locked && r.pen) {
        const line = el('span', 'small', 'Strafschoppen: ');
        line.append(el('b', null, r.pen));
        c.pen.append(line);
      }
      c.win.textContent = w ? '✓ ' + w : '';
      c.card.classList.toggle('has-winner', !!w);
    }

    function draw() {
      for (const mid of allIds(m)) drawCard(mid);
      const champion = document.getElementById('champion');
      const w = computedWinner(m, 103);
      champion.replaceChildren();
      if (w) champion.append('🏆 ', el('b', null, w));
    }

    function setCardMark(mid, mark) {
      const card = cards[mid].card;
      card.classList.toggle('ko-mark-red', mark === 'red');
      card.classList.toggle('ko-mark-green', mark === 'green');
    }

    function check() {
      const found = marks(m);
      for (const mid of allIds(m)) {
        setCardMark(mid, found[mid] === 'stale' || found[mid] === 'invalid' ? 'red' : found[mid] === 'review' ? 'green' : '');
      }
    }

    function redraw() { draw(); check(); work.changed(); }

    function message(html) {
      const msg = document.getElementById('saveMsg');
      msg.innerHTML = html;
      return msg;
    }
    const refuse = (html) => {
      const msg = message('<span class="text-danger">' + html + '</span>');
      // The save bar keeps the message in view; scrolling then would only move the page away.
      const r = msg.getBoundingClientRect();
      if (r.top < 0 || r.bottom > window.innerHeight) msg.scrollIntoView({ behavior: 'smooth', block: 'center' });
    };
    const markSelects = (red) => {
      for (const mid of allIds(m)) if (cards[mid].sel) cards[mid].sel.classList.toggle('ko-sel-red', red(mid));
    };
    const clearMarks = () => {
      for (const mid of allIds(m)) setCardMark(mid, '');
      markSelects(() => false);
    };

    async function validateAndSave() {
      if (m.locked) return;
      const result = validate(m);
      if (result.kind === 'best3-missing') {
        refuse('⚠ Kies de beste 3e plaatser voor <b>' + result.ids.length + ' slot(s)</b>: duel #' +
          result.ids.join(', #') + '.');
        markSelects((mid) => !cards[mid].sel.value);
        return;
      }
      if (result.kind === 'best3-invalid') {
        const lines = result.items.map((it) => '#' + it.mid + ': <b>"' + esc(it.choice) +
          '"</b> is niet meer geldig (kies uit: ' + esc(it.options.join(', ')) + ')');
        refuse('⚠ <b>Inconsistente keuze na wijziging groepsfase:</b><br>' + lines.join('<br>') +
          '<br><br>De rood gemarkeerde wedstrijden moeten worden nagelopen en opnieuw opgeslagen.');
        for (const mid of allIds(m)) setCardMark(mid, result.cards.includes(mid) ? 'red' : '');
        markSelects((mid) => result.items.some((it) => it.mid === mid));
        return;
      }
      clearMarks();
      if (result.kind === 'incomplete') {
        refuse('⚠ Niet alle wedstrijden ingevuld. Ontbrekend: <b>' + result.text + '</b>.<br>' +
          'Vul scores in en zorg dat bij gelijkspel een strafschoppenwinnaar is gekozen.');
        return;
      }
      message('⏳ Opslaan...');
      const sent = typed();
      const answer = await kpEntry.postSave(data.savePath, result.body, version);
      if (!answer.ok) { message('').append(kpEntry.failure(answer)); return; }
      version = answer.version;
      work.saved(sent);
      clearMarks();
      m.review.clear();
      if (m.partial) {
        const n = Object.keys(result.body.matches).length;
        message('<span class="text-success">✅ ' + n + (n === 1 ? ' uitslag' : ' uitslagen') +
          ' opgeslagen — punten herberekend.</span>');
        return;
      }
      message('<span class="text-success">✅ Knock-out schema opgeslagen! Alle voorspellingen zijn compleet. ' +
        '<a href="/voorspellingen">Terug naar overzicht</a></span>');
    }
    // Scores and penalty winner by "m<id>", choices by "b<id>": what leaving the page would lose.
    const typed = () => {
      const out = {};
      for (const mid of allIds(m)) {
        const r = m.st[mid];
        out['m' + mid] = r ? [r.h, r.a, r.pen] : [null, null, null];
      }
      for (const mid of m.rounds[0]) if (isBest3(m, mid)) out['b' + mid] = m.best3p[mid] || null;
      return out;
    };
    // Typed work that comes back: the choices first, then scores and penalty winners, whose
    // winners follow from them.
    function restore(work) {
      for (const [name, team] of Object.entries(work)) {
        const mid = Number(name.slice(1));
        if (name[0] !== 'b' || !isBest3(m, mid)) continue;
        if (typeof team === 'string' && team) m.best3p[mid] = team;
        else delete m.best3p[mid];
      }
      const typedIds = [];
      for (const [name, v] of Object.entries(work)) {
        const mid = Number(name.slice(1));
        if (name[0] !== 'm' || !allIds(m).includes(mid) || !Array.isArray(v) || v.length !== 3) continue;
        Object.assign(stateOf(m, mid), { h: score(v[0]), a: score(v[1]), pen: v[2] || null });
        typedIds.push(mid);
      }
      for (const mid of typedIds) m.st[mid].winner = computedWinner(m, mid) || null;
    }

    let version = data.version;
    const saveBtn = document.getElementById('saveBtn');
    // A locked bracket has nothing to keep.
    const work = saveBtn && !m.locked ? kpEntry.keepTyped(data.owner, typed, restore) : { changed() {}, saved() {} };
    if (saveBtn) saveBtn.addEventListener('click', kpEntry.oneAtATime(saveBtn, validateAndSave));

    build();
    redraw();
    if (work.restored) message('<span class="text-orange">' + kpEntry.RESTORED + '</span>');
  })();
}
