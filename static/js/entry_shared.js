// What the group cards and the bracket share so that typed work is not lost: digit-only score
// boxes, a question before leaving with unsaved changes, and saves that tell why they failed.
'use strict';

const kpEntry = (() => {
  // Text boxes, because a number box's spin arrows and wheel steps changed scores by themselves.
  const BOX = { type: 'text', inputMode: 'numeric', pattern: '[0-9]|[12][0-9]|30', maxLength: 2,
    autocomplete: 'off', placeholder: '?' };
  const SESSION_ENDED = 'Je sessie is verlopen. Log opnieuw in.';

  function numberBox(cls) {
    const b = document.createElement('input');
    b.className = 'form-control form-control-sm ' + cls;
    Object.assign(b, BOX);
    return b;
  }

  // Runs before the pages' own listeners, so they only ever read digits.
  document.addEventListener('input', (e) => {
    const box = e.target;
    if (box instanceof HTMLInputElement && box.inputMode === 'numeric' && /\D/.test(box.value)) {
      box.value = box.value.replace(/\D/g, '');
    }
  }, true);

  // `typed()` describes what the page holds; leaving asks while it differs from what was saved.
  // Returns the function that records a saved state.
  function guardUnsaved(typed) {
    let saved = typed();
    window.addEventListener('beforeunload', (e) => {
      if (typed() === saved) return;
      e.preventDefault();
      e.returnValue = '';
    });
    return (state) => { saved = state; };
  }

  // {ok: true}, or {ok: false, error, signIn}: the server's own reason when it gives one.
  async function postSave(path, body) {
    let res, text;
    try {
      res = await fetch(path, { method: 'POST', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(body) });
      text = await res.text();
    } catch {
      return { ok: false, error: 'Geen verbinding met de server.' };
    }
    let answer;
    try {
      answer = JSON.parse(text);
    } catch {
      // The guards answer an ended session with a redirect to a sign-in page, which fetch follows.
      if (res.status >= 500) return { ok: false, error: 'Serverfout (' + res.status + ').' };
      return { ok: false, error: SESSION_ENDED, signIn: res.redirected ? new URL(res.url).pathname : null };
    }
    if (res.ok && answer && answer.ok === true) return { ok: true };
    const error = answer && typeof answer.error === 'string' ? answer.error : '';
    // An ended session names its sign-in page, so the page can offer it.
    const signIn = answer && typeof answer.signIn === 'string' && /^\/(?!\/)/.test(answer.signIn) ? answer.signIn : null;
    return { ok: false, error, signIn };
  }

  // "❌ Fout bij opslaan: <reason>", built from text nodes so the server's text stays text.
  function failure(result) {
    const line = document.createElement('span');
    line.className = 'text-danger';
    line.append('❌ Fout bij opslaan');
    if (result.signIn) {
      // A new tab keeps this page and its typed work; saving again here works once signed in.
      const link = document.createElement('a');
      Object.assign(link, { href: result.signIn, target: '_blank', rel: 'noopener', textContent: 'Log opnieuw in' });
      line.append(': Je sessie is verlopen. ', link, '.');
    } else if (result.error) {
      line.append(': ' + result.error);
    }
    return line;
  }

  return { numberBox, guardUnsaved, postSave, failure };
})();
