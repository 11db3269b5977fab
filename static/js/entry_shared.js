// What the group cards and the bracket share so that typed work is not lost: digit-only score
// boxes, typed work kept until it is saved (a reload puts it back, leaving asks first), one save
// at a time that names the version of the page it came from, and saves that tell why they failed.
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

  const same = (x, y) => JSON.stringify(x) === JSON.stringify(y);

  // Typed work that is not saved yet. `state()` gives what the page holds as {name: value}; the
  // entries that differ from the last saved state are kept in this tab's sessionStorage under the
  // owner and the page, until a save succeeds. Loading the page again (after a save from an older
  // page was refused, or after a crash) hands them to `apply`, on top of what is stored now.
  // Leaving asks first while anything differs. The page calls `changed()` after every change and
  // `saved(state)` with the state a successful save sent.
  function keepTyped(owner, state, apply) {
    const key = 'kp-unsaved:' + owner + ':' + window.location.pathname;
    let saved = state();
    const differing = () => {
      const now = state();
      return Object.fromEntries(Object.entries(now).filter(([name, v]) => !same(v, saved[name])));
    };
    const changed = () => {
      const work = differing();
      try {
        if (Object.keys(work).length) sessionStorage.setItem(key, JSON.stringify(work));
        else sessionStorage.removeItem(key);
      } catch {
        // Storage full or switched off: the question before leaving still guards the work.
      }
      return Object.keys(work).length > 0;
    };
    let kept = null;
    try {
      kept = JSON.parse(sessionStorage.getItem(key) || 'null');
    } catch {
      kept = null;
    }
    if (kept && typeof kept === 'object') apply(kept);
    const restored = changed();
    window.addEventListener('beforeunload', (e) => {
      if (!Object.keys(differing()).length) return;
      e.preventDefault();
      e.returnValue = '';
    });
    return { restored, changed, saved: (sent) => { saved = sent; changed(); } };
  }
  const RESTORED = '↩ Je nog niet opgeslagen invoer is teruggezet. Sla op om hem te bewaren.';

  // Runs `save` unless one is under way, with the button disabled meanwhile: a double tap sends
  // one save.
  function oneAtATime(button, save) {
    let busy = false;
    return async () => {
      if (busy) return;
      busy = true;
      if (button) button.disabled = true;
      try {
        await save();
      } finally {
        busy = false;
        if (button) button.disabled = false;
      }
    };
  }

  // {ok: true, version}, or {ok: false, error, signIn}: the server's own reason when it gives one.
  // `version` is the one of the saved state the page shows; an older one is refused.
  async function postSave(path, body, version) {
    let res, text;
    const headers = { 'Content-Type': 'application/json' };
    if (version) headers['X-Entry-Version'] = version;
    try {
      res = await fetch(path, { method: 'POST', headers, body: JSON.stringify(body) });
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
    if (res.ok && answer && answer.ok === true) {
      return { ok: true, version: typeof answer.version === 'string' ? answer.version : version };
    }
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

  return { numberBox, keepTyped, RESTORED, oneAtATime, postSave, failure };
})();
