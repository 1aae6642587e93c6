#!/usr/bin/python3
"""Scripted WebSocket peers on 127.0.0.1 for the socket tests, as many as a
test program asks for, each on a port of its own, from one process.

Each line on stdin is one JSON command:
  {"open": k, "config": CONFIG}   start peer k on a free port
  {"close": k}                    stop peer k: its port closes and its
                                  connections drop (as if its process ended)
The process ends at the end of its input.

CONFIG is {"tls": {"cert": path, "key": path} or null, "connections":
[behaviour, ...]}; connection n of the peer follows behaviour n (the last
one repeats). A behaviour may hold:
  refuse: HTTP status      answer the upgrade with that status
  send: [text, ...]        texts sent once open
  burst: n                 then n texts {"type":"seq","i":k}
  after_frames: n          wait for n received frames before the end action
  delay: seconds           wait before the end action
  close: [code, reason]    end with this close frame
  close_none: true         end with a close frame without a code
  reset: true              end by dropping the TCP connection
  pong: true               answer {"type":"ping"} with {"type":"pong"}
  echo: true               send every received text back
  deep: n / big: n         a text nested n levels deep / of about n bytes
  bad_utf8: true           a text frame that is not UTF-8
  raw: hex                 these bytes as they are (a frame that breaks the protocol)
Without an end action the connection stays open until the client closes it.
A POST (the session activation of the REST client) gets
{"ok": true, "session_id": "sess-<n>"}, or {"ok": false} for the first
CONFIG["fail_posts"] of them.

Every line written to stdout is one JSON object with the peer's "peer": k:
{"port"} once it listens, {"closed": true} once it stopped, and
{"event": "connect", "n", "path", "headers", "t"}, {"event": "frame", "n",
"text", "binary", "t"} and {"event": "end", "n", "code"}. "t" is the
process's monotonic clock (the test's steady clock) when the upgrade
request or the frame arrived; "code" is the close code received from the
client (1006: none).
"""
import asyncio
import http
import json
import ssl
import sys
import time

import websockets
from websockets.datastructures import Headers
from websockets.exceptions import AbortHandshake
from websockets.legacy.server import WebSocketServerProtocol


