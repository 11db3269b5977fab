// The reactions card: emoji toggles and comments for the selected played group match, reloaded
// every 8 s. The card's markup (built by the page, styled by /static/css/reactions.css):
//   <script type="application/json" id="reactions-config">{"grp": "A", "idx": "5", "my_pid": 3}</script>
//   <select id="reactions-match"> with options valued "<grp>,<idx>"
//   <div id="reactions-emojis" class="kp-rx-emojis">, <div id="reactions-list" class="kp-rx-list">,
//   <div id="reactions-error" hidden>, <input id="reactions-input" maxlength="200">, <button id="reactions-send">
// Without the drop-down (no played match yet) the card has no controls and nothing runs.
// The server sends the newest 100 comments; "toon eerder" fetches the 100 before the oldest shown,
// and the comments fetched so far stay while the reloads bring the newest.
(function () {
  'use strict';
  const EMOJIS = ['😱', '👏', '🤦', '🔥', '😅'];
  const RELOAD_MS = 8000;
  const NEAR_BOTTOM_PX = 30;

  const select = document.getElementById('reactions-match');
  if (!select) return;
  const config = JSON.parse(document.getElementById('reactions-config').textContent);
  const myPid = Number(config.my_pid) || 0;
  const emojiRow = document.getElementById('reactions-emojis');
  const list = document.getElementById('reactions-list');
  const input = document.getElementById('reactions-input');
  const errorLine = document.getElementById('reactions-error');
  let grp = String(config.grp);
  let idx = String(config.idx);

  // The comments of the selected match fetched so far, by id, and whether earlier ones exist.
  let shown = new Map();
  let earlier = false;
  let rendered = null;  // what the list shows, to leave it alone when nothing changed

  const base = () => '/reacties/' + encodeURIComponent(grp) + '/' + encodeURIComponent(idx);

  // First characters of the first two blank-separated words, upper-cased ("Gert-Jan van Dijk" -> "GV").
  function initials(name) {
    return String(name).split(' ').filter((w) => w !== '').slice(0, 2)
      .map((w) => Array.from(w)[0].toUpperCase()).join('');
  }

  function showError(text) {
    if (!errorLine) return;
    errorLine.textContent = text || '';
    errorLine.hidden = !text;
  }

  function renderEmojis(counts, mine) {
    const buttons = EMOJIS.map((emoji) => {
      const n = Number(counts[emoji]) || 0;
      const b = document.createElement('button');
      b.type = 'button';
      b.className = 'kp-rx-emoji' + (mine.includes(emoji) ? ' mine' : '');
      b.textContent = emoji + ' ' + (n > 0 ? n : '');
      b.dataset.emoji = emoji;
      b.addEventListener('click', () => toggle(emoji));
      return b;
    });
    emojiRow.replaceChildren(...buttons);
  }

  function comment(c) {
    const own = Number(c.pid) === myPid;
    const row = document.createElement('div');
    row.className = 'kp-rx-comment';
    row.dataset.id = String(c.id);
    const avatar = document.createElement('div');
    avatar.className = 'kp-rx-avatar';
    avatar.textContent = initials(c.name);
    const body = document.createElement('div');
    body.className = 'kp-rx-body';
    const meta = document.createElement('div');
    meta.className = 'kp-rx-meta';
    const who = document.createElement('span');
    who.className = own ? 'kp-rx-own' : 'kp-rx-name';
    who.textContent = own ? 'Jij' : c.name;
    const time = document.createElement('span');
    time.className = 'kp-rx-time';
    time.textContent = ' · ' + c.time;
    meta.append(who, time);
    const text = document.createElement('div');
    text.className = 'kp-rx-text';
    text.textContent = c.message;
    body.append(meta, text);
    row.append(avatar, body);
    return row;
  }

  function earlierButton() {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'kp-rx-earlier btn btn-link btn-sm';
    b.textContent = 'toon eerder';
    b.addEventListener('click', () => {
      b.disabled = true;
      loadEarlier();
    });
    return b;
  }

  // keepTop: earlier comments were added above, so the ones in view stay where they are.
  function renderComments(keepTop) {
    const ids = [...shown.keys()].sort((a, b) => a - b);
    const state = base() + (earlier ? ' earlier ' : ' ') + ids.join(',');
    if (state === rendered) return;
    rendered = state;
    const nearBottom = list.scrollHeight - list.scrollTop - list.clientHeight <= NEAR_BOTTOM_PX;
    const fromBottom = list.scrollHeight - list.scrollTop;
    if (ids.length === 0) {
      const empty = document.createElement('div');
      empty.className = 'text-muted text-center small py-2';
      empty.textContent = 'Nog geen reacties — wees de eerste!';
      list.replaceChildren(empty);
    } else {
      list.replaceChildren(...(earlier ? [earlierButton()] : []), ...ids.map((id) => comment(shown.get(id))));
    }
    if (keepTop) list.scrollTop = list.scrollHeight - fromBottom;
    else if (nearBottom) list.scrollTop = list.scrollHeight;
  }

  // The newest page joins what is shown; when it neither reaches the start nor meets the comments
  // shown (more than a page arrived since), it replaces them.
  function mergeNewest(page, pageEarlier) {
    const newest = shown.size ? Math.max(...shown.keys()) : 0;
    if (!pageEarlier || (page.length > 0 && Number(page[0].id) > newest)) {
      shown = new Map();
      earlier = pageEarlier;
    }
    for (const c of page) shown.set(Number(c.id), c);
  }

  async function getJson(url) {
    const res = await fetch(url, { headers: { Accept: 'application/json' } });
    return res.json();
  }

  // Failures keep the card as it was; an answer for a match no longer selected is dropped.
  async function load() {
    const match = base();
    try {
      const data = await getJson(match);
      if (match !== base() || !Array.isArray(data.messages)) return;
      renderEmojis(data.emojis || {}, Array.isArray(data.my_emojis) ? data.my_emojis : []);
      mergeNewest(data.messages, data.earlier === true);
      renderComments(false);
    } catch (e) { /* next tick */ }
  }

  async function loadEarlier() {
    const match = base();
    if (shown.size === 0) return;
    try {
      const data = await getJson(match + '?before=' + Math.min(...shown.keys()));
      if (match !== base() || !Array.isArray(data.messages)) return;
      for (const c of data.messages) shown.set(Number(c.id), c);
      earlier = data.earlier === true;
    } catch (e) { /* the button comes back */ }
    rendered = null;
    renderComments(true);
  }

  // The answer's error, if any, is shown under the field.
  async function post(path, body) {
    let data = {};
    try {
      const res = await fetch(base() + path, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(body),
      });
      data = await res.json();
    } catch (e) { /* the reload shows what was stored */ }
    load();
    return data;
  }

  function toggle(emoji) { post('/emoji', { emoji }); }

  async function send() {
    const message = input.value.trim();
    if (!message) return;
    input.value = '';
    const data = await post('/bericht', { message });
    if (data.ok === false && typeof data.error === 'string') {
      showError(data.error);
      if (!input.value) input.value = message;  // so it can be sent again later
    } else {
      showError('');
    }
  }

  select.addEventListener('change', () => {
    const [g, i] = select.value.split(',');
    grp = g;
    idx = i;
    shown = new Map();
    earlier = false;
    showError('');
    load();
  });
  document.getElementById('reactions-send').addEventListener('click', send);
  input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !e.isComposing) {
      e.preventDefault();
      send();
    }
  });

  load();
  setInterval(load, RELOAD_MS);
})();
