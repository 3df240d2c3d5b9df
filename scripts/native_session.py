"""Speaks native-messaging frames to the print host and prints what goes each way."""
import base64
import json
import struct
import subprocess
import sys
import time
import zlib


def label_png(width=406, height=609):
    """A 2 x 3 inch label at 203 dpi: a black frame and barcode-like bars on white."""
    rows = []
    for y in range(height):
        row = bytearray([0])  # filter type None
        for x in range(width):
            frame = x < 8 or y < 8 or x >= width - 8 or y >= height - 8
            bars = 40 <= y < 240 and 40 <= x < width - 40 and (x // 6) % 3 != 1
            row.append(0 if frame or bars else 255)
        rows.append(bytes(row))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)  # 8-bit grey
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(b"".join(rows))) + chunk(b"IEND", b""))


def submit(request_id):
    return {"type": "submit", "protocol": 1, "request_id": request_id, "payload": {
        "intent_id": "demo-label-%d" % int(time.time()), "printer": "tovenik-demo", "title": "Demo label",
        "copies": 1, "dpi": 203, "payload": {
            "format": "png", "width_px": 406, "height_px": 609,
            "base64": base64.b64encode(label_png()).decode()}}}


def shorten(text, limit=240):
    return text if len(text) <= limit else text[:limit] + "... (%d bytes)" % len(text)


def main(command):
    first = submit("demo-3")
    intent_id = first["payload"]["intent_id"]
    requests = [
        {"type": "hello", "protocol": 1, "request_id": "demo-1"},
        {"type": "list_printers", "protocol": 1, "request_id": "demo-2"},
        first,
        {"type": "get_job", "protocol": 1, "request_id": "demo-4", "payload": {"intent_id": intent_id}},
        dict(first, request_id="demo-5"),  # the same attempt again: answered as a duplicate
        {"type": "get_job", "protocol": 1, "request_id": "demo-6", "payload": {"intent_id": "no-such-attempt"}},
        {"type": "hello", "protocol": 2, "request_id": "demo-7"},
        {"type": "hello", "protocol": 1, "request_id": "not valid"},
    ]
    host = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    for request in requests:
        body = json.dumps(request, separators=(",", ":")).encode()
        print(f"-> {len(body):>6} bytes  {shorten(body.decode())}")
        host.stdin.write(struct.pack("<I", len(body)) + body)
        host.stdin.flush()
        header = host.stdout.read(4)
        if len(header) < 4:
            print("<- the host ended without answering")
            break
        (length,) = struct.unpack("<I", header)
        print(f"<- {length:>6} bytes  {host.stdout.read(length).decode()}")
    host.stdin.close()
    code = host.wait()
    print(f"host exit code {code}")
    return 0 if code == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
