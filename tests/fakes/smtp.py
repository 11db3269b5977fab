#!/usr/bin/python3
"""A real SMTP server (aiosmtpd) on a loopback port for the tests.

    smtp.py --out FILE [--mode plain|starttls|tls] [--cert C --key K] [--login USER:PASS]

--mode plain: no encryption offered; starttls: STARTTLS offered on a plain connection (AUTH only
after it); tls: TLS from the first byte. With --login the server offers AUTH, refuses mail before
a login and accepts only that user name and password. A recipient whose address starts with
"weiger" is refused with 550.

Every accepted mail is appended to FILE as one JSON line: the envelope, whether the session was
encrypted and logged in, and the message as Python's email package parses it (headers decoded,
each leaf part with its type, charset and decoded text). Prints "PORT <n>" once listening.
"""
import argparse
import email
import email.header
import email.policy
import json
import signal
import socket
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

args = None
lock = threading.Lock()


def decoded(value):
    return str(email.header.make_header(email.header.decode_header(value))) if value is not None else None


class Handler:
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith('weiger'):
            return '550 5.1.1 no such user'
        envelope.rcpt_tos.append(address)
        return '250 OK'

    async def handle_DATA(self, server, session, envelope):
        msg = email.message_from_bytes(envelope.original_content or envelope.content, policy=email.policy.compat32)
        parts = []
        for part in msg.walk():
            if part.is_multipart():
                continue
            payload = part.get_payload(decode=True) or b''
            charset = part.get_content_charset()
            parts.append({'type': part.get_content_type(), 'charset': charset,
                          'encoding': part.get('Content-Transfer-Encoding'),
                          'text': payload.decode(charset or 'ascii', errors='replace')})
        record = {
            'mail_from': envelope.mail_from, 'rcpt_tos': envelope.rcpt_tos,
            # STARTTLS sets session.ssl; an implicit-TLS connection shows on its transport.
            'tls': session.ssl is not None or server.transport.get_extra_info('ssl_object') is not None,
            'authenticated': bool(session.authenticated),
            'raw_subject': msg['Subject'], 'subject': decoded(msg['Subject']),
            'from': msg['From'], 'to': msg['To'], 'date': msg['Date'], 'message_id': msg['Message-ID'],
            'mime_version': msg['MIME-Version'],
            'content_type': msg.get_content_type(), 'multipart': msg.is_multipart(), 'parts': parts,
        }
        with lock, open(args.out, 'a', encoding='utf-8') as f:
            f.write(json.dumps(record) + '\n')
        return '250 Message accepted'


def authenticator(user, password):
    def check(server, session, envelope, mechanism, auth_data):
        ok = isinstance(auth_data, LoginPassword) and auth_data.login == user.encode() and auth_data.password == password.encode()
        # handled=False: aiosmtpd answers 235 or 535 itself.
        return AuthResult(success=ok, handled=False)
    return check


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def main():
    global args
    p = argparse.ArgumentParser()
    p.add_argument('--out', required=True)
    p.add_argument('--mode', choices=['plain', 'starttls', 'tls'], default='plain')
    p.add_argument('--cert')
    p.add_argument('--key')
    p.add_argument('--login')
    args = p.parse_args()

    context = None
    if args.mode != 'plain':
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
    kwargs = {}
    if args.login:
        user, _, password = args.login.partition(':')
        kwargs.update(authenticator=authenticator(user, password), auth_required=True)
        # AUTH only over TLS when STARTTLS is on offer; otherwise the plain or implicit-TLS
        # connection must offer it itself.
        kwargs['auth_require_tls'] = args.mode == 'starttls'
    if args.mode == 'starttls':
        kwargs['tls_context'] = context

    class Ready(Controller):
        # The stock readiness probe speaks plain text; over implicit TLS it would hang.
        def _trigger_server(self):
            with socket.create_connection((self.hostname, self.port), 1.0) as s:
                if args.mode == 'tls':
                    client = ssl.create_default_context()
                    client.check_hostname = False
                    client.verify_mode = ssl.CERT_NONE
                    with client.wrap_socket(s) as t:
                        t.recv(1024)
                else:
                    s.recv(1024)

    port = free_port()
    controller = Ready(Handler(), hostname='127.0.0.1', port=port,
                       ssl_context=context if args.mode == 'tls' else None, **kwargs)
    controller.start()
    print(f'PORT {port}', flush=True)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    stop.wait()
    controller.stop()


if __name__ == '__main__':
    main()
