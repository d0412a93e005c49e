#!/usr/bin/python3
"""Announces mDNS services for the browser tests.

Usage: mdns_responder.py BIND_ADDRESS SERVICES_JSON
SERVICES_JSON is a list of {"type", "name", "port", "host", "addresses", "txt"}.
Prints "ready" once every service is registered and runs until stdin closes.

A hostile network instead, when SERVICES_JSON is an object:
  {"flood": {"type": "_googlecast._tcp.local.", "instances": 256, "port": 8009,
             "addresses": ["10.77.0.100", ...]},       # every instance on all these addresses
   "services": [...]}                                  # real services, as above, announced too
  Multicasts unasked answers (PTR, SRV, TXT, A) for every instance and service, round after
  round ("round_pause" seconds apart, default 0.025: some 10,000 packets a second, which keeps
  other tests on the machine going), the flood instances' TXT changing every round, until stdin
  closes.
"""
import json
import select
import socket
import struct
import sys

from zeroconf import IPVersion, ServiceInfo, Zeroconf


def address_bytes(text):
    family = socket.AF_INET6 if ":" in text else socket.AF_INET
    return socket.inet_pton(family, text)


def dns_name(name):
    out = b""
    for label in name.rstrip(".").split("."):
        raw = label.encode()
        out += bytes([len(raw)]) + raw
    return out + b"\0"


def record(name, rtype, rdata, ttl=120):
    return dns_name(name) + struct.pack("!HHIH", rtype, 1, ttl, len(rdata)) + rdata


def answer_packet(service, txt):
    instance = service["name"] + "." + service["type"]
    strings = [f"{k}={v}".encode() for k, v in txt.items()]
    records = [
        record(service["type"], 12, dns_name(instance)),
        record(instance, 33, struct.pack("!HHH", 0, 0, service["port"]) + dns_name(service["host"])),
        record(instance, 16, b"".join(bytes([len(s)]) + s for s in strings) or b"\0"),
    ]
    records += [record(service["host"], 1, socket.inet_aton(a)) for a in service["addresses"]]
    return struct.pack("!HHHHHH", 0, 0x8400, 0, len(records), 0, 0) + b"".join(records)


def flood(bind, config):
    spec = config["flood"]
    addresses = spec["addresses"]
    fake = [{"type": spec["type"], "name": f"Flood-{k}", "port": spec.get("port", 8009),
             "host": f"flood-{k}.local.", "addresses": addresses}
            for k in range(int(spec.get("instances", 256)))]
    real = config.get("services", [])
    out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    out.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    out.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
    out.bind((bind, 5353))
    out.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(bind))
    out.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 255)
    group = ("224.0.0.251", 5353)
    print("ready", flush=True)
    rounds = 0
    pause = float(spec.get("round_pause", 0.025))
    while not select.select([sys.stdin], [], [], pause)[0]:
        for service in real:
            out.sendto(answer_packet(service, service.get("txt", {})), group)
        for k, service in enumerate(fake):
            try:
                out.sendto(answer_packet(service, {"fn": f"Flood {k}", "md": f"round {rounds}"}), group)
            except OSError:
                pass  # the send queue is full
        rounds += 1


def main():
    bind, services = sys.argv[1], json.loads(sys.argv[2])
    if isinstance(services, dict):
        flood(bind, services)
        return
    zc = Zeroconf(interfaces=[bind], ip_version=IPVersion.V4Only)
    infos = []
    for s in services:
        info = ServiceInfo(
            s["type"],
            s["name"] + "." + s["type"],
            port=s["port"],
            server=s["host"],
            addresses=[address_bytes(a) for a in s["addresses"]],
            properties=s.get("txt", {}),
        )
        zc.register_service(info, allow_name_change=False)
        infos.append(info)
    print("ready", flush=True)
    sys.stdin.read()
    for info in infos:
        zc.unregister_service(info)
    zc.close()


if __name__ == "__main__":
    main()
