#!/usr/bin/python3
"""Starts the test servers of the Windows suites on the build machine.

A Windows test process under Wine cannot start a Linux program and keep its PID, so it asks this
launcher instead: it connects to 127.0.0.1:<port> (NYX_LAUNCHER_PORT), sends the program's
arguments one per line followed by an empty line, and reads "PID <pid>" and then the program's
standard output. When the test closes its side (or dies), the program is stopped: SIGTERM, then
SIGKILL after five seconds, by its PID; the launcher then closes the connection. Prints
"READY <port>" once it listens; SIGTERM stops it and every program it started.
"""
import signal
import socket
import subprocess
import sys
import threading

children = set()
children_lock = threading.Lock()


def stop(child):
    if child.poll() is None:
        child.terminate()
        try:
            child.wait(5)
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()


def relay_output(child, conn):
    try:
        for chunk in iter(lambda: child.stdout.read1(4096), b""):
            conn.sendall(chunk)
    except OSError:
        pass


def serve(conn):
    with conn:
        request = b""
        while not request.endswith(b"\n\n"):
            data = conn.recv(4096)
            if not data:
                return
            request += data
        argv = [a.decode() for a in request[:-2].split(b"\n")]
        try:
            child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        except OSError as error:
            conn.sendall(f"FAILED {error}\n".encode())
            return
        with children_lock:
            children.add(child)
        conn.sendall(f"PID {child.pid}\n".encode())
        threading.Thread(target=relay_output, args=(child, conn), daemon=True).start()
        try:
            while conn.recv(4096):
                pass
        except OSError:
            pass
        stop(child)
        with children_lock:
            children.discard(child)


def main():
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)

    def end(*_):
        with children_lock:
            for child in list(children):
                stop(child)
        sys.exit(0)

    signal.signal(signal.SIGTERM, end)
    print(f"READY {listener.getsockname()[1]}", flush=True)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
