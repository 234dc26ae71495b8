"""HTTP peer for the HTTP client's integration tests.

Binds 127.0.0.1 on a port the OS chooses and prints "READY <port>". With --tls CERT KEY it
serves HTTPS with that certificate.

  /echo                 any method: JSON of method, target, headers (in order) and body (hex)
  /multipart            parses the body with Python's MIME parser: JSON of the parts, nested too
  /chain/<n>            302 to the relative "<n-1>" until 0, which answers 200
  /loop/<a|b>           302 to the other one, for ever
  /status/<code>        that status; ?location= adds a Location header
  /moved?to=<url>       301 to <url> (GET answers it; a POST there is echoed)
  /charset/<name>       a fixed text encoded in <name>, labelled with it
  /bytes/<n>            n deterministic bytes with Content-Length (?delay= seconds first)
  /chunked/<n>          n deterministic bytes, chunked
  /close/<n>            n deterministic bytes ended by closing the connection
  /lie/<announce>/<n>   announces a length, sends n bytes, closes
  /stall                the head, a little of the body, then silence
  /silent               no answer at all for a long time
"""

import email.parser
import email.policy
import http.server
import json
import socketserver
import ssl
import sys
import time
import urllib.parse

TEXT = "Gr\u00fc\u00dfe aus K\u00f6ln, caf\u00e9 cr\u00e8me"


def pattern(n):
    return bytes((i * 31 + 7) % 251 for i in range(n))


def describe(message):
    if message.is_multipart():
        return {
            "content_type": message.get_content_type(),
            "boundary": message.get_boundary(),
            "parts": [describe(part) for part in message.iter_parts()],
        }
    disposition = message.get("Content-Disposition", "")
    return {
        "disposition": disposition,
        "name": message.get_param("name", header="content-disposition"),
        "filename": message.get_filename(),
        "content_type": message.get("Content-Type"),
        "data": (message.get_payload(decode=True) or b"").hex(),
    }


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            data = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0], 16)
                if size == 0:
                    self.rfile.readline()
                    return data
                data += self.rfile.read(size)
                self.rfile.readline()
        return self.rfile.read(int(self.headers.get("Content-Length") or 0))

    def answer(self, status, body=b"", content_type="application/octet-stream", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if content_type:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def handle_any(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        parts = url.path.strip("/").split("/")
        body = self.read_body()
        route = parts[0]

        if route == "echo" or (route == "moved" and self.command == "POST"):
            echo = {
                "method": self.command,
                "target": self.path,
                "headers": [[name, value] for name, value in self.headers.items()],
                "body": body.hex(),
            }
            self.answer(200, json.dumps(echo).encode(), "application/json")
        elif route == "multipart":
            head = "Content-Type: %s\r\n\r\n" % self.headers.get("Content-Type", "")
            parser = email.parser.BytesParser(policy=email.policy.HTTP)
            message = parser.parsebytes(head.encode("latin-1") + body)
            result = describe(message)
            result["defects"] = [str(d) for d in message.defects]
            self.answer(200, json.dumps(result).encode(), "application/json")
        elif route == "chain":
            n = int(parts[1])
            if n > 0:
                self.answer(302, b"redirect body", "text/plain", [("Location", str(n - 1))])
            else:
                self.answer(200, b"end of chain", "text/plain")
        elif route == "loop":
            self.answer(302, b"", None, [("Location", "b" if parts[1] == "a" else "a")])
        elif route == "status":
            extra = [("Location", query["location"][0])] if "location" in query else []
            self.answer(int(parts[1]), b"status body", "text/plain", extra)
        elif route == "moved":
            self.answer(301, b"", None, [("Location", query["to"][0])])
        elif route == "charset":
            name = parts[1]
            self.answer(200, TEXT.encode(name), "text/plain; charset=" + name)
        elif route == "bytes":
            time.sleep(float(query.get("delay", ["0"])[0]))
            self.answer(200, pattern(int(parts[1])))
        elif route == "chunked":
            data = pattern(int(parts[1]))
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for start in range(0, len(data), 1000):
                piece = data[start:start + 1000]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\n\r\n")
        elif route in ("close", "lie"):
            self.send_response(200)
            if route == "lie":
                self.send_header("Content-Length", parts[1])
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(pattern(int(parts[-1])))
            self.wfile.flush()
            self.close_connection = True
        elif route == "stall":
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b"x" * 10)
            self.wfile.flush()
            time.sleep(60)
            self.close_connection = True
        elif route == "silent":
            time.sleep(60)
            self.close_connection = True
        else:
            self.answer(404, b"no such route", "text/plain")

    do_GET = do_HEAD = do_POST = do_PUT = do_DELETE = handle_any


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    if len(sys.argv) == 4 and sys.argv[1] == "--tls":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("READY %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
