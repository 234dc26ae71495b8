"""HTTP peer for the HTTP client's tests: the behaviours http_behaviour_server.py does not offer.

Binds 127.0.0.1 on a port the OS chooses and prints "READY <port>".

  /multipart            parses the body with Python's MIME parser: JSON of the parts (data as
                        hex), nested multiparts too, and the parser's defects
  /charset/<name>       a fixed text encoded in <name>, labelled with it
  /close/<n>            n pattern bytes without a length, ended by closing the connection
  /lie/<announce>/<n>   announces a length, sends n pattern bytes, closes
  /record/<tag>         keeps what came (method, headers, the announced length, the body bytes
                        that arrived, in hex) under <tag> and answers 200
  /recorded/<tag>       JSON list of what /record/<tag> received, oldest first
"""

import email.parser
import email.policy
import http.server
import json
import socketserver
import threading

TEXT = "Gr\u00fc\u00dfe aus K\u00f6ln, caf\u00e9 cr\u00e8me"

records_lock = threading.Lock()
records = {}


def pattern(n):
    # The same bytes as http_behaviour_server.py's pattern.
    return bytes(i % 256 for i in range(n))


def describe(message):
    if message.is_multipart():
        return {
            "content_type": message.get_content_type(),
            "boundary": message.get_boundary(),
            "parts": [describe(part) for part in message.iter_parts()],
        }
    return {
        "name": message.get_param("name", header="content-disposition"),
        "filename": message.get_filename(),
        "content_type": message.get("Content-Type"),
        "data": (message.get_payload(decode=True) or b"").hex(),
    }


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, body, content_type):
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def unframed(self, announce, size):
        self.send_response(200)
        if announce is not None:
            self.send_header("Content-Length", announce)
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(pattern(size))
        self.close_connection = True

    def handle_any(self):
        parts = self.path.strip("/").split("/")
        announced = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(announced)
        if parts[0] == "multipart":
            head = "Content-Type: %s\r\n\r\n" % self.headers.get("Content-Type", "")
            message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(head.encode("latin-1") + body)
            result = describe(message)
            result["defects"] = [str(d) for d in message.defects]
            self.answer(json.dumps(result).encode(), "application/json")
        elif parts[0] == "charset":
            self.answer(TEXT.encode(parts[1]), "text/plain; charset=" + parts[1])
        elif parts[0] == "close":
            self.unframed(None, int(parts[1]))
        elif parts[0] == "lie":
            self.unframed(parts[1], int(parts[2]))
        elif parts[0] == "record":
            entry = {
                "method": self.command,
                "headers": [[name, value] for name, value in self.headers.items()],
                "announced": announced,
                "body": body.hex(),
            }
            with records_lock:
                records.setdefault(parts[1], []).append(entry)
            self.answer(b"recorded", "text/plain")
        elif parts[0] == "recorded":
            with records_lock:
                data = json.dumps(records.get(parts[1], []))
            self.answer(data.encode(), "application/json")
        else:
            self.send_error(404)

    do_GET = do_POST = handle_any


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    print("READY %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
