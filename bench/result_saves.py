#!/usr/bin/env python3
"""The administrator's result saves beside a chat flood, for bench/result_saves.sh: one keep-alive
connection posts SAVES saves of group C's six results to /admin/groepen one after the other, as
the page does (each with the version the previous answer carried); meanwhile CHATTERS signed-in
participants, each on a connection of its own, send a chat message, poll the messages and ping
their presence as fast as the server answers. Sources are 127.0.61.1, 127.0.61.2, ...

Usage: result_saves.py PORT ADMIN_COOKIE COOKIES SAVES CHATTERS, COOKIES one "name=value" per line.
Prints "<p50 ms> <p99 ms> <max ms> <saves ok> <saves failed> <chat requests/s> <chat failures>",
and the statuses of failed saves on stderr."""
import collections
import http.client
import json
import sys
import threading
import time


def headers(port, cookie):
    return {"Cookie": cookie, "Accept-Encoding": "gzip, deflate, br", "Origin": f"http://127.0.0.1:{port}",
            "Host": f"127.0.0.1:{port}", "Sec-Fetch-Site": "same-origin", "Sec-Fetch-Mode": "cors"}


def body(n):
    return json.dumps({"scores": {f"C_{i}": {"h": (n + i) % 5, "a": (n // 5 + i) % 4} for i in range(6)}})


def saver(port, cookie, saves, times, failures):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60, source_address=("127.0.61.1", 0))
    version = ""
    for n in range(saves):
        h = headers(port, cookie) | {"Content-Type": "application/json"}
        if version:
            h["X-Entry-Version"] = version
        start = time.perf_counter()
        conn.request("POST", "/admin/groepen", body(n), h)
        res = conn.getresponse()
        raw = res.read()
        elapsed = (time.perf_counter() - start) * 1000
        try:
            answer = json.loads(raw)
        except ValueError:
            answer = {}
        if res.status == 200 and answer.get("ok") is True:
            times.append(elapsed)
            version = answer.get("version", "")
        else:
            # The failure page names the failure in its <pre>.
            text = raw.decode("utf-8", "replace")
            text = text[text.find("<pre>") + 5:] if "<pre>" in text else text
            failures.append(f"{res.status} {text[:100]}".replace("\n", " "))


def chatter(port, cookie, index, stop, counts, failures):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60, source_address=(f"127.0.61.{index + 2}", 0))
    h = headers(port, cookie)
    n = 0
    while not stop.is_set():
        n += 1
        for method, path, payload in (("POST", "/chat/send", json.dumps({"message": f"bericht {n}"})),
                                      ("GET", "/chat/messages", None), ("POST", "/chat/ping", "")):
            conn.request(method, path, payload, h | ({"Content-Type": "application/json"} if payload else {}))
            res = conn.getresponse()
            res.read()
            counts[index] += 1
            if res.status != 200:
                failures.append(f"{res.status} {path}")


def main():
    port, admin, cookies, saves, chatters = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
    with open(cookies) as f:
        lines = [line.strip() for line in f if line.strip()]
    stop = threading.Event()
    counts, chat_failures = [0] * chatters, []
    flood = [threading.Thread(target=chatter, args=(port, lines[i], i, stop, counts, chat_failures))
             for i in range(chatters)]
    for t in flood:
        t.start()
    time.sleep(1)  # the flood is under way before the first save
    times, failures = [], []
    start = time.monotonic()
    saver(port, admin, saves, times, failures)
    elapsed = time.monotonic() - start
    stop.set()
    for t in flood:
        t.join()
    for f in failures[:5]:
        print("save:", f, file=sys.stderr)
    for status, n in collections.Counter(chat_failures).most_common():
        print(f"chat: {n} x {status}", file=sys.stderr)
    times.sort()
    pick = lambda q: times[min(len(times) - 1, int(q * len(times)))] if times else float("nan")
    print(f"{pick(0.5):.1f} {pick(0.99):.1f} {times[-1] if times else float('nan'):.1f} {len(times)} {len(failures)} "
          f"{sum(counts) / (elapsed + 1):.0f} {len(chat_failures)}")


if __name__ == "__main__":
    main()
