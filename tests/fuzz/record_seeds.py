#!/usr/bin/env python3
"""Fills the fuzz corpora with starting inputs taken from a running gateway-sim: Modbus-TCP
replies (echo, single read, image, exception), the same replies framed as Modbus-RTU, the
monitor stream, and a control-channel session.
    tests/fuzz/record_seeds.py build/sim/gateway-sim"""
import os, socket, subprocess, sys, time

here = os.path.dirname(os.path.abspath(__file__))
corpus = os.path.join(here, "corpus")
sim = sys.argv[1]
scenario = os.path.join(here, "..", "..", "sim", "scenarios", "small.json")


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    p = s.getsockname()[1]
    s.close()
    return p


def crc16(b):
    crc = 0xFFFF
    for x in b:
        crc ^= x
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def blocks(stream, cuts, most=255):
    """The stream as length-prefixed blocks cut at the given offsets."""
    out, at = b"", 0
    for c in list(cuts) + [len(stream)]:
        part = stream[at:c]
        while len(part) > most:
            out += bytes([most]) + part[:most]
            part = part[most:]
        out += bytes([len(part)]) + part
        at = c
    return out


def save(sub, name, data):
    os.makedirs(os.path.join(corpus, sub), exist_ok=True)
    with open(os.path.join(corpus, sub, name), "wb") as f:
        f.write(data)


def recv_exact(s, n, timeout=3.0):
    s.settimeout(timeout)
    data = b""
    while len(data) < n:
        chunk = s.recv(n - len(data))
        if not chunk:
            break
        data += chunk
    return data


tcp, mon, ctl = free_port(), free_port(), free_port()
proc = subprocess.Popen([sim, "--scenario", scenario, "--bus", "fast", "--tcp", f"127.0.0.1:{tcp}",
                         "--monitor-port", str(mon), "--control", f"127.0.0.1:{ctl}"],
                        stderr=subprocess.PIPE)
try:
    while b"ready" not in proc.stderr.readline():
        pass
    m = socket.create_connection(("127.0.0.1", mon))
    c = socket.create_connection(("127.0.0.1", ctl))
    cf = c.makefile("rwb")
    s = socket.create_connection(("127.0.0.1", tcp))

    def request(tid, fn, reg, value, unit=1):
        return bytes([tid >> 8, tid & 255, 0, 0, 0, 6, unit, fn, 0, reg, value >> 8, value & 255])

    def exchange(req, n):
        s.sendall(req)
        return recv_exact(s, n)

    def rtu(tcp_reply, slave=1):
        body = bytes([slave]) + tcp_reply[7:]
        c16 = crc16(body)
        return body + bytes([c16 & 255, c16 >> 8])

    head = lambda req: req[:2] + req[6:10] + req[10:12]
    # write echo (relay 1 on), single reads, the image, an exception (function 4)
    req = request(1, 6, 27, 1)
    echo = exchange(req, 12)
    save("tcp_reply", "echo-whole", head(req) + blocks(echo, []))
    save("tcp_reply", "echo-split", head(req) + blocks(echo, [5]))
    save("tcp_reply", "echo-then-more", head(req) + blocks(echo + echo[:3], [12]))
    req = request(2, 3, 0, 1)
    single = exchange(req, 11)
    save("tcp_reply", "read-devtype", head(req) + blocks(single, []))
    save("tcp_reply", "read-split-9", head(req) + blocks(single, [9]))
    req = request(3, 3, 0, 64)
    image = exchange(req, 137)
    save("tcp_reply", "image-whole", head(req) + blocks(image, []))
    save("tcp_reply", "image-three-parts", head(req) + blocks(image, [9, 100]))
    save("tcp_reply", "image-plus-one", head(req) + blocks(image + b"\x00", [60]))
    exc = exchange(request(4, 4, 0, 1), 9)
    save("tcp_reply", "exception", head(request(4, 4, 0, 1)) + blocks(exc, []))

    # the same replies over RTU: kind (0 write, 1 read, 2 image), slave, register, value
    rw = rtu(echo)
    save("rtu_reply", "write-echo", bytes([0, 1, 27, 0, 1]) + blocks(rw, []))
    save("rtu_reply", "write-echo-split", bytes([0, 1, 27, 0, 1]) + blocks(rw, [1, 6]))
    rr = rtu(single)
    save("rtu_reply", "read", bytes([1, 1, 0, 0, 1]) + blocks(rr, []))
    save("rtu_reply", "read-bad-crc", bytes([1, 1, 0, 0, 1]) + blocks(rr[:-1] + bytes([rr[-1] ^ 1]), []))
    save("rtu_reply", "read-exception", bytes([1, 1, 0, 0, 1]) + blocks(rtu(exc), []))
    ri = rtu(image)
    save("rtu_reply", "image", bytes([2, 1, 0, 0, 64]) + blocks(ri, [3, 70]))
    save("rtu_reply", "image-overlong", bytes([2, 1, 0, 0, 64]) + blocks(ri + ri, [133]))

    # monitor stream while the control channel sends frames and DALI queries go through
    commands = [b"ping", b"send FF90", b"send 0BA0", b"send 0199", b"fault on", b"send FFA0",
                b"fault off", b"reading 10 motion 1", b"reading 11 illuminance 250.5",
                b"register 18 1", b"send FF90", b"register 18 0", b"linkfault delay 2 50",
                b"linkfault clear", b"regfault 25 1", b"regfault clear", b"registers",
                b"readdress 2 5", b"remove 5",
                b'add {"name": "New", "address": 20, "type": 6}', b"settings running",
                b"log", b"clearlog", b"bus", b"nonsense", b""]
    session = b""
    for cmd in commands:
        cf.write(cmd + b"\n")
        cf.flush()
        cf.readline()
        session += cmd + b"\n"
    time.sleep(0.5)
    m.settimeout(0.5)
    stream = b""
    try:
        while True:
            chunk = m.recv(65536)
            if not chunk:
                break
            stream += chunk
    except socket.timeout:
        pass
    save("mirovel_lines", "monitor-stream", blocks(stream, range(7, len(stream), 23)))
    save("mirovel_lines", "paused-middle",
         blocks(stream[:40], [], 127) + bytes([0x80 | 20]) + stream[40:60] + blocks(stream[60:], [], 127))
    save("sim_control", "session", blocks(session, range(0, len(session), 50)))
    save("sim_control", "crlf-and-long",
         blocks(b"ping\r\nfault\r\n" + b"x" * 600 + b"\nbus\n", [3, 20]))
    cf.write(b"quit\n")
    cf.flush()
finally:
    proc.kill()
    proc.wait()
