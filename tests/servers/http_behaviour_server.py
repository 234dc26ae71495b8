"""An HTTP/1.1 server with one path per behaviour a client must cope with.

Binds 127.0.0.1 on a port the OS chooses and prints "READY <port>". Every response carries
"X-Connection: <n>", the serial number of the TCP connection it went out on, so a test can tell
whether its requests shared a connection; GET /stats answers {"connections": accepted so far,
"max_concurrent": most connections open at once}.

Paths (query parameters in brackets):
  /status/<code>[?reason=text]       that status with that reason phrase and a short body
  /echo                              JSON of method, path, headers (list of pairs), body in hex
  /redirect/<code>?to=<location>     that status with Location exactly as given
  /bytes/<n>                         n bytes of a repeating pattern, with Content-Length
  /chunked/<n>[?piece=<size>]        n pattern bytes in chunks of `piece` bytes
  /modified/<epoch>                  Last-Modified at that time; 304 when If-Modified-Since >= it
  /slow-head/<ms>                    waits, then answers
  /slow-body/<ms>[?size=<n>]         sends the head and half the body, waits, sends the rest
  /drop/<n>                          announces n bytes, sends half of them and resets the connection
  /close                             answers with "Connection: close" and closes
  /garbage                           answers with a line that is not an HTTP status line
  /folded                            a head whose first header line is folded (continues nothing)
  /basic/<user>/<password>           401 with a Basic challenge unless those credentials came
  /digest/<user>/<password>          401 with a Digest challenge unless a valid Digest answer came
  /duplicate                         two X-Dup header lines
  /loop                              302 to itself
"""
import base64
import hashlib
import json
import socket
import struct
import threading
import time
import urllib.parse
import urllib.request
from email.utils import formatdate, parsedate_to_datetime
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PATTERN = bytes(range(256)) * 256

state_lock = threading.Lock()
stats = {"connections": 0, "open": 0, "max_concurrent": 0}