def out(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


class Peer:
    """One scripted peer: its behaviours, its counts and its connections."""

    def __init__(self, key, config):
        self.key = key
        self.config = config
        self.behaviours = config["connections"]
        self.count = {"n": 0, "posts": 0}
        self.index = {}
        self.protocols = set()
        self.server = None

    def out(self, obj):
        obj["peer"] = self.key
        out(obj)

    def behaviour(self, n):
        return self.behaviours[min(n, len(self.behaviours) - 1)]

    async def start(self):
        context = None
        if self.config.get("tls"):
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(self.config["tls"]["cert"], self.config["tls"]["key"])
        peer = self

        class Protocol(WebSocketServerProtocol):
            def connection_made(self, transport):
                peer.protocols.add(self)
                super().connection_made(transport)

            def connection_lost(self, exc):
                peer.protocols.discard(self)
                super().connection_lost(exc)

            async def read_http_request(self):
                line = await self.reader.readline()
                if line.startswith(b"POST"):
                    length = 0
                    while True:
                        h = await self.reader.readline()
                        if h in (b"\r\n", b"\n", b""):
                            break
                        name, _, value = h.decode("latin-1").partition(":")
                        if name.strip().lower() == "content-length":
                            length = int(value.strip())
                    if length:
                        await self.reader.readexactly(length)
                    peer.count["posts"] += 1
                    if peer.count["posts"] <= peer.config.get("fail_posts", 0):
                        body = json.dumps({"ok": False, "error": "no session"}).encode()
                    else:
                        body = json.dumps({"ok": True, "session_id": "sess-%d" % peer.count["posts"]}).encode()
                    peer.out({"event": "post", "path": line.decode("latin-1").split(" ")[1]})
                    raise AbortHandshake(http.HTTPStatus(200), Headers([("Content-Type", "application/json")]), body)
                self.reader._buffer[0:0] = line
                return await super().read_http_request()

        self.server = await websockets.serve(self.handler, "127.0.0.1", 0, ssl=context, create_protocol=Protocol,
                                             process_request=self.process_request, ping_interval=None,
                                             compression=None, max_size=None)
        self.out({"port": self.server.sockets[0].getsockname()[1]})

    def stop(self):
        # As the end of a process: the port closes, the connections drop.
        self.server.server.close()
        for protocol in list(self.protocols):
            if protocol.transport is not None:
                protocol.transport.abort()
        self.out({"closed": True})

    def process_request(self, path, headers):
        n = self.count["n"]
        self.count["n"] += 1
        self.index[id(headers)] = n
        self.out({"event": "connect", "n": n, "path": path, "headers": [[k, v] for k, v in headers.raw_items()],
                  "t": time.monotonic()})
        b = self.behaviour(n)
        if "refuse" in b:
            self.out({"event": "end", "n": n, "code": -b["refuse"]})
            return (http.HTTPStatus(b["refuse"]), [], b"refused\n")
        return None

    async def handler(self, ws, path=None):
        n = self.index.pop(id(ws.request_headers))
        b = self.behaviour(n)
        frames = {"count": 0}
        enough = asyncio.Event()
        if b.get("after_frames", 0) == 0:
            enough.set()

        async def reader():
            try:
                async for message in ws:
                    binary = isinstance(message, bytes)
                    text = message.decode("utf-8", "replace") if binary else message
                    self.out({"event": "frame", "n": n, "text": text, "binary": binary, "t": time.monotonic()})
                    frames["count"] += 1
                    if frames["count"] >= b.get("after_frames", 0):
                        enough.set()
                    if b.get("pong") and text == '{"type":"ping"}':
                        await ws.send('{"type":"pong"}')
                    if b.get("echo") and not binary:
                        await ws.send(text)
            except websockets.ConnectionClosed:
                pass

        task = asyncio.ensure_future(reader())
        # The client may close first (a message it refuses): the end is still recorded.
        try:
            for text in b.get("send", []):
                await ws.send(text)
            if b.get("deep"):
                await ws.send("[" * b["deep"] + "]" * b["deep"])
            if b.get("big"):
                await ws.send(json.dumps({"type": "big", "x": "x" * b["big"]}))
            if b.get("bad_utf8"):
                await ws.write_frame(True, websockets.frames.OP_TEXT, b'{"type":"\xff"}')
            if b.get("raw"):
                ws.transport.write(bytes.fromhex(b["raw"]))
            for i in range(b.get("burst", 0)):
                await ws.send(json.dumps({"type": "seq", "i": i}))
            ending = any(k in b for k in ("close", "close_none", "reset"))
            if ending:
                await enough.wait()
                if b.get("delay"):
                    await asyncio.sleep(b["delay"])
                if "close" in b:
                    await ws.close(b["close"][0], b["close"][1])
                elif b.get("close_none"):
                    await ws.write_close_frame(websockets.frames.Close(1005, ""), b"")
                    try:
                        await asyncio.wait_for(ws.wait_closed(), 2)
                    except asyncio.TimeoutError:
                        pass
                else:
                    ws.transport.abort()
        except websockets.ConnectionClosed:
            pass
        await task
        await ws.wait_closed()
        self.out({"event": "end", "n": n, "code": ws.close_code})


async def main():
    loop = asyncio.get_running_loop()
    commands = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(commands), sys.stdin)
    peers = {}
    while True:
        line = await commands.readline()
        if not line:
            return
        command = json.loads(line)
        if "open" in command:
            peer = Peer(command["open"], command["config"])
            peers[peer.key] = peer
            await peer.start()
        elif "close" in command and command["close"] in peers:
            peers.pop(command["close"]).stop()


asyncio.run(main())
