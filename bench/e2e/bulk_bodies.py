#!/usr/bin/env python3
"""Cuts export's JSON Lines into the bulk bodies that convert posts: batches of BATCH documents
that never span two tables (a table's documents are consecutive lines; the table is the part of
the _id before the first "-"), each body {"docs":[...]}. Writes OUT_DIR/body-NNNNNN.json and a
curl configuration OUT_DIR/curl.conf that posts them one after another to URL over one
connection.

    bulk_bodies.py DOCS.jsonl OUT_DIR URL [BATCH]
"""
import json
import os
import sys


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    docs_path, out_dir, url = sys.argv[1:4]
    batch_size = int(sys.argv[4]) if len(sys.argv) == 5 else 500
    os.makedirs(out_dir, exist_ok=True)
    bodies = []

    def flush(batch):
        if not batch:
            return
        path = os.path.join(out_dir, "body-%06d.json" % len(bodies))
        with open(path, "wb") as out:
            out.write(b'{"docs":[' + b",".join(batch) + b"]}")
        bodies.append(path)

    batch, table = [], None
    with open(docs_path, "rb") as docs:
        for line in docs:
            line = line.rstrip(b"\n")
            if not line:
                continue
            doc_table = json.loads(line)["_id"].split("-", 1)[0]
            if batch and (doc_table != table or len(batch) == batch_size):
                flush(batch)
                batch = []
            table = doc_table
            batch.append(line)
    flush(batch)
    with open(os.path.join(out_dir, "curl.conf"), "w") as conf:
        for i, path in enumerate(bodies):
            if i:
                conf.write("next\n")
            conf.write('url = "%s"\nrequest = "POST"\nheader = "Content-Type: application/json"\n'
                       'header = "Expect:"\ndata-binary = "@%s"\noutput = "/dev/null"\nsilent\n'
                       'fail\n' % (url, path))
    print(len(bodies))


if __name__ == "__main__":
    main()
