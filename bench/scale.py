#!/usr/bin/env python3
"""Clients for bench/scale.sh, on keep-alive connections with a browser's headers.

  scale.py after PORT ADMIN_COOKIE COOKIES DB MATCH HOME AWAY CLIENTS
      One round of a new result: CLIENTS signed-in participants (the first lines of COOKIES), each
      on a connection of its own, ask a rotating set of pages every 50 ms for 1 s (the quiet
      reference); then the administrator saves the result MATCH ("F_3") = HOME-AWAY on
      /admin/groepen as the page does (every stored result of DB plus the new one, with the
      page's version), and at once the clients go on every 50 ms for 2 s. Prints
      "<save ms> <first ms> <max ms> <recovered ms> <answers over 200 ms> <failures>": first is the
      slowest of the pages asked at once after the save's answer, recovered the moment after the
      save's answer when the last slow answer came in (0: none): slow is 3x its page's quiet median
      or more, and at least SLOW_FLOOR_MS (10 ms; below it a page counts as fast however this
      machine's load shakes it).
      Every answer of the round goes to stderr with RESULT_LOG=1.

  scale.py saves PORT COOKIES SECONDS RATE CONNECTIONS
      Participants saving their whole group stage at RATE saves per second in all, spread over
      CONNECTIONS connections (COOKIES from its second line on, one participant each), for
      SECONDS. Prints "<p50 ms> <p99 ms> <max ms> <saves> <failed> <saves per second reached>".

Sources: 127.0.62.x for the readers, 127.0.63.x for the savers and the administrator, so that
wrk's 16 connections from 127.0.0.1 leave room for them under the cap per address."""
import gzip
import http.client
import json
import os
import re
import sqlite3
import sys
import threading
import time

PAGES = ["/", "/stand", "/kansen", "/dashboard", "/poulestanden", "/voorspellingen/overzicht"]
TICK = 0.05
GROUPS = "ABCDEFGHIJKL"


def headers(port, cookie):
    return {"Cookie": cookie, "Accept-Encoding": "gzip, deflate, br", "Host": f"127.0.0.1:{port}",
            "User-Agent": "Mozilla/5.0 (X11; Linux x86_64) bench", "Accept": "text/html,*/*;q=0.8"}


def connect(port, source):
    return http.client.HTTPConnection("127.0.0.1", port, timeout=60, source_address=(source, 0))


def ask(conn, method, path, hdrs, body=None):
    """(status, body bytes as sent, ms)"""
    start = time.perf_counter()
    conn.request(method, path, body, hdrs)
    res = conn.getresponse()
    raw = res.read()
    ms = (time.perf_counter() - start) * 1000
    return res.status, gzip.decompress(raw) if res.getheader("Content-Encoding") == "gzip" else raw, ms


def quantile(values, q):
    values = sorted(values)
    return values[min(len(values) - 1, int(q * len(values)))] if values else float("nan")


class Reader:
    def __init__(self, port, cookie, index):
        self.index = index
        self.conn = connect(port, f"127.0.62.{index + 1}")
        self.hdrs = headers(port, cookie) | {"Sec-Fetch-Site": "none", "Sec-Fetch-Mode": "navigate"}
        self.answers = []  # (phase, tick, page, sent after the save's answer in ms, ms, status)

    def phase(self, name, start, ticks, zero):
        for k in range(ticks):
            due = start + k * TICK
            now = time.perf_counter()
            if due > now:
                time.sleep(due - now)
            page = PAGES[(self.index + k) % len(PAGES)]
            sent = time.perf_counter()
            status, _, ms = ask(self.conn, "GET", page, self.hdrs)
            self.answers.append((name, k, page, (sent - zero) * 1000, ms, status))


def run_phase(readers, name, ticks, zero=None):
    start = time.perf_counter() + 0.005
    zero = start if zero is None else zero
    threads = [threading.Thread(target=r.phase, args=(name, start, ticks, zero)) for r in readers]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def stored_results(db):
    con = sqlite3.connect(f"file:{db}?mode=ro", uri=True)
    try:
        rows = con.execute("SELECT grp, match_idx, home_goals, away_goals FROM match_results "
                           "WHERE home_goals IS NOT NULL AND away_goals IS NOT NULL").fetchall()
    finally:
        con.close()
    return {f"{g}_{i}": {"h": h, "a": a} for g, i, h, a in rows}


