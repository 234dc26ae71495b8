"""FTP server for the tests: pyftpdlib on 127.0.0.1 with a port the OS picks.

Prints "READY <port>" first; with --trace, then one line "CMD <verb> <argument>" per command it
receives (the argument of PASS is replaced by "***"), so a test can check what the client sent.
"""
import argparse
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--user", default="user")
    parser.add_argument("--password", default="secret")
    parser.add_argument("--home", required=True)
    parser.add_argument("--anonymous", help="folder for anonymous logins (none when absent)")
    parser.add_argument("--banner", help="greeting text; longer than 75 characters makes it multi-line")
    parser.add_argument("--disable", default="", help="commands to answer with 500, comma-separated")
    parser.add_argument("--trace", action="store_true")
    parser.add_argument("--host", default="127.0.0.1")
    args = parser.parse_args()

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.home, perm="elradfmwMT")
    if args.anonymous:
        authorizer.add_anonymous(args.anonymous, perm="elr")

    disabled = {c.strip().upper() for c in args.disable.split(",") if c.strip()}

    class Handler(FTPHandler):
        proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items() if k not in disabled}

        def pre_process_command(self, line, cmd, arg):
            if args.trace:
                shown = "***" if cmd == "PASS" else (arg or "")
                print(f"CMD {cmd} {shown}".rstrip(), flush=True)
            super().pre_process_command(line, cmd, arg)

    Handler.authorizer = authorizer
    Handler.permit_foreign_addresses = False
    Handler.auth_failed_timeout = 0  # a refused login answers at once
    if args.banner:
        Handler.banner = args.banner

    logging.basicConfig(level=logging.ERROR)
    server = FTPServer((args.host, 0), Handler)
    print(f"READY {server.address[1]}", flush=True)
    try:
        server.serve_forever(handle_exit=False)
    except KeyboardInterrupt:
        pass
    finally:
        server.close_all()


if __name__ == "__main__":
    sys.exit(main())
