#!/usr/bin/env python3
"""Connection-level load for bench/connections.sh, against a running server on 127.0.0.1:PORT.

  connections.py readers PORT PID PATH COUNT SECONDS [options]
      COUNT connections (16 per address, 127.0.60.x) ask PATH and read the answer at --rate bytes
      per second through a 16 KiB receive buffer; --too-slow more read at 256 B/s (below the
      server's floor). Meanwhile a bystander on 127.0.0.1 loads --probe every half second. Prints
      the server's VmRSS before, during (median and highest of samples every 0.5 s) and after
      (each second for 6 s after every reader has gone), the kernel's TCP memory, how many
      readers the server closed, and the bystander's latency.
  connections.py heads PORT COUNT ADDRESSES SECONDS
      COUNT connections from ADDRESSES addresses (127.0.70.1 onwards) each send a request head one
      byte per second and never finish it; one the server closes is opened again. Meanwhile a
      bystander on 127.0.0.1 opens a new connection for --probe five times a second. Prints the
      bystander's successes and latency and how many slow heads were connected.

Every request carries what a browser sends: Accept-Encoding (unless --identity) and, with
--cookie, the session cookie (--cookies FILE: one per reader, a different participant each)."""
import argparse
import resource
import socket
import statistics
import threading
import time

BROWSER = "Accept-Encoding: gzip, deflate, br\r\n"


def raise_descriptor_limit():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))


def request(path, cookie="", identity=False):
    head = "GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n" % path
    if not identity:
        head += BROWSER
    if cookie:
        head += "Cookie: %s\r\n" % cookie
    return (head + "\r\n").encode()


def vm_rss_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def tcp_memory_mb():
    """Memory of all TCP sockets on the machine (both ends of loopback), from /proc/net/sockstat."""
    with open("/proc/net/sockstat") as f:
        for line in f:
            if line.startswith("TCP:"):
                parts = line.split()
                return int(parts[parts.index("mem") + 1]) * 4096 / 2**20
    return 0.0


def peer_closed(sock):
    """True once the server has ended the connection (reset or end of stream), even while data it
    sent before still waits unread in this socket."""
    state = sock.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 8)[0]
    return state != 1  # TCP_ESTABLISHED


def fetch(port, req, source="127.0.0.1", timeout=5.0):
    """One request on a new connection; (status, seconds) or (None, seconds) when it failed."""
    start = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout, source_address=(source, 0)) as s:
            s.sendall(req)
            data = b""
            want = None
            while want is None or len(data) < want:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
                end = data.find(b"\r\n\r\n")
                if want is None and end >= 0:
                    length = 0
                    for line in data[:end].split(b"\r\n")[1:]:
                        name, _, value = line.partition(b":")
                        if name.strip().lower() == b"content-length":
                            length = int(value)
                    want = end + 4 + length
            status = int(data.split(b" ", 2)[1]) if data.startswith(b"HTTP/") else None
            if want is None or len(data) < want:
                status = None
            return status, time.monotonic() - start
    except OSError:
        return None, time.monotonic() - start


class Bystander(threading.Thread):
    def __init__(self, port, req, period):
        super().__init__(daemon=True)
        self.port, self.req, self.period = port, req, period
        self.times, self.failures, self.statuses = [], 0, {}
        self.running = True

    def run(self):
        while self.running:
            tick = time.monotonic()
            status, took = fetch(self.port, self.req)
            self.statuses[status] = self.statuses.get(status, 0) + 1
            if status == 200:
                self.times.append(took * 1000)
            else:
                self.failures += 1
            time.sleep(max(0.0, self.period - (time.monotonic() - tick)))

    def report(self):
        tries = len(self.times) + self.failures
        if not self.times:
            return "bystander: 0 of %d answered (%s)" % (tries, self.statuses)
        q = sorted(self.times)
        return "bystander: %d of %d answered 200, latency median %.1f ms, p99 %.1f ms, max %.1f ms, other: %s" % (
            len(q), tries, statistics.median(q), q[min(len(q) - 1, int(len(q) * 0.99))], q[-1],
            {k: v for k, v in self.statuses.items() if k != 200})