def after(port, admin, cookies, db, match, home, away, clients):
    readers = [Reader(port, cookies[i], i) for i in range(clients)]
    admin_conn = connect(port, "127.0.63.200")
    # gzip, which this script reads, where it reads the answers.
    admin_hdrs = headers(port, admin) | {"Accept-Encoding": "gzip, deflate"}
    # The administrator's page, opened before the round: it carries the version the save sends.
    status, page, _ = ask(admin_conn, "GET", "/admin/groepen", admin_hdrs)
    found = re.search(rb'"version":"([^"]*)"', page)
    if status != 200 or not found:
        sys.exit(f"/admin/groepen: {status}, no version on the page")
    scores = stored_results(db) | {match: {"h": home, "a": away}}

    run_phase(readers, "quiet", int(1.0 / TICK))
    save_hdrs = admin_hdrs | {"Content-Type": "application/json", "Origin": f"http://127.0.0.1:{port}",
                              "Sec-Fetch-Site": "same-origin", "Sec-Fetch-Mode": "cors",
                              "X-Entry-Version": found.group(1).decode()}
    status, raw, save_ms = ask(admin_conn, "POST", "/admin/groepen", save_hdrs, json.dumps({"scores": scores}))
    zero = time.perf_counter()
    if status != 200 or json.loads(raw).get("ok") is not True:
        sys.exit(f"result save: {status} {raw[:200]!r}")
    run_phase(readers, "after", int(2.0 / TICK), zero)

    answers = [a for r in readers for a in r.answers]
    if os.environ.get("RESULT_LOG"):
        for a in sorted(answers, key=lambda a: (a[0], a[3])):
            print(*a, file=sys.stderr)
    failures = sum(1 for a in answers if a[5] != 200)
    quiet = {p: quantile([a[4] for a in answers if a[0] == "quiet" and a[2] == p], 0.5) for p in PAGES}
    later = [a for a in answers if a[0] == "after"]
    first = max(a[4] for a in later if a[1] == 0)
    worst = max(a[4] for a in later)
    floor = float(os.environ.get("SLOW_FLOOR_MS", "10"))
    slow_until = max((a[3] + a[4] for a in later if a[4] >= max(3 * quiet[a[2]], floor)), default=0)
    over = sum(1 for a in later if a[4] > 200)
    print(f"{save_ms:.1f} {first:.1f} {worst:.1f} {slow_until:.0f} {over} {failures}")


def group_save(n):
    scores = {f"{g}_{i}": {"h": (n + i) % 4, "a": (n + gi) % 3} for gi, g in enumerate(GROUPS) for i in range(6)}
    return json.dumps({"scores": scores})


def saver(port, cookie, index, start, interval, until, times, failures):
    conn = connect(port, f"127.0.63.{index + 1}")
    hdrs = headers(port, cookie) | {"Accept-Encoding": "gzip, deflate", "Content-Type": "application/json", "Origin": f"http://127.0.0.1:{port}",
                                    "Sec-Fetch-Site": "same-origin", "Sec-Fetch-Mode": "cors"}
    k = 0
    while True:
        due = start + k * interval
        if due >= until:
            return
        now = time.perf_counter()
        if due > now:
            time.sleep(due - now)
        k += 1
        status, raw, ms = ask(conn, "POST", "/voorspellingen/wedstrijden", hdrs, group_save(k + 7 * index))
        try:
            ok = status == 200 and json.loads(raw).get("ok") is True
        except ValueError:
            ok = False
        (times if ok else failures).append(ms if ok else status)


def saves(port, cookies, seconds, rate, connections):
    interval = connections / rate
    start = time.perf_counter() + 0.01
    until = start + seconds
    times, failures = [], []
    threads = [threading.Thread(target=saver, args=(port, cookies[1 + i], i, start + i * interval / connections,
                                                    interval, until, times, failures))
               for i in range(connections)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    elapsed = time.perf_counter() - start
    if failures:
        print("failed saves:", sorted(set(failures)), file=sys.stderr)
    print(f"{quantile(times, 0.5):.1f} {quantile(times, 0.99):.1f} {max(times, default=float('nan')):.1f} "
          f"{len(times)} {len(failures)} {len(times) / elapsed:.0f}")


def read_cookies(path):
    with open(path) as f:
        return [line.strip() for line in f if line.strip()]


def main():
    mode, args = sys.argv[1], sys.argv[2:]
    if mode == "after":
        port, admin, cookies, db, match, home, away, clients = args
        after(int(port), admin, read_cookies(cookies), db, match, int(home), int(away), int(clients))
    elif mode == "saves":
        port, cookies, seconds, rate, connections = args
        saves(int(port), read_cookies(cookies), float(seconds), float(rate), int(connections))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
