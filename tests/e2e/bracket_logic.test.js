// The bracket's pure logic, on the same file the browser loads: computed winners through the
// rounds, the consistency marks, the best-third choices and the checks before a save.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const B = require(path.join(__dirname, '..', '..', 'static', 'js', 'bracket.js'));

const ROUNDS = [
  [[89, 73, 75], [90, 74, 76], [91, 77, 79], [92, 78, 80], [93, 81, 83], [94, 82, 84], [95, 85, 87], [96, 86, 88]],
  [[97, 89, 90], [98, 91, 92], [99, 93, 94], [100, 95, 96]],
  [[101, 97, 98], [102, 99, 100]],
  [[103, 101, 102]],
];
const BEST3 = [74, 77, 79, 80, 81, 82, 85, 87];

// Every round-of-32 slot known: "W<id>" against "R<id>"; best-third slots offer two teams.
function model({ saved = {}, best3p = {}, locked = false, empty = false, partial = false } = {}) {
  const slots = {};
  for (let id = 73; id <= 88; id++) {
    slots[id] = BEST3.includes(id)
      ? { t1: empty ? '' : 'W' + id, t2: '', best3: empty ? [] : ['T' + id, 'T' + (id + 100)] }
      : { t1: empty ? '' : 'W' + id, t2: empty ? '' : 'R' + id, best3: null };
  }
  return B.createModel({ slots, saved, best3p, rounds: ROUNDS, locked, partial });
}

// First team wins 1-0 everywhere, with every best-third slot given its first candidate.
function complete(m) {
  for (const id of BEST3) B.setChoice(m, id, 'T' + id);
  for (const round of m.rounds) for (const id of round) B.setScores(m, id, 1, 0);
}

test('a higher score sends its team on, through every round up to the champion', () => {
  const m = model();
  B.setScores(m, 73, 0, 2);
  B.setScores(m, 75, 3, 1);
  assert.deepEqual(B.teamsOf(m, 89), ['R73', 'W75']);
  B.setScores(m, 89, 1, 0);
  assert.equal(B.computedWinner(m, 89), 'R73');
  complete(m);
  assert.equal(B.computedWinner(m, 103), 'W73', 'the complete bracket has the first team everywhere');
  B.setScores(m, 73, 0, 1);
  assert.equal(B.computedWinner(m, 103), 'R73', 'a changed first round carries through to the final');
});

test('a draw needs a penalty winner, which a later decisive score clears', () => {
  const m = model();
  B.setScores(m, 73, 1, 1);
  assert.equal(B.computedWinner(m, 73), '');
  B.setPenalty(m, 73, 'R73');
  assert.equal(m.st[73].winner, 'R73');
  assert.equal(B.teamsOf(m, 89)[0], 'R73');
  B.setScores(m, 73, 2, 1);
  assert.equal(m.st[73].pen, null);
  assert.equal(m.st[73].winner, 'W73');
});

test('a penalty winner counts only while that team still plays the match', () => {
  const m = model({ saved: { 89: { h: 1, a: 1, pen: 'W73', winner: 'W73' } } });
  B.setScores(m, 73, 2, 0);
  B.setScores(m, 75, 2, 0);
  assert.equal(B.computedWinner(m, 89), 'W73');
  B.setScores(m, 73, 0, 2);
  assert.equal(B.computedWinner(m, 89), '');
  assert.equal(B.marks(m)[89], 'stale', 'both teams known and the recorded winner is neither');
});

test('the penalty button does nothing while locked', () => {
  const m = model({ locked: true, saved: { 73: { h: 1, a: 1, pen: null, winner: null } } });
  B.setPenalty(m, 73, 'W73');
  assert.equal(m.st[73].pen, null);
});

test('saved winners that no longer follow are stale; the rest carry no mark', () => {
  const m = model({
    saved: {
      73: { h: 2, a: 0, pen: '', winner: 'R73' },   // the score now says W73
      75: { h: 0, a: 1, pen: '', winner: 'R75' },   // still right
      76: { h: 1, a: 1, pen: '', winner: 'W76' },   // no penalty winner: no computed winner
    },
  });
  const marks = B.marks(m);
  assert.equal(marks[73], 'stale');
  assert.equal(marks[75], '');
  assert.equal(marks[76], '', 'a draw without penalty winner gives no computed winner to differ');
  assert.equal(marks[77], '', 'no recorded winner, no mark');
});

test('a saved choice outside the candidates is invalid, a stale winner stays stale', () => {
  const m = model({
    best3p: { 74: 'Oud', 77: 'Oud2' },
    saved: { 74: { h: 0, a: 1, pen: '', winner: 'Oud' }, 77: { h: 1, a: 0, pen: '', winner: 'R77' } },
  });
  const marks = B.marks(m);
  assert.equal(marks[74], 'invalid');
  assert.equal(marks[77], 'stale');
});

