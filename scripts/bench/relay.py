#!/usr/bin/env python3
"""A TCP relay that adds a fixed delay each way: the round trip of a player's
link, in front of the bench's nginx (scripts/bench/bench.sh, shaped-link section).

  bench_relay.py LISTEN_HOST LISTEN_PORT TARGET_HOST TARGET_PORT ONE_WAY_MS

Every piece of data read from one side is written to the other ONE_WAY_MS
later, in order; a request therefore waits a full round trip for its first
byte, and so does each round of a TLS handshake. The kernel's bandwidth
shaper (tbf) sits on the link behind the relay. What this cannot model: TCP
itself still sees the short round trip of the namespace link, so its
handshake costs nothing extra and slow start ramps faster than on a real long
link. At most LIMIT bytes wait in the relay per direction; beyond that it stops
reading, so the sender feels the back pressure.
"""
import asyncio, collections, sys, time

LIMIT = 8 << 20


async def pipe(reader, writer, delay):
    queue = collections.deque()  # (due, bytes)
    queued = 0
    more = asyncio.Event()
    room = asyncio.Event()
    room.set()
    done = False

    async def pump():
        nonlocal queued
        while True:
            while not queue:
                if done:
                    return
                more.clear()
                await more.wait()
            due, data = queue[0]
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            queue.popleft()
            if data is None:
                return
            writer.write(data)
            await writer.drain()
            queued -= len(data)
            if queued <= LIMIT:
                room.set()

    task = asyncio.ensure_future(pump())
    try:
        while True:
            await room.wait()
            data = await reader.read(1 << 16)
            due = time.monotonic() + delay
            if not data:
                queue.append((due, None))
                more.set()
                break
            queue.append((due, data))
            queued += len(data)
            if queued > LIMIT:
                room.clear()
            more.set()
        done = True
        await task
        if writer.can_write_eof():
            writer.write_eof()
    except (ConnectionError, OSError):
        task.cancel()
        writer.close()


async def handle(cr, cw, target, delay):
    try:
        sr, sw = await asyncio.open_connection(*target)
    except OSError:
        cw.close()
        return
    for w in (cw, sw):
        sock = w.get_extra_info("socket")
        if sock is not None:
            import socket
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    await asyncio.gather(pipe(cr, sw, delay), pipe(sr, cw, delay), return_exceptions=True)
    for w in (cw, sw):
        w.close()


async def main():
    host, port, thost, tport, ms = sys.argv[1:6]
    delay = float(ms) / 1000
    target = (thost, int(tport))
    server = await asyncio.start_server(lambda r, w: handle(r, w, target, delay), host, int(port),
                                        backlog=256)
    print("relay", host, port, "->", thost, tport, "one way", ms, "ms", flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
