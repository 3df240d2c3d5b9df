#!/usr/bin/env python3
"""Writes whole-frame inputs (8 MiB) of the shapes that cost a reader the most, for the frame
and envelope targets to run once each under the fuzzers' time limit.
Usage: large_inputs.py <folder>   (makes <folder>/envelope_fuzz and <folder>/frame_fuzz)"""
import os
import struct
import sys

LIMIT = 8 * 1024 * 1024


def envelope(payload: bytes, request_id: bytes = b"r-1") -> bytes:
    return b'{"protocol":1,"request_id":"' + request_id + b'","type":"submit","payload":' + payload + b"}"


def fill(head: bytes, unit: bytes, tail: bytes) -> bytes:
    """head + as many units as fit + tail, within one frame."""
    count = (LIMIT - len(head) - len(tail) - 200) // len(unit)
    return head + unit * count + tail


def bodies():
    yield "long_number", envelope(fill(b"0.", b"7", b""))
    yield "long_integer", envelope(fill(b"", b"9", b""))
    yield "escaped_string", envelope(fill(b'"', b"\\u00e9\\n", b'"'))
    yield "plain_string", envelope(fill(b'"', b"x", b'"'))
    yield "many_numbers", envelope(fill(b"[", b"1e400,", b"0]"))
    yield "nested_arrays", envelope(fill(b"[", b"[[{}],0],", b"0]"))
    yield "repeated_members", envelope(fill(b"{", b'"a":[1],', b'"a":2}'))
    yield "many_members", envelope(b"{" + b",".join(b'"k%d":%d' % (i, i) for i in range(500000)) + b"}")
    yield "deep_open", envelope(fill(b"", b"[", b""))
    yield "long_request_id", envelope(b"null", b"x" * (LIMIT - 200))
    yield "white_space", fill(b"", b" \t\r\n", b"") + envelope(b"null")


def main():
    out = sys.argv[1]
    for target in ("envelope_fuzz", "frame_fuzz"):
        os.makedirs(os.path.join(out, target), exist_ok=True)
    for name, body in bodies():
        assert len(body) <= LIMIT, name
        with open(os.path.join(out, "envelope_fuzz", name), "wb") as f:
            f.write(body)
        # The frame target's first byte picks the piece size: 255 hands out whole frames.
        with open(os.path.join(out, "frame_fuzz", name), "wb") as f:
            f.write(b"\xff" + struct.pack("<I", len(body)) + body)
    # Many small frames, each read and parsed on its own.
    hello = b'{"protocol":1,"request_id":"r","type":"hello"}'
    frame = struct.pack("<I", len(hello)) + hello
    with open(os.path.join(out, "frame_fuzz", "many_frames"), "wb") as f:
        f.write(b"\xff" + frame * (LIMIT // len(frame)))


if __name__ == "__main__":
    main()
