"""The Python side of bench_websocket_client: the same work through a python3-websockets client.

  websocket_peer.py URL roundtrips COUNT SIZE   COUNT text messages of SIZE bytes, each echoed back
                                                 before the next goes out
  websocket_peer.py URL oneway COUNT SIZE       COUNT text messages of SIZE bytes to a /sink
                                                 session, then "!stats" once they are all in
Prints the seconds the work took (connecting excluded).
"""
import asyncio
import sys
import time

import websockets


async def main(url, mode, count, size):
    message = "x" * size
    async with websockets.connect(url, compression=None, max_size=None) as ws:
        start = time.perf_counter()
        if mode == "roundtrips":
            for _ in range(count):
                await ws.send(message)
                await ws.recv()
        else:
            for _ in range(count):
                await ws.send(message)
            await ws.send("!stats")
            answer = await ws.recv()
            if answer != "%d %d" % (count, count * size):
                raise SystemExit("the server counted " + answer)
        print("%.6f" % (time.perf_counter() - start))


if __name__ == "__main__":
    asyncio.run(main(sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])))
