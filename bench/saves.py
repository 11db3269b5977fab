#!/usr/bin/env python3
"""Participants saving their whole group stage, for bench/speed.sh: CONNECTIONS keep-alive
connections, each signed in as the next participant of COOKIES (one "name=value" per line), post
all 72 scores as the entry page does, one save after the other, for SECONDS; the scores change
with every save. Sources are 127.0.60.1, 127.0.60.2, ...: the readers of the same run fill the
server's cap of 16 connections for 127.0.0.1.

Usage: saves.py PORT COOKIES SECONDS CONNECTIONS. Prints "<p50 ms> <p99 ms> <max ms> <saves> <failed>"."""
import http.client
import json
import sys
import threading
import time

GROUPS = "ABCDEFGHIJKL"


def body(n):
    scores = {f"{g}_{i}": {"h": (n + i) % 4, "a": (n + gi) % 3} for gi, g in enumerate(GROUPS) for i in range(6)}
    return json.dumps({"scores": scores})


def saver(port, cookie, index, until, times, failures):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30, source_address=(f"127.0.60.{index + 1}", 0))
    headers = {"Content-Type": "application/json", "Cookie": cookie, "Accept-Encoding": "gzip, deflate, br",
               "Origin": f"http://127.0.0.1:{port}", "Host": f"127.0.0.1:{port}", "Sec-Fetch-Site": "same-origin"}
    n = 0
    while time.monotonic() < until:
        n += 1
        start = time.perf_counter()
        conn.request("POST", "/voorspellingen/wedstrijden", body(n + 7 * index), headers)
        res = conn.getresponse()
        answer = res.read()
        elapsed = (time.perf_counter() - start) * 1000
        if res.status == 200 and json.loads(answer).get("ok") is True:
            times.append(elapsed)
        else:
            failures.append(res.status)


def main():
    port, cookies, seconds, connections = int(sys.argv[1]), sys.argv[2], float(sys.argv[3]), int(sys.argv[4])
    with open(cookies) as f:
        lines = [line.strip() for line in f if line.strip()]
    until = time.monotonic() + seconds
    times, failures = [], []
    threads = [threading.Thread(target=saver, args=(port, lines[i], i, until, times, failures)) for i in range(connections)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    times.sort()
    if not times:
        print("- - - 0", len(failures))
        return
    pick = lambda q: times[min(len(times) - 1, int(q * len(times)))]
    print(f"{pick(0.5):.1f} {pick(0.99):.1f} {times[-1]:.1f} {len(times)} {len(failures)}")


if __name__ == "__main__":
    main()
