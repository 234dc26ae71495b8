#!/usr/bin/env python3
"""Runs every example against local test servers and checks what it prints.

Usage: run_examples.py EXAMPLES_BUILD_DIR SERVERS_DIR
The servers listen on 127.0.0.1 on ports the OS chooses and are stopped at the end. Exits non-zero
when an example fails, prints something else than expected, or does not end within its time.
"""
import os
import re
import subprocess
import sys
import tempfile
import threading


def start(servers, script, *args):
    process = subprocess.Popen([sys.executable, os.path.join(servers, script), *args],
                               stdout=subprocess.PIPE, text=True)
    line = process.stdout.readline()
    if not line.startswith("READY "):
        process.kill()
        raise RuntimeError(f"{script} did not start: {line!r}")
    # Servers that log their requests must have their output read, or they stall once it is full.
    threading.Thread(target=lambda: process.stdout.read(), daemon=True).start()
    return process, int(line.split()[1])


def cases(work, ports):
    http = f"http://127.0.0.1:{ports['http']}"
    web = f"http://127.0.0.1:{ports['web']}"
    notes = os.path.join(work, "notes.txt")
    with open(notes, "w") as file:
        file.write("remember the milk\n")
    return [
        ("get_with_progress", [f"{http}/bytes/200000"], {},
         [r"^progress 0 of 200000 bytes$", r"^status 200, 200000 bytes of application/octet-stream$"]),
        ("get_with_progress", [f"{http}/status/404"], {}, None),
        ("download_to_file", [f"{http}/chunked/300000", os.path.join(work, "download.bin")], {},
         [r"^saved 300000 bytes to .*download\.bin$"]),
        ("json_call", [f"{web}/json/echo", f"{web}/json/500"], {},
         [r"^echoed item: Grüße$", r"/json/500 failed: it broke$"]),
        ("multipart_upload", [f"http://127.0.0.1:{ports['core']}/multipart", notes], {},
         [r"^status 200$", r'"name": "title"', r'"filename": "notes.txt"',
          '"data": "' + b"remember the milk\n".hex() + '"']),
        ("signed_url", ["https://service.test/api/items?page=2"], {"NYXWEB_SIGNING_SECRET": "s3cret"},
         [r"^https://service\.test/api/items\?page=2&apikey=[0-9a-f]{32}&timestamp=\d+$",
          r"^param page$", r"^param apikey$", r"^param timestamp$"]),
        ("websocket_client", ["127.0.0.1", str(ports["ws"]), "/chat"], {},
         [r"^connected\nreceived hello\nconnected\nreceived hello again\nclosed$"]),
        ("nu_update", [f"{http}/modified/1000000000", os.path.join(work, "asset.dat")], {},
         [r"^first download: status 200$", r"^second download: status 304$"]),
        ("ftp_upload", ["127.0.0.1", str(ports["ftp"]), "user", "/incoming.txt", notes],
         {"NYXWEB_FTP_PASSWORD": "secret"}, [r"^status 200$", r"^log:\n."]),
    ]


def run(build, name, args, env, expected):
    """An expected list of None means the example must fail with a clear message on stderr."""
    result = subprocess.run([os.path.join(build, name), *args], capture_output=True, text=True, timeout=60,
                            env={**os.environ, **env})
    problems = []
    if expected is None:
        if result.returncode != 1 or not result.stderr.strip():
            problems.append(f"expected a failure with a message, got {result.returncode}")
    else:
        if result.returncode != 0:
            problems.append(f"exit code {result.returncode}")
        problems += [f"no match for {pattern!r}" for pattern in expected
                     if not re.search(pattern, result.stdout, re.MULTILINE)]
    verdict = "ok" if not problems else "FAILED: " + "; ".join(problems)
    print(f"{name} {' '.join(args)}: {verdict}")
    if problems:
        print(f"--- stdout\n{result.stdout}--- stderr\n{result.stderr}---")
    return not problems


def main():
    build, servers = sys.argv[1], sys.argv[2]
    processes = []
    with tempfile.TemporaryDirectory() as work:
        try:
            ports = {}
            ftp_home = os.path.join(work, "ftp")
            os.mkdir(ftp_home)
            for key, script, args in [("http", "http_behaviour_server.py", []), ("core", "httpcore_server.py", []),
                                      ("web", "webservice_server.py", [work]), ("ws", "ws_server.py", []),
                                      ("ftp", "ftp_server.py", ["--home", ftp_home])]:
                process, ports[key] = start(servers, script, *args)
                processes.append(process)
            results = [run(build, *case) for case in cases(work, ports)]
            for name, path, content in [("nu_update", os.path.join(work, "asset.dat"), "fresh"),
                                        ("ftp_upload", os.path.join(ftp_home, "incoming.txt"), "remember the milk\n")]:
                with open(path) as stored:
                    if stored.read() != content:
                        print(f"{name}: FAILED: {path} holds other bytes")
                        results.append(False)
        finally:
            for process in processes:
                process.kill()
                process.wait()
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