def pattern(n):
    out = bytearray()
    while len(out) < n:
        out += PATTERN[: n - len(out)]
    return bytes(out)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        super().setup()
        with state_lock:
            stats["connections"] += 1
            stats["open"] += 1
            stats["max_concurrent"] = max(stats["max_concurrent"], stats["open"])
            self.serial = stats["connections"]

    def finish(self):
        try:
            super().finish()
        finally:
            with state_lock:
                stats["open"] -= 1

    def log_message(self, *args):
        pass

    def body_in(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def answer(self, code, body=b"", headers=(), reason=None):
        self.send_response(code, reason)
        self.send_header("X-Connection", str(self.serial))
        for name, value in headers:
            self.send_header(name, value)
        if not any(name.lower() == "content-length" for name, _ in headers):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def handle_any(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        parts = [urllib.parse.unquote(p) for p in url.path.split("/")[1:]]
        body = self.body_in()
        name = parts[0] if parts else ""
        handler = getattr(self, "do_path_" + name.replace("-", "_"), None)
        if handler is None:
            self.answer(404, b"no such path")
            return
        handler(parts[1:], query, body)

    do_GET = do_POST = do_PUT = do_HEAD = do_DELETE = do_PATCH = handle_any

    def do_path_stats(self, args, query, body):
        with state_lock:
            data = json.dumps(stats).encode()
        self.answer(200, data, [("Content-Type", "application/json")])

    def do_path_status(self, args, query, body):
        self.answer(int(args[0]), b"status body", [("Content-Type", "text/plain")], query.get("reason"))

    def do_path_echo(self, args, query, body):
        data = json.dumps({
            "method": self.command,
            "path": self.path,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": body.hex(),
        }).encode()
        self.answer(200, data, [("Content-Type", "application/json; charset=utf-8")])

    def do_path_redirect(self, args, query, body):
        self.answer(int(args[0]), b"moved", [("Location", query["to"])])

    def do_path_bytes(self, args, query, body):
        self.answer(200, pattern(int(args[0])), [("Content-Type", "application/octet-stream")])

    def do_path_chunked(self, args, query, body):
        data = pattern(int(args[0]))
        piece = int(query.get("piece", "1000"))
        self.send_response(200)
        self.send_header("X-Connection", str(self.serial))
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        for i in range(0, len(data), piece):
            chunk = data[i:i + piece]
            self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
        self.wfile.write(b"0\r\n\r\n")

    def do_path_modified(self, args, query, body):
        stamp = int(args[0])
        since = self.headers.get("If-Modified-Since")
        if since and parsedate_to_datetime(since).timestamp() >= stamp:
            self.answer(304, b"", [("Last-Modified", formatdate(stamp, usegmt=True))])
            return
        self.answer(200, b"fresh", [("Last-Modified", formatdate(stamp, usegmt=True))])

    def do_path_slow_head(self, args, query, body):
        time.sleep(int(args[0]) / 1000)
        self.answer(200, b"late")

    def do_path_slow_body(self, args, query, body):
        size = int(query.get("size", "1000"))
        data = pattern(size)
        self.send_response(200)
        self.send_header("X-Connection", str(self.serial))
        self.send_header("Content-Length", str(size))
        self.end_headers()
        self.wfile.write(data[: size // 2])
        self.wfile.flush()
        time.sleep(int(args[0]) / 1000)
        self.wfile.write(data[size // 2:])

    def do_path_drop(self, args, query, body):
        size = int(args[0])
        self.send_response(200)
        self.send_header("Content-Length", str(size))
        self.end_headers()
        self.wfile.write(pattern(size // 2))
        self.wfile.flush()
        # An abortive close: the client sees a reset, not a clean end.
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.close_connection = True
        self.connection.close()

    def do_path_close(self, args, query, body):
        self.close_connection = True
        self.answer(200, b"bye", [("Connection", "close")])

    def do_path_garbage(self, args, query, body):
        self.wfile.write(b"THIS IS NOT HTTP\r\n\r\n")
        self.close_connection = True

    def do_path_folded(self, args, query, body):
        self.wfile.write(b"HTTP/1.1 200 OK\r\n Folded: onto nothing\r\nContent-Length: 0\r\n\r\n")
        self.close_connection = True

    def do_path_loop(self, args, query, body):
        self.answer(302, b"again", [("Location", "/loop")])

    def do_path_duplicate(self, args, query, body):
        self.answer(200, b"", [("X-Dup", "first"), ("X-Dup", "second")])

    def do_path_basic(self, args, query, body):
        expected = "Basic " + base64.b64encode(f"{args[0]}:{args[1]}".encode()).decode()
        if self.headers.get("Authorization") == expected:
            self.answer(200, b"welcome")
        else:
            self.answer(401, b"who are you", [("WWW-Authenticate", 'Basic realm="nyx"')])

    def do_path_digest(self, args, query, body):
        user, password = args[0], args[1]
        realm, nonce = "nyx", "8c4fbc2ad7a34e02"
        auth = self.headers.get("Authorization", "")
        if auth.startswith("Digest ") and self.digest_ok(auth[7:], user, password, realm, nonce):
            self.answer(200, b"welcome")
            return
        challenge = f'Digest realm="{realm}", nonce="{nonce}", qop="auth", algorithm=MD5'
        self.answer(401, b"who are you", [("WWW-Authenticate", challenge)])

    def digest_ok(self, text, user, password, realm, nonce):
        fields = {}
        for item in urllib.request.parse_http_list(text):
            key, _, value = item.partition("=")
            fields[key.strip()] = value.strip().strip('"')
        if fields.get("username") != user or fields.get("nonce") != nonce:
            return False
        md5 = lambda s: hashlib.md5(s.encode()).hexdigest()
        ha1 = md5(f"{user}:{realm}:{password}")
        ha2 = md5(f"{self.command}:{fields.get('uri')}")
        expected = md5(f"{ha1}:{nonce}:{fields.get('nc')}:{fields.get('cnonce')}:{fields.get('qop')}:{ha2}")
        return fields.get("response") == expected



def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print("READY %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
