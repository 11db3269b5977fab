// The floating chat widget: polls the room every 5 s, keeps presence alive, counts unread messages.
// A page load starts from the 30 newest messages; the unread badge counts only those newer than the
// newest one this browser has shown with the window open (kept in localStorage per participant).
(function () {
  'use strict';
  const POLL_MS = 5000;
  const PING_MS = 60000;
  const NEAR_BOTTOM_PX = 40;

  const config = JSON.parse(document.getElementById('chat-config').textContent);
  const myPid = Number(config.my_pid) || 0;
  const pill = document.getElementById('chat-pill');
  const badge = document.getElementById('chat-badge');
  const chatWindow = document.getElementById('chat-window');
  const area = document.getElementById('chat-messages');
  const users = document.getElementById('chat-users');
  const onlineCount = document.getElementById('chat-online-count');
  const input = document.getElementById('chat-input');
  const errorLine = document.getElementById('chat-error');
  const seenKey = 'kopbalpot.chat.seen.' + myPid;

  let open = false;
  let loaded = false;  // until the first answer, ask for the newest instead of after an id
  let lastId = 0;
  let seenId = readSeen();
  const shownIds = [];

  function readSeen() {
    try {
      return Number(localStorage.getItem(seenKey)) || 0;
    } catch (e) {
      return 0;  // storage disabled: every page load counts afresh
    }
  }

  function markSeen() {
    if (lastId <= seenId) return;
    seenId = lastId;
    try {
      localStorage.setItem(seenKey, String(seenId));
    } catch (e) { /* storage disabled */ }
  }

  function refreshBadge() {
    const unread = open ? 0 : shownIds.filter((id) => id > seenId).length;
    badge.textContent = String(unread);
    badge.hidden = unread === 0;
  }

  function bubble(m) {
    const own = Number(m.pid) === myPid;
    const row = document.createElement('div');
    row.className = 'kp-chat-msg' + (own ? ' own' : '');
    const meta = document.createElement('div');
    meta.className = 'kp-chat-meta';
    meta.textContent = (own ? 'Jij' : m.name) + ' · ' + m.time;
    const text = document.createElement('div');
    text.className = 'kp-chat-bubble';
    text.textContent = m.message;
    row.append(meta, text);
    return row;
  }

  function renderMessages(messages) {
    const nearBottom = area.scrollHeight - area.scrollTop - area.clientHeight <= NEAR_BOTTOM_PX;
    let ownAdded = false;
    for (const m of messages) {
      const id = Number(m.id);
      if (!(id > lastId)) continue;
      lastId = id;
      shownIds.push(id);
      area.append(bubble(m));
      if (Number(m.pid) === myPid) ownAdded = true;
    }
    if (nearBottom || ownAdded) area.scrollTop = area.scrollHeight;
    if (open) markSeen();
    refreshBadge();
  }

  function renderOnline(online) {
    onlineCount.textContent = online.length + ' online';
    const chips = online.map((u) => {
      const self = Number(u.pid) === myPid;
      const chip = document.createElement('span');
      chip.className = 'kp-chat-chip';
      const dot = document.createElement('span');
      dot.className = 'kp-chat-dot' + (self ? ' self' : '');
      chip.append(dot, document.createTextNode(u.name + (self ? ' (jij)' : '')));
      return chip;
    });
    users.replaceChildren(...chips);
  }

  // Failures (network, a sign-in page instead of JSON) are left for the next tick.
  async function poll() {
    try {
      const url = loaded ? '/chat/messages?since=' + lastId : '/chat/messages';
      const res = await fetch(url, { headers: { Accept: 'application/json' } });
      const data = await res.json();
      if (!Array.isArray(data.messages) || !Array.isArray(data.online)) return;
      loaded = true;
      renderMessages(data.messages);
      renderOnline(data.online);
    } catch (e) { /* next tick */ }
  }

  function ping() {
    fetch('/chat/ping', { method: 'POST' }).catch(() => {});
  }

  function setOpen(value) {
    open = value;
    chatWindow.hidden = !open;
    pill.classList.toggle('pulsing', !open);
    if (open) {
      markSeen();
      area.scrollTop = area.scrollHeight;
      input.focus();
    }
    refreshBadge();
  }

  // A refusal (too fast, characters not allowed) is shown above the field, which gets the text back.
  async function send() {
    const message = input.value.trim();
    if (!message) return;
    input.value = '';
    let data = {};
    try {
      const res = await fetch('/chat/send', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ message }),
      });
      data = await res.json();
    } catch (e) { /* the next poll shows whether it arrived */ }
    const refused = data.ok === false && typeof data.error === 'string';
    errorLine.textContent = refused ? data.error : '';
    errorLine.hidden = !refused;
    if (refused && !input.value) input.value = message;
    poll();
  }

  pill.addEventListener('click', () => setOpen(!open));
  document.getElementById('chat-close').addEventListener('click', () => setOpen(false));
  document.getElementById('chat-online').addEventListener('click', () => { users.hidden = !users.hidden; });
  document.getElementById('chat-send').addEventListener('click', send);
  input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !e.isComposing) {
      e.preventDefault();
      send();
    }
  });
  // Another tab that showed the messages clears this tab's badge too.
  window.addEventListener('storage', (e) => {
    if (e.key !== seenKey) return;
    seenId = Math.max(seenId, readSeen());
    refreshBadge();
  });

  poll();
  setInterval(poll, POLL_MS);
  setInterval(ping, PING_MS);
})();
