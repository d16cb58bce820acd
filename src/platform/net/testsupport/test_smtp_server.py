"""SMTP server for the tests (aiosmtpd) on a free loopback port.

Writes its port to --ready once listening, and each message it takes to a file of --spool:
header lines "mail_from:", "rcpt:" (one per recipient), "ehlo:", "tls:", "auth:", a blank line,
then the message as received.
"""
import argparse
import asyncio
import hmac
import logging
import os
import secrets
import socket
import ssl
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--tls", choices=["plain", "starttls", "implicit"], default="plain")
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--auth", action="store_true", help="offer AUTH and accept the one test user")
    p.add_argument("--auth-clear", action="store_true", help="offer AUTH without TLS as well")
    p.add_argument("--mechanisms", default="LOGIN,PLAIN")
    p.add_argument("--max-tls", choices=["", "1.1"], default="")
    p.add_argument("--user", default="")
    p.add_argument("--password", default="")
    p.add_argument("--spool", required=True)
    p.add_argument("--ready", required=True)
    return p.parse_args()


class Handler:
    def __init__(self, args):
        self.args = args
        self.count = 0

    async def auth_CRAM__MD5(self, server, args):
        challenge = "<%s@qv-test>" % secrets.token_hex(8)
        answer = await server.challenge_auth(challenge)
        if not isinstance(answer, bytes) or b" " not in answer:
            return AuthResult(success=False, handled=False)
        user, digest = answer.rsplit(b" ", 1)
        want = hmac.new(self.args.password.encode(), challenge.encode(), "md5").hexdigest().encode()
        ok = user.decode() == self.args.user and hmac.compare_digest(digest, want)
        if ok:
            server.session.qv_mech = "CRAM-MD5"
        return AuthResult(success=ok, handled=False)

    def authenticate(self, server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login.decode() == self.args.user
              and auth_data.password.decode() == self.args.password)
        if ok:
            session.qv_mech = mechanism
        return AuthResult(success=ok, handled=False)

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        tls = self.args.tls == "implicit" or session.ssl is not None
        head = ["mail_from:" + envelope.mail_from]
        head += ["rcpt:" + r for r in envelope.rcpt_tos]
        head += ["ehlo:%d" % int(session.extended_smtp), "tls:%d" % int(tls),
                 "auth:" + (getattr(session, "qv_mech", "") if session.authenticated else "")]
        name = os.path.join(self.args.spool, "%04d.msg" % self.count)
        with open(name + ".tmp", "wb") as f:
            f.write(("\n".join(head) + "\n\n").encode())
            f.write(envelope.original_content)
        os.rename(name + ".tmp", name)
        return "250 OK"


def tls_context(args):
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(args.cert, args.key)
    if args.max_tls == "1.1":
        warnings.simplefilter("ignore", DeprecationWarning)
        ctx.set_ciphers("DEFAULT:@SECLEVEL=0")
        ctx.minimum_version = ssl.TLSVersion.TLSv1
        ctx.maximum_version = ssl.TLSVersion.TLSv1_1
    return ctx


def serve_old_tls(args, ctx):
    """A blocking handshake, so that the refusal's alert reaches the client before the close."""
    listener = socket.create_server(("127.0.0.1", 0))
    write_ready(args, listener.getsockname()[1])
    while True:
        conn, _ = listener.accept()
        try:
            with ctx.wrap_socket(conn, server_side=True):
                pass
        except (ssl.SSLError, OSError):
            pass
        finally:
            conn.close()


def write_ready(args, port):
    with open(args.ready + ".tmp", "w") as f:
        f.write(str(port))
    os.rename(args.ready + ".tmp", args.ready)


async def main():
    args = arguments
    handler = Handler(args)
    wanted = set(args.mechanisms.split(","))
    excluded = [m for m in ("LOGIN", "PLAIN", "CRAM-MD5") if m not in wanted or not args.auth]
    ctx = tls_context(args) if args.tls != "plain" else None

    def factory():
        return SMTP(handler,
                    hostname="qv-test",
                    tls_context=ctx if args.tls == "starttls" else None,
                    authenticator=handler.authenticate,
                    auth_require_tls=not (args.auth_clear or args.tls == "implicit"),
                    auth_exclude_mechanism=excluded)

    loop = asyncio.get_running_loop()
    server = await loop.create_server(factory, "127.0.0.1", 0,
                                      ssl=ctx if args.tls == "implicit" else None)
    write_ready(args, server.sockets[0].getsockname()[1])
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    logging.getLogger("mail.log").setLevel(logging.ERROR)
    arguments = parse_args()
    if arguments.max_tls:
        serve_old_tls(arguments, tls_context(arguments))
    else:
        asyncio.run(main())