test('a new best-third choice voids its match and puts the later winners on its path under review', () => {
  const m = model();
  complete(m);
  B.setScores(m, 76, 0, 1);
  assert.deepEqual(B.pathAfter(m, 74), [90, 97, 101, 103]);
  B.setChoice(m, 74, 'T174');
  assert.deepEqual(m.st[74], { h: null, a: null, pen: null, winner: null });
  assert.deepEqual([...m.review].sort(), [101, 103, 90, 97].sort());
  const marks = B.marks(m);
  assert.equal(marks[90], 'review', 'slot 1 is unknown now, so the saved winner is not stale');
  assert.equal(marks[97], 'review');
  assert.equal(marks[89], '');
  B.setScores(m, 90, 1, 3);
  assert.equal(B.marks(m)[90], '', 'entering a score takes the match out of review');
});

test('a choice taken by one slot is not offered in another, except to itself', () => {
  const slots = {};
  for (let id = 73; id <= 88; id++) slots[id] = { t1: 'W' + id, t2: 'R' + id, best3: null };
  slots[74] = { t1: 'W74', t2: '', best3: ['Zweden', 'Qatar'] };
  slots[82] = { t1: 'W82', t2: '', best3: ['Zweden', 'Iran'] };
  const m = B.createModel({ slots, saved: {}, best3p: { 74: 'Zweden' }, rounds: ROUNDS, locked: false });
  assert.deepEqual(B.availableChoices(m, 82), ['Iran']);
  assert.deepEqual(B.availableChoices(m, 74), ['Zweden', 'Qatar']);
});

test('the missing list groups ids by round in bracket order', () => {
  const m = model();
  assert.equal(B.missingText(m, [103, 74, 73, 90, 89, 101]),
    'Ronde van 32 (#73, #74) — Ronde van 16 (#89, #90) — Halve finale (#101) — Finale (#103)');
  assert.equal(B.missingText(m, [97]), 'Kwartfinale (#97)');
});

test('validation refuses missing choices first, then invalid ones, then open matches', () => {
  const empty = model({ empty: true });
  assert.deepEqual(B.validate(empty), { kind: 'best3-missing', ids: BEST3 });

  const m = model({ best3p: { 74: 'Weg' } });
  for (const id of BEST3.slice(1)) B.setChoice(m, id, 'T' + id);
  B.setScores(m, 74, 0, 1);
  B.setScores(m, 90, 1, 0);
  const invalid = B.validate(m);
  assert.equal(invalid.kind, 'best3-invalid');
  assert.deepEqual(invalid.items, [{ mid: 74, choice: 'Weg', options: ['T74', 'T174'] }]);
  assert.deepEqual(invalid.cards, [74, 90], 'and every card that team wins');

  B.setChoice(m, 74, 'T74');
  B.setScores(m, 73, 1, 1);
  const open = B.validate(m);
  assert.equal(open.kind, 'incomplete');
  assert.ok(open.ids.includes(73) && open.ids.includes(103));
  assert.match(open.text, /^Ronde van 32 \(#73, #74, #75/);
});

test('a complete bracket validates into all 31 records and the eight choices', () => {
  const m = model({ saved: { 73: { h: 1, a: 0, pen: '', winner: 'Iemand' } } });
  complete(m);
  B.setScores(m, 103, 2, 2);
  assert.deepEqual(B.teamsOf(m, 103), ['W73', 'W81']);
  B.setPenalty(m, 103, 'W81');
  const result = B.validate(m);
  assert.equal(result.kind, 'ok');
  assert.equal(Object.keys(result.body.matches).length, 31);
  assert.deepEqual(result.body.matches[73], { h: 1, a: 0, pen: null, winner: 'W73' });
  assert.deepEqual(result.body.matches[103], { h: 2, a: 2, pen: 'W81', winner: 'W81' });
  assert.equal(Object.keys(result.body.best3).length, 8);
});

test('results entered as played send only the decided matches and the chosen thirds', () => {
  const m = model({ partial: true });
  assert.deepEqual(B.validate(m), { kind: 'ok', body: { matches: {}, best3: {} } });
  B.setScores(m, 73, 2, 0);
  B.setScores(m, 75, 1, 1);  // a draw without its penalty winner is not decided yet
  B.setChoice(m, 74, 'T74');
  assert.deepEqual(B.validate(m), {
    kind: 'ok', body: { matches: { 73: { h: 2, a: 0, pen: null, winner: 'W73' } }, best3: { 74: 'T74' } },
  });
  const invalid = model({ partial: true, best3p: { 74: 'Weg' } });
  assert.equal(B.validate(invalid).kind, 'best3-invalid', 'a choice outside the candidates is still refused');
});

test('card labels name the round', () => {
  assert.deepEqual([73, 88, 89, 96, 97, 100, 101, 102, 103].map(B.cardLabel),
    ['R32 #73', 'R32 #88', 'R16 #89', 'R16 #96', 'KF #97', 'KF #100', 'HF #101', 'HF #102', 'Finale']);
});
