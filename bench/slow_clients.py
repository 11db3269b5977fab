#!/usr/bin/env python3
"""Slow clients for bench/http.sh: N loopback connections that each send a request head one byte
per second and never finish it; one the server closes is opened again, so N stay connected.

Usage: slow_clients.py PORT COUNT SECONDS. Sources are 127.0.50.1, 127.0.50.2, ... with ten
connections each (below the server's cap of 16 per address). Stops by itself after SECONDS and
prints how many connections the server closed on the way."""
import socket
import sys
import time

HEAD = b"GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + b"a" * 4096


def open_one(port, index):
    source = "127.0.50.%d" % (1 + index // 10)
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.settimeout(2)
    s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    s.setblocking(False)
    return s


def closed(s):
    try:
        s.recv(4096)  # an answer or the end of the stream: either way this one is done
        return True
    except BlockingIOError:
        return False
    except OSError:
        return True


def main():
    port, count, seconds = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
    conns = [None] * count
    sent = [0] * count
    reopened = 0
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        tick = time.monotonic()
        for i in range(count):
            if conns[i] is not None and closed(conns[i]):
                conns[i].close()
                conns[i] = None
                reopened += 1
            if conns[i] is None:
                try:
                    conns[i], sent[i] = open_one(port, i), 0
                except OSError:
                    continue
            try:
                conns[i].send(HEAD[sent[i] % len(HEAD):][:1])
                sent[i] += 1
            except OSError:
                pass
        time.sleep(max(0.0, 1.0 - (time.monotonic() - tick)))
    for s in conns:
        if s is not None:
            s.close()
    print("slow clients: %d connections, %d closed by the server and opened again" % (count, reopened))


if __name__ == "__main__":
    main()
