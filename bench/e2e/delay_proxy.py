#!/usr/bin/env python3
"""A local HTTP front that adds a fixed delay to every request, as a server across a wide-area
link would: each request is held for the delay, then passed to the server on a connection of its
own (one per client connection, kept alive as the client keeps its own); answers come back as
they are.

    delay_proxy.py LISTEN_PORT BACKEND_PORT DELAY_MS

Listens on 127.0.0.1 only. Requests must carry their body by Content-Length (no chunked uploads),
which is what every client of the comparison sends.
"""
import asyncio
import sys


async def pipe(reader, writer):
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            writer.write(data)
            await writer.drain()
    except (ConnectionError, asyncio.IncompleteReadError):
        pass
    finally:
        try:
            writer.close()
        except Exception:
            pass


async def forward_requests(reader, writer, delay):
    try:
        while True:
            head = await reader.readuntil(b"\r\n\r\n")
            length = 0
            for line in head.split(b"\r\n")[1:]:
                name, _, value = line.partition(b":")
                if name.strip().lower() == b"content-length":
                    length = int(value.strip())
            body = await reader.readexactly(length) if length else b""
            await asyncio.sleep(delay)
            writer.write(head + body)
            await writer.drain()
    except (ConnectionError, asyncio.IncompleteReadError, asyncio.LimitOverrunError):
        pass
    finally:
        try:
            writer.close()
        except Exception:
            pass


async def serve(backend_port, delay, client_reader, client_writer):
    try:
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", backend_port)
    except OSError:
        client_writer.close()
        return
    await asyncio.gather(forward_requests(client_reader, server_writer, delay),
                         pipe(server_reader, client_writer))


async def main():
    listen_port, backend_port, delay_ms = (int(a) for a in sys.argv[1:4])
    server = await asyncio.start_server(
        lambda r, w: serve(backend_port, delay_ms / 1000.0, r, w), "127.0.0.1", listen_port,
        limit=1 << 20)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    asyncio.run(main())
