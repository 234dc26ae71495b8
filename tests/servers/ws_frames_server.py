"""Raw WebSocket server for protocol and fault cases: it does the HTTP upgrade itself and then plays
exact bytes, so that it can send what no proper server library would (bad frames, bad close codes,
cut connections). Standard library only.

Prints "READY <port>" first, then one line per event (a test reads what it needs; the lines are
short, so an unread pipe does not fill up in one test):
  CONN <n> <path> script|echo    connection n asked for path; it plays the script or just echoes
  FRAME <n> <opcode> <fin> <hex> a frame the client sent (payload unmasked, in hex)
  EOF <n>                        the client closed the connection (or it broke)
With --randomness, what the client chose at random, in place of the frame lines:
  KEY <n> <Sec-WebSocket-Key>    once per connection
  MASK <n> <hex>                 the masking key of each frame the client sent

Paths:
  /play/<name>/<step>/...  upgrade, play the steps, then echo (unless a step ends the connection);
                           the name only tells scripts apart
  /mute/<name>             read the upgrade request and never answer it; hold until the client goes
  anything else            upgrade and echo

Only the first connection to a given path plays its script: later ones to the same path are plain
echo sessions, so that a client that reconnects after a fault finds a working server.

Steps:
  <hex>    these bytes, as they are (a whole frame, part of one, or garbage)
  p<ms>    pause
  r        read one frame from the client and log it; after the server's own close frame, a close
           from the client ends the session
  h        hold: log the client's frames and answer nothing, not even a close, until it goes
  x        cut the connection at once (reset, no close frame)
  s<hex>   send these bytes over and over until the connection breaks (a frame that never ends, or
           fragments for ever), logging the client's frames meanwhile

Echo session: data messages come back whole as one frame of their type, pings are answered with a
pong of the same payload, and a close frame is answered with the same close payload (unless the
server's own close went first). Then the server closes the connection first, as RFC 6455 has it.
"""
import argparse
import base64
import hashlib
import socket
import struct
import sys
import threading
import time

GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
LOCK = threading.Lock()
SEEN = set()
COUNT = [0]
RANDOMNESS = False


def say(line):
    with LOCK:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


class Closed(Exception):
    pass


def read_exact(conn, size):
    data = b""
    while len(data) < size:
        chunk = conn.recv(size - len(data))
        if not chunk:
            raise Closed()
        data += chunk
    return data


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            raise Closed()
        data += chunk
        if len(data) > 65536:
            raise Closed()
    head = data.split(b"\r\n\r\n", 1)[0].decode("latin-1")
    lines = head.split("\r\n")
    path = lines[0].split(" ")[1] if len(lines[0].split(" ")) > 1 else "/"
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    return path, headers


def upgrade(conn, headers):
    accept = base64.b64encode(hashlib.sha1((headers.get("sec-websocket-key", "") + GUID).encode()).digest())
    conn.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 b"Sec-WebSocket-Accept: " + accept + b"\r\n\r\n")


def read_frame(conn, n):
    """One frame from the client, logged; (opcode, fin, payload)."""
    first, second = read_exact(conn, 2)
    length = second & 0x7F
    if length == 126:
        length = struct.unpack("!H", read_exact(conn, 2))[0]
    elif length == 127:
        length = struct.unpack("!Q", read_exact(conn, 8))[0]
    mask = read_exact(conn, 4) if second & 0x80 else b"\0\0\0\0"
    payload = bytes(b ^ mask[i % 4] for i, b in enumerate(read_exact(conn, length)))
    opcode, fin = first & 0x0F, first >> 7
    if RANDOMNESS:
        say("MASK %d %s" % (n, mask.hex()))
    else:
        say("FRAME %d %d %d %s" % (n, opcode, fin, payload.hex() if len(payload) <= 256 else "long"))
    return opcode, fin, payload


def frame(opcode, payload):
    length = len(payload)
    if length < 126:
        head = struct.pack("!BB", 0x80 | opcode, length)
    elif length < 65536:
        head = struct.pack("!BBH", 0x80 | opcode, 126, length)
    else:
        head = struct.pack("!BBQ", 0x80 | opcode, 127, length)
    return head + payload


def echo(conn, n, state):
    message, kind = b"", None
    while True:
        opcode, fin, payload = read_frame(conn, n)
        if opcode == 8:
            if not state["closing"]:
                conn.sendall(frame(8, payload))
            return
        if opcode == 9:
            conn.sendall(frame(10, payload))
        elif opcode in (1, 2, 0):
            if opcode:
                kind = opcode
            message += payload
            if fin:
                conn.sendall(frame(kind or 1, message))
                message, kind = b"", None


def hold(conn, n):
    while True:
        read_frame(conn, n)


def hold_until_end(conn, n):
    try:
        hold(conn, n)
    except Exception:  # Closed, or the client's reset after its close frame
        pass


def stream(conn, n, unit):
    reader = threading.Thread(target=hold_until_end, args=(conn, n), daemon=True)
    reader.start()
    chunk = unit * max(1, 65536 // len(unit))
    try:
        while True:
            conn.sendall(chunk)
    finally:
        reader.join(10)  # what the client sent is logged before the connection's end


def cut(conn):
    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    conn.close()


def serve(conn):
    with LOCK:
        COUNT[0] += 1
        n = COUNT[0]
    try:
        try:
            path, headers = read_request(conn)
        except Closed:
            say("EOF %d" % n)
            return
        with LOCK:
            first = path not in SEEN
            SEEN.add(path)
        parts = [p for p in path.split("/") if p]
        scripted = first and parts and parts[0] in ("play", "mute")
        say("CONN %d %s %s" % (n, path, "script" if scripted else "echo"))
        if RANDOMNESS:
            say("KEY %d %s" % (n, headers.get("sec-websocket-key", "")))
        if scripted and parts[0] == "mute":
            while conn.recv(4096):
                pass
            raise Closed()
        upgrade(conn, headers)
        state = {"closing": False}  # the server has sent its close frame
        if scripted:
            for step in parts[2:]:
                if step == "r":
                    if read_frame(conn, n)[0] == 8 and state["closing"]:
                        break
                elif step == "h":
                    hold(conn, n)
                elif step == "x":
                    cut(conn)
                    say("EOF %d" % n)
                    return
                elif step.startswith("s"):
                    stream(conn, n, bytes.fromhex(step[1:]))
                elif step.startswith("p"):
                    time.sleep(int(step[1:]) / 1000.0)
                else:
                    data = bytes.fromhex(step)
                    state["closing"] |= len(data) > 0 and data[0] & 0x0F == 8
                    conn.sendall(data)
            else:
                echo(conn, n, state)
        else:
            echo(conn, n, state)
        # The close handshake is over (or the client failed the connection): the server closes the
        # TCP connection first, as RFC 6455 has it, and waits for the client to follow.
        conn.shutdown(socket.SHUT_WR)
        while conn.recv(4096):
            pass
        say("EOF %d" % n)
    except Exception:  # Closed, a broken connection, a bad script
        say("EOF %d" % n)
    finally:
        try:
            conn.close()
        except OSError:
            pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--randomness", action="store_true")
    options = parser.parse_args()
    global RANDOMNESS
    RANDOMNESS = options.randomness
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", options.port))
    listener.listen(16)
    say("READY %d" % listener.getsockname()[1])
    while True:
        conn, _ = listener.accept()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
