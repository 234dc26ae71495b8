"""Web-service test server: JSON replies of every kind, an echo of JSON posts, a statistics upload
endpoint that unpacks the uploaded zip, and a slow endpoint that counts the requests it holds at once.

Prints "READY <port>" first, then one line per request: "REQ <method> <path>", and for each statistics
upload "UPLOAD <json>" describing what arrived. Usage: webservice_server.py OUTPUT_DIR

The statistics endpoint takes "die=<when>" to end the whole server process at one point of an upload:
after-head (the probe is answered, then the server is gone), in-post (the post's body is read, nothing
answered), after-store (the upload is unpacked, nothing answered), mid-reply (the answer is announced
with trailing blanks, and only the answer itself is sent: a reader that takes a cut body as whole
sees a complete JSON object).
"""
import email.parser
import email.policy
import io
import json
import os
import sys
import threading
import time
import urllib.parse
import zipfile
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

OUTPUT = sys.argv[1] if len(sys.argv) > 1 else "."
lock = threading.Lock()
held = 0
most_held = 0

JSON_REPLIES = {
    "/json/ok": (200, "application/json", b'{"value": 1, "text": "gr\xc3\xbc\xc3\x9fe"}'),
    "/json/text": (200, "text/plain; charset=utf-8", b'[1, 2, 3]'),
    "/json/html": (200, "text/html", b'{"value": 1}'),
    "/json/octet": (200, "application/octet-stream", b'{"value": 1}'),
    "/json/none": (200, None, b'{"value": 1}'),
    "/json/404": (404, "application/json", b""),
    "/json/500": (500, "application/json", b'{"error": "it broke"}'),
    "/json/400text": (400, "text/plain", b"this is not json"),
    "/json/302": (302, "application/json", b'{"moved": false}'),
    "/json/empty": (200, "application/json", b""),
}

STATS_ANSWERS = {
    "true": b'{"success": true}',
    "false": b'{"success": false}',
    "string": b'{"success": "true"}',
    "array": b'[{"success": true}]',
    "nonjson": b"success",
    "absent": b'{"ok": true}',
}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def note(self, text):
        sys.stdout.write(text + "\n")
        sys.stdout.flush()

    def reply(self, status, content_type, body, reason=None):
        self.send_response(status, reason)
        if content_type:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def handle_any(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        self.note("REQ %s %s" % (self.command, url.path))
        data = self.body()
        if url.path in JSON_REPLIES:
            status, ctype, payload = JSON_REPLIES[url.path]
            reason = {404: "Not Found Here", 500: "Server Broke", 400: "Bad Thing", 302: "Found"}.get(status)
            self.reply(status, ctype, payload, reason)
        elif url.path == "/json/echo":
            echo = {"method": self.command, "contentType": self.headers.get("Content-Type"),
                    "body": json.loads(data.decode("utf-8")) if data else None}
            self.reply(200, "application/json", json.dumps(echo).encode())
        elif url.path == "/stats":
            self.stats(query, data)
        elif url.path == "/stats404":
            self.reply(404, "text/plain", b"no")
        elif url.path == "/slow":
            self.slow()
        elif url.path == "/most-held":
            self.most_held()
        else:
            self.reply(404, "text/plain", b"unknown")

    def die(self):
        self.wfile.flush()
        sys.stdout.flush()
        os._exit(0)

    def stats(self, query, data):
        die = query.get("die")
        if self.command == "HEAD":
            self.reply(200, "text/plain", b"")
            if die == "after-head":
                self.die()
            return
        if die == "in-post":
            self.die()
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
            b"Content-Type: " + self.headers.get("Content-Type", "").encode() + b"\r\n\r\n" + data)
        parts = []
        for part in message.iter_parts():
            payload = part.get_payload(decode=True)
            entry = {"name": part.get_param("name", header="content-disposition"),
                     "filename": part.get_filename(), "type": part.get_content_type(), "files": {}}
            with zipfile.ZipFile(io.BytesIO(payload)) as archive:
                entry["zipTest"] = archive.testzip()
                for info in archive.infolist():
                    target = os.path.join(OUTPUT, os.path.basename(info.filename))
                    with open(target, "wb") as out:
                        out.write(archive.read(info))
                    entry["files"][info.filename] = info.file_size
            parts.append(entry)
        if "add" in query:
            with open(query["add"], "wb") as late:
                late.write(b"arrived during the upload")
        self.note("UPLOAD " + json.dumps(parts))
        answer = STATS_ANSWERS[query.get("answer", "true")]
        if die == "after-store":
            self.die()
        if die == "mid-reply":
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(answer) + 64))
            self.end_headers()
            self.wfile.write(answer)
            self.die()
        self.reply(200, "application/json", answer)

    def slow(self):
        global held, most_held
        with lock:
            held += 1
            most_held = max(most_held, held)
        time.sleep(1.0)
        with lock:
            held -= 1
        self.reply(200, "text/plain", b"slow")

    def most_held(self):
        """The most slow requests held at once since the last ask."""
        global most_held
        with lock:
            answer, most_held = most_held, 0
        self.reply(200, "text/plain", str(answer).encode())

    do_GET = do_POST = do_HEAD = handle_any


class Server(ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 64


server = Server(("127.0.0.1", 0), Handler)
print("READY %d" % server.server_address[1], flush=True)
server.serve_forever()
