"""Speaks native-messaging frames to the print host and prints what goes each way."""
import json
import struct
import subprocess
import sys

REQUESTS = [
    {"type": "hello", "protocol": 1, "request_id": "demo-1"},
    {"type": "list_printers", "protocol": 1, "request_id": "demo-2"},
    {"type": "get_job", "protocol": 1, "request_id": "demo-3", "payload": {"intent_id": "no-such-attempt"}},
    {"type": "hello", "protocol": 2, "request_id": "demo-4"},
    {"type": "hello", "protocol": 1, "request_id": "not valid"},
]


def main(command):
    host = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    for request in REQUESTS:
        body = json.dumps(request, separators=(",", ":")).encode()
        print(f"-> {len(body):>5} bytes  {body.decode()}")
        host.stdin.write(struct.pack("<I", len(body)) + body)
        host.stdin.flush()
        header = host.stdout.read(4)
        if len(header) < 4:
            print("<- the host ended without answering")
            break
        (length,) = struct.unpack("<I", header)
        print(f"<- {length:>5} bytes  {host.stdout.read(length).decode()}")
    host.stdin.close()
    code = host.wait()
    print(f"host exit code {code}")
    return 0 if code == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
