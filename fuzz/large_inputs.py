#!/usr/bin/env python3
"""Writes whole-frame inputs (8 MiB) of the shapes that cost a reader the most, for the frame
and envelope targets, and the same shapes at a sixteenth of the size: a linear reader takes
about as long on one whole frame as on sixteen runs of its sixteenth, a quadratic one sixteen
times as long.
Usage: large_inputs.py <folder>
  (makes <folder>/<target>/whole and <folder>/<target>/part for envelope_fuzz and frame_fuzz)"""
import os
import struct
import sys

LIMIT = 8 * 1024 * 1024
PARTS = 16


def envelope(payload: bytes, request_id: bytes = b"r-1") -> bytes:
    return b'{"protocol":1,"request_id":"' + request_id + b'","type":"submit","payload":' + payload + b"}"


def bodies(limit: int):
    def fill(head: bytes, unit: bytes, tail: bytes) -> bytes:
        """head + as many units as fit + tail, within `limit` bytes."""
        count = (limit - len(head) - len(tail) - 200) // len(unit)
        return head + unit * count + tail

    yield "long_number", envelope(fill(b"0.", b"7", b""))
    yield "long_integer", envelope(fill(b"", b"9", b""))
    yield "escaped_string", envelope(fill(b'"', b"\\u00e9\\n", b'"'))
    yield "plain_string", envelope(fill(b'"', b"x", b'"'))
    yield "many_numbers", envelope(fill(b"[", b"1e400,", b"0]"))
    yield "nested_arrays", envelope(fill(b"[", b"[[{}],0],", b"0]"))
    yield "repeated_members", envelope(fill(b"{", b'"a":[1],', b'"a":2}'))
    members = limit * 500000 // LIMIT
    yield "many_members", envelope(b"{" + b",".join(b'"k%d":%d' % (i, i) for i in range(members)) + b"}")
    yield "deep_open", envelope(fill(b"", b"[", b""))
    yield "long_request_id", envelope(b"null", b"x" * (limit - 200))
    yield "white_space", fill(b"", b" \t\r\n", b"") + envelope(b"null")


def write(path: str, data: bytes):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    out = sys.argv[1]
    for size, limit in (("whole", LIMIT), ("part", LIMIT // PARTS)):
        for name, body in bodies(limit):
            assert len(body) <= limit, name
            write(os.path.join(out, "envelope_fuzz", size, name), body)
            # The frame target's first byte picks the piece size: 255 hands out whole frames.
            write(os.path.join(out, "frame_fuzz", size, name), b"\xff" + struct.pack("<I", len(body)) + body)
        # Many small frames, each read and parsed on its own.
        hello = b'{"protocol":1,"request_id":"r","type":"hello"}'
        frame = struct.pack("<I", len(hello)) + hello
        write(os.path.join(out, "frame_fuzz", size, "many_frames"), b"\xff" + frame * (limit // len(frame)))


if __name__ == "__main__":
    main()
