#!/usr/bin/python3
"""Plays the ESPN site API and API-Football v3 on a loopback port for the tests.

What each request gets comes from a scenario file, read afresh on every request so a test can
change it between runs:

    {"espn":        {"20260611": RESPONSE, "default": RESPONSE},
     "apifootball": {"2026-06-11": RESPONSE, "status": RESPONSE, "default": RESPONSE}}

ESPN requests are keyed by their `dates` value, API-Football fixtures by `date`, its status
request by "status". A RESPONSE is an object with any of:
    "file": name under data/      "json": an inline body        "body": a text body
    "status": HTTP status (200)   "delay": seconds before answering
    "hang": true (never answers in time)   "size": a body of that many bytes
    "nolength": true (no Content-Length; the body ends with the connection)
    "redirect": a URL for a 302 ("{port}" is replaced by this server's port)
Every request is appended to the log file as one JSON line: service, host, path, query, key.
Prints "PORT <n>" once listening.
"""
import argparse
import json
import os
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'data')
SCOREBOARD = '/apis/site/v2/sports/soccer/fifa.world/scoreboard'
EMPTY = {'espn': {'json': {'events': []}}, 'apifootball': {'json': {'errors': [], 'response': []}}}

args = None
log_lock = threading.Lock()


def scenario():
    with open(args.scenario, encoding='utf-8') as f:
        return json.load(f)


class Handler(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *_):
        pass

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        if url.path == SCOREBOARD:
            service, key = 'espn', query.get('dates', '')
        elif url.path == '/fixtures':
            service, key = 'apifootball', query.get('date', '')
        elif url.path == '/status':
            service, key = 'apifootball', 'status'
        else:
            service, key = 'other', ''
        with log_lock, open(args.log, 'a', encoding='utf-8') as f:
            f.write(json.dumps({'service': service, 'host': self.headers.get('Host'), 'path': url.path,
                                'query': query, 'key': self.headers.get('x-apisports-key')}) + '\n')
        if service == 'other':
            return self.answer(404, b'{"message": "not found"}')
        table = scenario().get(service, {})
        self.play(table.get(key, table.get('default', EMPTY[service])))

    def play(self, r):
        if r.get('hang'):
            time.sleep(60)
            return
        time.sleep(r.get('delay', 0))
        status = r.get('status', 200)
        if 'redirect' in r:
            self.send_response(302)
            self.send_header('Location', r['redirect'].replace('{port}', str(self.server.server_port)))
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        if 'file' in r:
            with open(os.path.join(DATA, r['file']), 'rb') as f:
                body = f.read()
        elif 'json' in r:
            body = json.dumps(r['json']).encode()
        elif 'size' in r:
            body = b'{"events": [], "padding": "' + b'x' * max(0, r['size'] - 30) + b'"}'
        else:
            body = r.get('body', '').encode()
        self.answer(status, body, length=not r.get('nolength'))

    def answer(self, status, body, length=True):
        try:
            self.send_response(status)
            self.send_header('Content-Type', 'application/json')
            if length:
                self.send_header('Content-Length', str(len(body)))
            else:
                self.send_header('Connection', 'close')
                self.close_connection = True
            self.end_headers()
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client gave up (time-out or size limit), which is what some tests want


def main():
    global args
    p = argparse.ArgumentParser()
    p.add_argument('--scenario', required=True)
    p.add_argument('--log', required=True)
    p.add_argument('--tls', nargs=2, metavar=('CERT', 'KEY'))
    args = p.parse_args()
    server = ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    server.daemon_threads = True
    if args.tls:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(*args.tls)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print('PORT', server.server_port, flush=True)
    server.serve_forever()


if __name__ == '__main__':
    sys.exit(main())
