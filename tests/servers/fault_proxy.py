"""A TCP proxy on 127.0.0.1 that puts one fault between a client and a real server.

    fault_proxy.py --upstream PORT --fault KIND [--side response|request] [--after N] [--from-body]
                   [--ms M] [--size S] [--connections C]

Binds 127.0.0.1 on a port the OS chooses and prints "READY <port>". Every connection it accepts
goes to 127.0.0.1:PORT, and the fault hits the bytes of one direction (--side, the server's
response by default) on every connection. With --from-body, N counts the bytes after the
response head (its first empty line), which passes unharmed. With --connections C only the first C
connections get the fault and later ones pass, so a test can see that the client recovers:

  pass      forwards everything (the control case)
  delay     waits M ms before forwarding each piece
  trickle   forwards one byte every M ms
  stall     forwards the first N bytes, then nothing more, keeping both connections open
  cut       forwards the first N bytes, then closes both connections in order (FIN)
  reset     forwards the first N bytes, then resets the client's connection (RST)
  corrupt   forwards everything with the byte at offset N inverted
  inject    adds a header line of S bytes ("X-Oversized: aaa...") after the status line
  blackhole accepts and reads, never connects upstream and never answers (a handshake that stalls)

For each connection it prints "CONNECTION <n> <bytes to client> <bytes to server>" once the
connection is over, so that a test can tell how far the exchange got.
"""
import argparse
import select
import socket
import struct
import sys
import threading
import time

counter_lock = threading.Lock()
counter = 0


def reset(sock):
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        sock.close()
    except OSError:
        pass


def close(sock):
    if sock is None or sock.fileno() < 0:
        return
    try:
        sock.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    sock.close()


def close_both(a, b):
    close(a)
    close(b)


class Link:
    """One client connection and its upstream connection, pumped by one thread, so that a fault
    acts at once on both directions."""

    def __init__(self, args, client, faulty):
        self.args = args
        self.fault = args.fault if faulty else "pass"
        self.client = client
        self.upstream = None
        self.counts = {"response": 0, "request": 0}
        # The head of the faulty side while it is held back to pass it whole before counting.
        holds = args.from_body or self.fault == "inject"
        self.head = b"" if holds else None

    def run(self):
        if self.fault == "blackhole":
            drain(self.client)
            return
        try:
            self.upstream = socket.create_connection(("127.0.0.1", self.args.upstream))
        except OSError:
            self.client.close()
            return
        peers = {self.client: (self.upstream, "request"), self.upstream: (self.client, "response")}
        try:
            while True:
                readable, _, _ = select.select(list(peers), [], [])
                for source in readable:
                    target, side = peers[source]
                    fault = self.fault if side == self.args.side else "pass"
                    data = source.recv(1 if fault == "trickle" else 65536)
                    if not data or self.forward(data, target, side, fault):
                        close_both(self.client, self.upstream)
                        return
        except OSError:
            close_both(self.client, self.upstream)
            return
        except Stalled:
            close(self.upstream)
            drain(self.client)

    # Sends `data` on with the fault of its side; True once the link is over.
    def forward(self, data, target, side, fault):
        if fault != "pass" and self.head is not None:
            self.head += data
            end = self.head.find(b"\r\n\r\n")
            if end < 0:
                return False
            target.sendall(self.rewrite_head(self.head[: end + 4], fault))
            self.head, data = None, self.head[end + 4 :]
        sent = self.counts[side]
        if fault in ("stall", "cut", "reset") and sent + len(data) >= self.args.after:
            target.sendall(data[: self.args.after - sent])
            self.counts[side] = self.args.after
            if fault == "stall":
                raise Stalled()
            if fault == "reset":
                reset(self.client)
            return True
        if fault == "corrupt" and sent <= self.args.after < sent + len(data):
            at = self.args.after - sent
            data = data[:at] + bytes([data[at] ^ 0xFF]) + data[at + 1 :]
        if fault in ("delay", "trickle"):
            time.sleep(self.args.ms / 1000.0)
        target.sendall(data)
        self.counts[side] += len(data)
        return False

    def rewrite_head(self, head, fault):
        if fault != "inject":
            return head
        line_end = head.find(b"\r\n") + 2
        return head[:line_end] + b"X-Oversized: " + b"a" * self.args.size + b"\r\n" + head[line_end:]


class Stalled(Exception):
    """The faulty side stops here: the client's connection stays open until the client ends it."""


def drain(sock):
    try:
        while sock.recv(65536):
            pass
    except OSError:
        pass
    sock.close()


def serve(args, client):
    global counter
    with counter_lock:
        counter += 1
        serial = counter
    link = Link(args, client, args.connections == 0 or serial <= args.connections)
    link.run()
    print("CONNECTION %d %d %d" % (serial, link.counts["response"], link.counts["request"]), flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--upstream", type=int, required=True)
    parser.add_argument("--fault", required=True,
                        choices=["pass", "delay", "trickle", "stall", "cut", "reset", "corrupt", "inject",
                                 "blackhole"])
    parser.add_argument("--side", choices=["response", "request"], default="response")
    parser.add_argument("--after", type=int, default=0)
    parser.add_argument("--from-body", action="store_true")
    parser.add_argument("--ms", type=int, default=0)
    parser.add_argument("--size", type=int, default=0)
    parser.add_argument("--connections", type=int, default=0)
    args = parser.parse_args()

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    print("READY %d" % listener.getsockname()[1], flush=True)
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(args, client), daemon=True).start()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
