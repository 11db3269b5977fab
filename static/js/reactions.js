// The reactions card: emoji toggles and comments for the selected played group match, reloaded
// every 8 s. The card's markup (built by the page, styled by /static/css/reactions.css):
//   <script type="application/json" id="reactions-config">{"grp": "A", "idx": "5", "my_pid": 3}</script>
//   <select id="reactions-match"> with options valued "<grp>,<idx>"
//   <div id="reactions-emojis" class="kp-rx-emojis">, <div id="reactions-list" class="kp-rx-list">,
//   <input id="reactions-input" maxlength="200">, <button id="reactions-send">
// Without the drop-down (no played match yet) the card has no controls and nothing runs.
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
  let grp = String(config.grp);
  let idx = String(config.idx);

  const base = () => '/reacties/' + encodeURIComponent(grp) + '/' + encodeURIComponent(idx);

  // First characters of the first two blank-separated words, upper-cased ("Gert-Jan van Dijk" -> "GV").
  function initials(name) {
    return String(name).split(' ').filter((w) => w !== '').slice(0, 2)
      .map((w) => Array.from(w)[0].toUpperCase()).join('');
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

  function renderComments(messages) {
    const nearBottom = list.scrollHeight - list.scrollTop - list.clientHeight <= NEAR_BOTTOM_PX;
    if (messages.length === 0) {
      const empty = document.createElement('div');
      empty.className = 'text-muted text-center small py-2';
      empty.textContent = 'Nog geen reacties — wees de eerste!';
      list.replaceChildren(empty);
    } else {
      list.replaceChildren(...messages.map(comment));
    }
    if (nearBottom) list.scrollTop = list.scrollHeight;
  }

  // Failures keep the card as it was; an answer for a match no longer selected is dropped.
  async function load() {
    const url = base();
    try {
      const res = await fetch(url, { headers: { Accept: 'application/json' } });
      const data = await res.json();
      if (url !== base() || !Array.isArray(data.messages)) return;
      renderEmojis(data.emojis || {}, Array.isArray(data.my_emojis) ? data.my_emojis : []);
      renderComments(data.messages);
    } catch (e) { /* next tick */ }
  }

  async function post(path, body) {
    try {
      await fetch(base() + path, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(body),
      });
    } catch (e) { /* the reload shows what was stored */ }
    load();
  }

  function toggle(emoji) { post('/emoji', { emoji }); }

  function send() {
    const message = input.value.trim();
    if (!message) return;
    input.value = '';
    post('/bericht', { message });
  }

  select.addEventListener('change', () => {
    const [g, i] = select.value.split(',');
    grp = g;
    idx = i;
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
