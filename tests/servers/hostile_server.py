"""A server that plays a hostile peer: answers that try to take all of a client's memory, or whose
body length is in doubt.

Binds 127.0.0.1 on a port the OS chooses and prints "READY <port>", then one line per request,
"REQ <method> <path>", and "SENT <n>" when an answer ends (n body bytes went out before the client
stopped reading or the server's cap was reached). Every answer closes its connection. HEAD on any
path answers 200 with no body; every other method reads the request body first.

Paths (query parameters in brackets):
  /te-bomb[?size=<n>]          "Transfer-Encoding: gzip, chunked": a gzip stream of n zero bytes
                               (1 GiB by default), compressed while it is sent
  /ce-bomb[?size=<n>]          "Content-Encoding: gzip" with Content-Length: the same stream, whole
  /head?line=<l>[&line=...][&body=<text>]
                               status 200, exactly the header lines given, then the body text
  /endless[?type=<t>]          chunked JSON text ("[0,0,0,...") that only ends at the cap (1 GiB)
  /announce?length=<n>[&type=<t>]
                               Content-Length n, then JSON text up to the cap
"""
import socket
import sys
import urllib.parse
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CAP = 1 << 30
PIECE = 64 * 1024


def gzip_stream(size):
    """The gzip members of `size` zero bytes, piece by piece, made as they are wanted."""
    compressor = zlib.compressobj(9, zlib.DEFLATED, 31)
    zeros = bytes(1 << 20)
    left = size
    while left > 0:
        block = zeros[: min(left, len(zeros))]
        left -= len(block)
        out = compressor.compress(block)
        if out:
            yield out
    yield compressor.flush()


def json_text():
    """"[0,0,0,..." for ever."""
    yield b"["
    filler = b"0," * (PIECE // 2)
    while True:
        yield filler


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def report(self, line):
        sys.stdout.write(line + "\n")
        sys.stdout.flush()

    def head_lines(self, lines):
        head = "HTTP/1.1 200 OK\r\n" + "".join(line + "\r\n" for line in lines) + "Connection: close\r\n\r\n"
        self.wfile.write(head.encode("latin-1"))

    def send_pieces(self, pieces, chunked, limit=CAP):
        sent = 0
        try:
            for piece in pieces:
                piece = piece[: limit - sent]
                if not piece:
                    break
                if chunked:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                else:
                    self.wfile.write(piece)
                sent += len(piece)
            if chunked:
                self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError, socket.timeout):
            pass
        self.report("SENT %d" % sent)

    def answer(self):
        self.close_connection = True
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        self.report("REQ %s %s" % (self.command, url.path))
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        if self.command == "HEAD":
            self.head_lines(["Content-Length: 0"])
            return
        content_type = "Content-Type: " + query.get("type", ["application/json"])[0]
        if url.path == "/te-bomb":
            size = int(query.get("size", [CAP])[0])
            self.head_lines(["Content-Type: application/octet-stream", "Transfer-Encoding: gzip, chunked"])
            self.send_pieces(gzip_stream(size), chunked=True)
        elif url.path == "/ce-bomb":
            body = b"".join(gzip_stream(int(query.get("size", [CAP])[0])))
            self.head_lines(["Content-Type: application/octet-stream", "Content-Encoding: gzip",
                             "Content-Length: %d" % len(body)])
            self.send_pieces([body], chunked=False)
        elif url.path == "/head":
            self.head_lines(query.get("line", []))
            self.send_pieces([query.get("body", [""])[0].encode("latin-1")], chunked=False)
        elif url.path == "/endless":
            self.head_lines([content_type, "Transfer-Encoding: chunked"])
            self.send_pieces(json_text(), chunked=True)
        elif url.path == "/announce":
            self.head_lines([content_type, "Content-Length: " + query["length"][0]])
            self.send_pieces(json_text(), chunked=False)
        else:
            self.send_error(404)

    do_GET = do_POST = do_HEAD = answer


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print("READY %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