def readers(args):
    cookies = [args.cookie] * (args.count + args.too_slow)
    if args.cookies:
        with open(args.cookies) as f:
            lines = [line.strip() for line in f if line.strip()]
        cookies = [lines[i % len(lines)] for i in range(len(cookies))]
    rss_before = vm_rss_mb(args.pid)
    tcp_before = tcp_memory_mb()
    conns = []
    for i in range(args.count + args.too_slow):
        slow = i >= args.count
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16384)
        s.bind(("127.0.60.%d" % (1 + i // 16), 0))
        s.connect(("127.0.0.1", args.port))
        s.sendall(request(args.path, cookies[i], args.identity))
        s.setblocking(False)
        conns.append({"sock": s, "rate": 256 if slow else args.rate, "read": 0, "closed_at": None, "slow": slow})
    start = time.monotonic()
    bystander = Bystander(args.port, request(args.probe, args.cookie), 0.5)
    bystander.start()
    samples, tcp_samples = [], []
    next_sample = start
    step = 0.1
    while time.monotonic() - start < args.seconds:
        tick = time.monotonic()
        for c in conns:
            if c["closed_at"] is not None:
                continue
            if peer_closed(c["sock"]):
                c["closed_at"] = tick - start
                continue
            try:
                data = c["sock"].recv(max(1, int(c["rate"] * step)))
                if not data:
                    c["closed_at"] = tick - start
                c["read"] += len(data)
            except BlockingIOError:
                pass
            except OSError:
                c["closed_at"] = tick - start
        if tick >= next_sample:
            samples.append(vm_rss_mb(args.pid))
            tcp_samples.append(tcp_memory_mb())
            next_sample += 0.5
        time.sleep(max(0.0, step - (time.monotonic() - tick)))
    bystander.running = False
    for c in conns:
        c["sock"].close()
    bystander.join()
    after = []
    for _ in range(6):
        time.sleep(1)
        after.append("%.1f" % vm_rss_mb(args.pid))
    normal = [c for c in conns if not c["slow"]]
    too_slow = [c for c in conns if c["slow"]]
    closed = [c["closed_at"] for c in normal if c["closed_at"] is not None]
    print("readers: %d at %d B/s of %s%s, %d s" % (args.count, args.rate, args.path,
                                                   " (no Accept-Encoding)" if args.identity else "", args.seconds))
    print("VmRSS MB: before %.1f, during median %.1f, highest %.1f, after 1-6 s %s" % (
        rss_before, statistics.median(samples), max(samples), " ".join(after)))
    print("TCP memory MB (whole machine): before %.1f, during highest %.1f" % (tcp_before, max(tcp_samples)))
    print("readers closed by the server: %d of %d%s; bytes read per reader: median %d" % (
        len(closed), len(normal), " (at %.0f-%.0f s)" % (min(closed), max(closed)) if closed else "",
        statistics.median(c["read"] for c in normal)))
    if too_slow:
        shut = [c["closed_at"] for c in too_slow if c["closed_at"] is not None]
        print("readers at 256 B/s closed by the server: %d of %d%s" % (
            len(shut), len(too_slow), " (at %.0f-%.0f s)" % (min(shut), max(shut)) if shut else ""))
    print(bystander.report())


def heads(args):
    per = [args.count // args.addresses + (1 if i < args.count % args.addresses else 0) for i in range(args.addresses)]
    sources = []
    for a, n in enumerate(per):
        sources += ["127.0.%d.%d" % (70 + (a + 1) // 256, (a + 1) % 256)] * n
    head = b"GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + b"a" * 8192
    conns = [None] * args.count
    sent = [0] * args.count
    reopened = 0

    def open_one(i):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.settimeout(2)
        s.bind((sources[i], 0))
        s.connect(("127.0.0.1", args.port))
        s.setblocking(False)
        return s

    for i in range(args.count):
        try:
            conns[i] = open_one(i)
            conns[i].send(head[:1])
            sent[i] = 1
        except OSError:
            conns[i] = None
    print("slow heads connected at the start: %d of %d" % (sum(c is not None for c in conns), args.count))
    start = time.monotonic()
    bystander = Bystander(args.port, request(args.probe, args.cookie), 0.2)
    bystander.start()
    counts = []
    while time.monotonic() - start < args.seconds:
        tick = time.monotonic()
        for i in range(args.count):
            if conns[i] is not None:
                try:
                    conns[i].recv(4096)  # an answer (a refusal) or the end: either way this one is done
                    done = True
                except BlockingIOError:
                    done = False
                except OSError:
                    done = True
                if done:
                    conns[i].close()
                    conns[i] = None
                    reopened += 1
            if conns[i] is None:
                try:
                    conns[i], sent[i] = open_one(i), 0
                except OSError:
                    conns[i] = None
                    continue
            try:
                conns[i].send(head[sent[i] % len(head):][:1])
                sent[i] += 1
            except OSError:
                pass
        counts.append(sum(c is not None for c in conns))
        time.sleep(max(0.0, 1.0 - (time.monotonic() - tick)))
    bystander.running = False
    bystander.join()
    for s in conns:
        if s is not None:
            s.close()
    print("slow heads: %d from %d addresses for %d s; connected each second: median %d; closed by the server and "
          "opened again: %d" % (args.count, args.addresses, args.seconds, statistics.median(counts), reopened))
    print(bystander.report())


def main():
    raise_descriptor_limit()
    p = argparse.ArgumentParser()
    sub = p.add_subparsers(dest="what", required=True)
    r = sub.add_parser("readers")
    r.add_argument("port", type=int)
    r.add_argument("pid", type=int)
    r.add_argument("path")
    r.add_argument("count", type=int)
    r.add_argument("seconds", type=float)
    r.add_argument("--rate", type=int, default=2048)
    r.add_argument("--too-slow", type=int, default=0)
    r.add_argument("--identity", action="store_true")
    r.add_argument("--cookie", default="")
    r.add_argument("--cookies", default="")
    r.add_argument("--probe", default="/")
    h = sub.add_parser("heads")
    h.add_argument("port", type=int)
    h.add_argument("count", type=int)
    h.add_argument("addresses", type=int)
    h.add_argument("seconds", type=float)
    h.add_argument("--cookie", default="")
    h.add_argument("--probe", default="/ping")
    args = p.parse_args()
    readers(args) if args.what == "readers" else heads(args)


if __name__ == "__main__":
    main()
