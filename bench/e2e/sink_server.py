#!/usr/bin/env python3
"""A document server that keeps nothing but counts: it speaks the few requests a conversion
makes (the welcome, a database's creation, deletion and information, bulk uploads) and accepts
every document of a bulk upload at once. Behind the delaying front it stands for a remote server
with capacity to spare, so that what is measured is the client's waiting alone.

    sink_server.py PORT

Listens on 127.0.0.1 only. Every database's document count is the number of distinct _id
values it was sent, so that a run that posted a document twice or not at all shows it.
"""
import asyncio
import json
import sys

databases = {}  # name -> set of _id


def answer(status, reason, payload):
    body = json.dumps(payload).encode()
    head = ("HTTP/1.1 %d %s\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n"
            % (status, reason, len(body))).encode()
    return head + body


def handle(method, path, body):
    parts = [p for p in path.split("?")[0].split("/") if p]
    if not parts:
        return answer(200, "OK", {"couchdb": "Welcome", "version": "3.3.3"})
    name = parts[0]
    if len(parts) == 1:
        if method == "PUT":
            if name in databases:
                return answer(412, "Precondition Failed", {"error": "file_exists"})
            databases[name] = set()
            return answer(201, "Created", {"ok": True})
        if method == "DELETE":
            if databases.pop(name, None) is None:
                return answer(404, "Object Not Found", {"error": "not_found"})
            return answer(200, "OK", {"ok": True})
        if method == "GET":
            if name not in databases:
                return answer(404, "Object Not Found", {"error": "not_found"})
            return answer(200, "OK", {"db_name": name, "doc_count": len(databases[name]),
                                      "doc_del_count": 0, "update_seq": 0})
    if len(parts) == 2 and parts[1] == "_bulk_docs" and method == "POST":
        if name not in databases:
            return answer(404, "Object Not Found", {"error": "not_found"})
        docs = json.loads(body)["docs"]
        ids = databases[name]
        results = []
        for doc in docs:
            ids.add(doc["_id"])
            results.append({"ok": True, "id": doc["_id"], "rev": "1-0"})
        return answer(201, "Created", results)
    return answer(404, "Object Not Found", {"error": "not_found"})


async def serve(reader, writer):
    try:
        while True:
            head = await reader.readuntil(b"\r\n\r\n")
            lines = head.decode("latin-1").split("\r\n")
            method, path, _ = lines[0].split(" ", 2)
            length = 0
            for line in lines[1:]:
                key, _, value = line.partition(":")
                if key.strip().lower() == "content-length":
                    length = int(value.strip())
            body = await reader.readexactly(length) if length else b""
            writer.write(handle(method, path, body))
            await writer.drain()
    except (ConnectionError, asyncio.IncompleteReadError, asyncio.LimitOverrunError, ValueError):
        pass
    finally:
        writer.close()


async def main():
    server = await asyncio.start_server(serve, "127.0.0.1", int(sys.argv[1]), limit=1 << 20)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    asyncio.run(main())
