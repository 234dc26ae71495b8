"""WebSocket server (python3-websockets) for the WinHTTP and WebSocket client tests.

Prints "READY <port>" first. With --log, then two lines per WebSocket session (a test that asks
for them must read them, or the server stalls once the pipe is full):
  OPEN <path> <JSON list of the request's [name, value] header pairs, as sent>
  CLOSED <close code the server saw, or None>

Options:
  --log           the session lines above
  --port N        listen on that port instead of one the OS chooses
  --host ADDRESS  listen on that loopback address (127.0.0.1 unless given; ::1 for IPv6)
  --tls CERT KEY  serve wss with that certificate and key (PEM files)

Paths:
  /reject...      answers the upgrade with 404
  /stall...       never answers the upgrade request
  /deaf...        accepts, then reads nothing more (a close frame is never answered)
  /sink...        a session that counts what it receives and echoes nothing (commands still work)
  anything else   a session: messages starting with "!" are commands, all others are echoed

Commands:
  !fragments N K  a text message of N bytes sent as K fragments
  !binary N       a binary message of N bytes
  !empty          an empty text message
  !burst N        N text messages "m0" .. "m<N-1>"
  !ping           a ping; once the pong is in, the text "pong"
  !close C R      a close frame with code C and reason R
  !drop           the TCP connection is cut without a close frame
  !stats          the text "<messages> <bytes>" received so far in this session (commands excluded)
"""
import argparse
import asyncio
import errno
import http
import json
import ssl
import sys

import websockets


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


LOGGING = False


def log(line):
    if LOGGING:
        say(line)


def text_of(size):
    pattern = "abcdefghijklmnopqrstuvwxyz0123456789"
    return (pattern * (size // len(pattern) + 1))[:size]


async def process_request(path, headers):
    if path.startswith("/reject"):
        return http.HTTPStatus.NOT_FOUND, [("Content-Type", "text/plain")], b"no WebSocket here\n"
    if path.startswith("/stall"):
        await asyncio.Future()
    return None


async def command(ws, line, stats):
    name, *args = line[1:].split(" ", 2)
    if name == "fragments":
        size, parts = int(args[0]), int(args[1])
        text = text_of(size)
        step = -(-size // parts)
        await ws.send([text[i:i + step] for i in range(0, size, step)])
    elif name == "binary":
        await ws.send(b"\x01" * int(args[0]))
    elif name == "empty":
        await ws.send("")
    elif name == "burst":
        for i in range(int(args[0])):
            await ws.send("m%d" % i)
    elif name == "ping":
        await asyncio.wait_for(await ws.ping(), 10)
        await ws.send("pong")
    elif name == "close":
        await ws.close(int(args[0]), args[1] if len(args) > 1 else "")
    elif name == "drop":
        ws.transport.abort()
    elif name == "stats":
        await ws.send("%d %d" % (stats[0], stats[1]))


async def session(ws):
    path = ws.path
    log("OPEN %s %s" % (path, json.dumps([list(item) for item in ws.request_headers.raw_items()])))
    try:
        if path.startswith("/deaf"):
            ws.transport.pause_reading()
            await asyncio.Future()
        stats = [0, 0]
        async for message in ws:
            if isinstance(message, str) and message.startswith("!"):
                await command(ws, message, stats)
                continue
            stats[0] += 1
            stats[1] += len(message)
            if not path.startswith("/sink"):
                await ws.send(message)
    except websockets.ConnectionClosed:
        pass
    log("CLOSED %s" % ws.close_code)


async def serve(options, context):
    """A given port may be held for a moment by a client that keeps trying it: its connect can take
    that very port as its own source port (a TCP self-connection) until it gives up on the garbage
    it reads. The bind is tried again for up to five seconds."""
    for attempt in range(100):
        try:
            return await websockets.serve(session, options.host, options.port, ssl=context,
                                          process_request=process_request,
                                          max_size=None, compression=None)
        except OSError as error:
            if error.errno != errno.EADDRINUSE or not options.port or attempt == 99:
                raise
            await asyncio.sleep(0.05)


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--tls", nargs=2)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--log", action="store_true")
    options = parser.parse_args()
    global LOGGING
    LOGGING = options.log
    context = None
    if options.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*options.tls)
    server = await serve(options, context)
    say("READY %d" % server.sockets[0].getsockname()[1])
    await asyncio.Future()


if __name__ == "__main__":
    asyncio.run(main())
