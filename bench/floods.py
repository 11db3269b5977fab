#!/usr/bin/env python3
"""One participant flooding the chat and one match's comments, and the answer of a match with
3,000 comments: what the flood limits let through and what a refusal costs.

Starts BINARY on PORT with a fresh data folder, registers and signs in one participant, then for
SECONDS per endpoint sends from CONNECTIONS keep-alive connections as fast as answers come (the
headers a browser sends). Prints Markdown: answers per second by status, messages stored, the
latency of accepted and refused sends, and the size of /reacties/<match> with 3,000 comments.

Usage: floods.py BINARY PORT [SECONDS] [CONNECTIONS]"""
import http.client
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse


def request(port, method, path, body=None, headers=None):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    conn.request(method, path, body, headers or {})
    res = conn.getresponse()
    data = res.read()
    conn.close()
    return res, data


def sign_in(port, db):
    form = {"email": "flood@example.com", "password": "geheim123"}
    reg = dict(form, name="Flood", password2="geheim123")
    same_site = {"Content-Type": "application/x-www-form-urlencoded", "Origin": f"http://127.0.0.1:{port}",
                 "Sec-Fetch-Site": "same-origin"}
    request(port, "POST", "/registreren", urllib.parse.urlencode(reg), same_site)
    subprocess.run(["sqlite3", db, "UPDATE participants SET approved = 1"], check=True)
    res, _ = request(port, "POST", "/inloggen", urllib.parse.urlencode(form), same_site)
    cookie = res.getheader("Set-Cookie").split(";")[0]
    return {"Cookie": cookie, "Accept-Encoding": "gzip, deflate, br", "Origin": f"http://127.0.0.1:{port}",
            "Sec-Fetch-Site": "same-origin", "Content-Type": "application/json"}


def flood(port, headers, path, seconds, connections):
    statuses, accepted, refused = {}, [], []
    lock = threading.Lock()
    until = time.monotonic() + seconds

    def sender(index):
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        n = 0
        while time.monotonic() < until:
            n += 1
            start = time.perf_counter()
            conn.request("POST", path, json.dumps({"message": f"flood {index}.{n}"}), headers)
            res = conn.getresponse()
            res.read()
            ms = (time.perf_counter() - start) * 1000
            with lock:
                statuses[res.status] = statuses.get(res.status, 0) + 1
                (accepted if res.status == 200 else refused).append(ms)

    threads = [threading.Thread(target=sender, args=(i,)) for i in range(connections)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return statuses, sorted(accepted), sorted(refused)


def median(values):
    return f"{values[len(values) // 2]:.2f}" if values else "–"


def main():
    binary, port = sys.argv[1], int(sys.argv[2])
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 10
    connections = int(sys.argv[4]) if len(sys.argv) > 4 else 4
    folder = tempfile.mkdtemp(prefix="kp-floods-")
    db = os.path.join(folder, "kopbalpot.db")
    env = dict(os.environ, PROGRAMDATA=folder, KOPBALPOT_DATA_DIR=folder, PORT=str(port), HOST="127.0.0.1",
               KOPBALPOT_NOW="2026-06-20T14:05:00", SECRET_KEY="bench-secret", ADMIN_PASS="bench-admin")
    server = subprocess.Popen([binary, "--no-ui"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            try:
                request(port, "GET", "/ping")
                break
            except OSError:
                time.sleep(0.1)
        headers = sign_in(port, db)

        print(f"One participant, {connections} keep-alive connections, {seconds:g} s per endpoint.\n")
        print("| endpoint | answers/s | 200 | 429 | other | stored | ms accepted (median) | ms refused (median) |")
        print("|---|---:|---:|---:|---:|---:|---:|---:|")
        for path, table in (("/chat/send", "chat_messages"), ("/reacties/C/4/bericht", "match_reactions")):
            statuses, accepted, refused = flood(port, headers, path, seconds, connections)
            total = sum(statuses.values())
            stored = subprocess.run(["sqlite3", db, f"SELECT COUNT(*) FROM {table}"], capture_output=True, text=True,
                                    check=True).stdout.strip()
            other = total - statuses.get(200, 0) - statuses.get(429, 0)
            print(f"| `{path}` | {total / seconds:.0f} | {statuses.get(200, 0)} | {statuses.get(429, 0)} | {other} | "
                  f"{stored} | {median(accepted)} | {median(refused)} |")

        subprocess.run(["sqlite3", db, "INSERT INTO match_reactions (pid, name, grp, match_idx, message, created_at) "
                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                        "SELECT 1, 'Flood', 'E', 2, 'reactie nummer ' || i || ' over deze wedstrijd', "
                        "'2026-06-20T13:00:00' FROM n"], check=True)
        get = {k: v for k, v in headers.items() if k in ("Cookie",)}
        _, plain = request(port, "GET", "/reacties/E/2", None, get)
        res, packed = request(port, "GET", "/reacties/E/2", None, dict(get, **{"Accept-Encoding": "gzip, deflate, br"}))
        print(f"\n`/reacties/E/2` with 3,000 comments: {len(json.loads(plain)['messages'])} comments, "
              f"{len(plain):,} bytes ({len(packed):,} as {res.getheader('Content-Encoding') or 'identity'}).")
    finally:
        server.terminate()
        server.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
