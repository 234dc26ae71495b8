"""HTTP/1.1 server for network-update download tests.

Prints "READY <port>" first. With --log, then one line per accepted connection ("CONNECTION") and
per request ("REQUEST <path> ims=<If-Modified-Since or -> auth=<Authorization or ->"), so that a test
can count connections and see what was asked (a test that asks for the lines must read them). Bodies are the repeating text "0123456789abcdef" cut to size.

Endpoints (a query string is accepted and ignored everywhere):
  /data/<size>            200 with Content-Length
  /lm/<epoch>/<size>      200 with Last-Modified at that time (If-Modified-Since is ignored)
  /status/<code>          that status with a short page (no body for 204 and 304)
  /nolocation/<code>      a redirect status without Location, with a short page
  /auth/<size>            401 with a Basic challenge unless the credentials are user:secret
  /drop/<size>            announces <size> bytes, sends half, closes the connection
  /redirect/<rest>        302 to /<rest>
  /slow/<size>            200, 16 KiB pieces with a pause between them
  /stall/<size>           announces <size> bytes, sends half, then sends nothing more for a minute
  /tricklehead            a response head that never ends: one header line every half second
  /chunked/<size>         200, chunked, no Content-Length
  /text                   a UTF-8 text with characters beyond ASCII
"""
import base64
import email.utils
import http.server
import socketserver
import sys
import time

PATTERN = b"0123456789abcdef"
TEXT = "Grüße aus Köln – 10 €\n".encode("utf-8")
CREDENTIALS = "Basic " + base64.b64encode(b"user:secret").decode()


def body(size):
    whole, rest = divmod(size, len(PATTERN))
    return PATTERN * whole + PATTERN[:rest]


LOGGING = "--log" in sys.argv[1:]


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def log(line):
    if LOGGING:
        say(line)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        super().setup()
        log("CONNECTION")

    def log_message(self, *args):
        pass

    def send_body(self, code, data, headers=()):
        self.send_response(code)
        self.send_header("Content-Length", str(len(data)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        log("REQUEST %s ims=%s auth=%s" % (path, self.headers.get("If-Modified-Since", "-"),
                                           self.headers.get("Authorization", "-")))
        parts = path.strip("/").split("/")
        kind, args = parts[0], parts[1:]
        try:
            getattr(self, "get_" + kind)(*args)
        except (AttributeError, TypeError, ValueError):
            self.send_body(400, b"bad test request\n")
        except (BrokenPipeError, ConnectionResetError):
            pass

    def get_data(self, size):
        self.send_body(200, body(int(size)))

    def get_lm(self, epoch, size):
        stamp = email.utils.formatdate(int(epoch), usegmt=True)
        self.send_body(200, body(int(size)), [("Last-Modified", stamp)])

    def get_status(self, code):
        if int(code) in (204, 304):
            self.send_response(int(code))
            self.end_headers()
            return
        self.send_body(int(code), ("status %s page\n" % code).encode())

    def get_nolocation(self, code):
        self.send_body(int(code), b"moved somewhere\n")

    def get_stall(self, size):
        data = body(int(size))
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data[: len(data) // 2])
        self.wfile.flush()
        time.sleep(60)

    def get_tricklehead(self):
        self.wfile.write(b"HTTP/1.1 200 OK\r\n")
        for n in range(120):
            self.wfile.write(b"X-Trickle-%d: x\r\n" % n)
            self.wfile.flush()
            time.sleep(0.5)

    def get_auth(self, size):
        if self.headers.get("Authorization") == CREDENTIALS:
            self.send_body(200, body(int(size)))
        else:
            self.send_body(401, b"who are you?\n", [("WWW-Authenticate", 'Basic realm="nu"')])

    def get_drop(self, size):
        data = body(int(size))
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data[: len(data) // 2])
        self.wfile.flush()
        self.close_connection = True

    def get_redirect(self, *rest):
        self.send_response(302)
        self.send_header("Location", "/" + "/".join(rest))
        self.send_header("Content-Length", "0")
        self.end_headers()

    def get_slow(self, size):
        data = body(int(size))
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        for at in range(0, len(data), 16384):
            self.wfile.write(data[at : at + 16384])
            self.wfile.flush()
            time.sleep(0.02)

    def get_chunked(self, size):
        data = body(int(size))
        self.send_response(200)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        for at in range(0, len(data), 10000):
            piece = data[at : at + 10000]
            self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
        self.wfile.write(b"0\r\n\r\n")

    def get_text(self):
        self.send_body(200, TEXT, [("Content-Type", "text/plain; charset=utf-8")])


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    say("READY %d" % server.server_address[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
