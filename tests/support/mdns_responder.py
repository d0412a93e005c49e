#!/usr/bin/python3
"""Announces mDNS services for the browser tests.

Usage: mdns_responder.py BIND_ADDRESS SERVICES_JSON
SERVICES_JSON is a list of {"type", "name", "port", "host", "addresses", "txt"}.
Prints "ready" once every service is registered and runs until stdin closes.

A hostile network instead, when SERVICES_JSON is an object:
  {"flood": {"type": "_googlecast._tcp.local.", "instances": 256, "port": 8009,
             "addresses": ["10.77.0.100", ...],        # every instance on all these addresses, or
             "address_block": {"first": "10.77.32.0", "count": 8192},  # each on the next one of these
             "fresh_names": false,                     # true: new instance and host names every round
             "goodbye": false,                         # true: each announcement is followed by its goodbye
             "resolve": true,                          # false: no address for any host, ever
             "goodbye_for": [...]},                    # services (as below) said goodbye to every round
   "services": [...],                                  # real services, as above, announced too
   "services_after": 0}                                # ... from this many seconds on
  Multicasts unasked answers (PTR, SRV, TXT, A) for every instance and service, round after
  round ("round_pause" seconds apart, default 0.025: some 10,000 packets a second, which keeps
  other tests on the machine going), the flood instances' TXT changing every round, until stdin
  closes.

A hotel, when SERVICES_JSON is {"hotel": {...}}:
  {"first": "10.77.4.1", "count": 1000,                # TV n (1..count) at first + n - 1
   "host": "tv-{n}.local.",                            # its host name (this one unless told)
   "services": [{"type": "_googlecast._tcp.local.", "name": "Room {n}", "port": 8009,
                 "txt": {"fn": "Room {n}"}}, ...],     # "{n}" stands for the TV's number
   "delay": 0.3,                                       # after a query, every TV answers this much later,
   "round_pause": 1.0}                                 # and every TV announces itself this often anyway
  Each TV sends one packet holding all its services and its address, as responders do, from
  its own address (the far side must own it, as add_far_block makes it).

A TV that answers only what it is asked, each part apart, when SERVICES_JSON is {"apart": {...}}:
  {"address": "10.77.4.60", "host": "tv-apart.local.",
   "services": [{"type": ..., "name": ..., "port": ..., "txt": {...}}]}
  A question for a type gets only the PTR record, one for an instance its SRV and TXT records,
  one for the host its A record, each in a packet of its own sent from the TV's address.
"""
import ipaddress
import json
import random
import select
import socket
import struct
import sys
import time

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


def service_records(service, txt, ttl=120):
    instance = service["name"] + "." + service["type"]
    strings = [f"{k}={v}".encode() for k, v in txt.items()]
    return [
        record(service["type"], 12, dns_name(instance), ttl),
        record(instance, 33, struct.pack("!HHH", 0, 0, service["port"]) + dns_name(service["host"]), ttl),
        record(instance, 16, b"".join(bytes([len(s)]) + s for s in strings) or b"\0", ttl),
    ]


def packet(records):
    return struct.pack("!HHHHHH", 0, 0x8400, 0, len(records), 0, 0) + b"".join(records)


def address_records(host, addresses, ttl=120):
    return [record(host, 1, socket.inet_aton(a), ttl) for a in addresses]


def answer_packet(service, txt, ttl=120):
    return packet(service_records(service, txt, ttl) + address_records(service["host"], service["addresses"], ttl))


def sender(bind):
    out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    out.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    out.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
    out.bind((bind, 5353))
    out.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(bind))
    out.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 255)
    return out


GROUP = ("224.0.0.251", 5353)
IP_PKTINFO = 8  # the Linux value; not every Python names it


def any_source_sender(bind):
    """Sends to the group from port 5353 of any local address it is told to, datagram by datagram."""
    out = sender("0.0.0.0")
    out.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(bind))
    return out


def send_from(out, source, data):
    info = struct.pack("@i4s4s", 0, socket.inet_aton(source), socket.inet_aton(source))
    try:
        out.sendmsg([data], [(socket.IPPROTO_IP, IP_PKTINFO, info)], 0, GROUP)
    except OSError:
        pass  # the send queue is full


def query_listener(bind):
    """Hears the queries sent to the group on the interface of `bind`."""
    listen = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    listen.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listen.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
    listen.bind(("0.0.0.0", 5353))
    listen.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                      socket.inet_aton(GROUP[0]) + socket.inet_aton(bind))
    return listen


def read_name(data, at):
    """The name at `at` (following compression pointers) and the offset after it."""
    labels, end = [], None
    while True:
        length = data[at]
        if length & 0xC0 == 0xC0:
            if end is None:
                end = at + 2
            at = ((length & 0x3F) << 8) | data[at + 1]
            continue
        if length == 0:
            return ".".join(labels) + ".", (end if end is not None else at + 1)
        labels.append(data[at + 1:at + 1 + length].decode(errors="replace"))
        at += 1 + length


def questions(data):
    """The (lower-case name, type) questions of a query; none for a response."""
    if len(data) < 12 or data[2] & 0x80:
        return []
    out, at = [], 12
    try:
        for _ in range(struct.unpack("!H", data[4:6])[0]):
            name, at = read_name(data, at)
            out.append((name.lower(), struct.unpack("!H", data[at:at + 2])[0]))
            at += 4
    except (IndexError, struct.error):
        pass
    return out


def send(out, data):
    try:
        out.sendto(data, GROUP)
    except OSError:
        pass  # the send queue is full


def flood(bind, config):
    spec = config["flood"]
    count = int(spec.get("instances", 256))
    block = spec.get("address_block")
    first = int(ipaddress.IPv4Address(block["first"])) if block else 0

    def fake(k, rounds):
        name = f"Flood-{rounds}-{k}" if spec.get("fresh_names") else f"Flood-{k}"
        if block:
            addresses = [str(ipaddress.IPv4Address(first + (rounds * count + k) % int(block["count"])))]
        else:
            addresses = spec["addresses"]
        return {"type": spec["type"], "name": name, "port": spec.get("port", 8009),
                "host": name.lower() + ".local.", "addresses": addresses}

    real = config.get("services", [])
    farewells = [answer_packet(s, s.get("txt", {}), ttl=0) for s in spec.get("goodbye_for", [])]
    resolve = spec.get("resolve", True)
    real_from = time.monotonic() + float(config.get("services_after", 0))
    out = sender(bind)
    print("ready", flush=True)
    rounds = 0
    pause = float(spec.get("round_pause", 0.025))
    while not select.select([sys.stdin], [], [], pause)[0]:
        if time.monotonic() >= real_from:
            for service in real:
                send(out, answer_packet(service, service.get("txt", {})))
        for farewell in farewells:
            send(out, farewell)
        for k in range(count):
            service = fake(k, rounds)
            txt = {"fn": f"Flood {k}", "md": f"round {rounds}"}
            if not resolve:
                service["addresses"] = []
            send(out, answer_packet(service, txt))
            if spec.get("goodbye"):
                send(out, answer_packet(service, txt, ttl=0))
        rounds += 1


def hotel(bind, spec):
    first = int(ipaddress.IPv4Address(spec["first"]))
    packets = []
    for n in range(1, int(spec["count"]) + 1):
        host = spec.get("host", "tv-{n}.local.").replace("{n}", str(n))
        address = str(ipaddress.IPv4Address(first + n - 1))
        records = []
        for s in spec["services"]:
            service = {"type": s["type"], "name": s["name"].replace("{n}", str(n)), "port": s["port"], "host": host}
            txt = {k: v.replace("{n}", str(n)) for k, v in s.get("txt", {}).items()}
            records += service_records(service, txt)
        packets.append((address, packet(records + address_records(host, [address]))))
    out = any_source_sender(bind)
    # Queries reach every socket bound to the port and joined to the group.
    listen = query_listener(bind)
    delay = float(spec.get("delay", 0.3))
    round_pause = float(spec.get("round_pause", 1.0))
    print("ready", flush=True)
    next_round = time.monotonic() + round_pause
    while True:
        wait = max(0.0, next_round - time.monotonic())
        readable = select.select([sys.stdin, listen], [], [], wait)[0]
        if sys.stdin in readable:
            return
        if listen in readable:
            data, source = listen.recvfrom(9000)
            if len(data) < 12 or data[2] & 0x80 or source[0] == bind:
                continue  # not a query, or our own
            next_round = min(next_round, time.monotonic() + delay)
            continue
        # One round: every TV, a few at a time, as a LAN of TVs answering would.
        order = list(range(len(packets)))
        random.shuffle(order)
        for i, p in enumerate(order):
            send_from(out, *packets[p])
            if i % 50 == 49:
                time.sleep(0.002)
        next_round = time.monotonic() + round_pause


def apart(bind, spec):
    address, host = spec["address"], spec["host"]
    answers = {(host.lower(), 1): [packet(address_records(host, [address]))]}
    for s in spec["services"]:
        service = dict(s, host=host)
        ptr, srv, txt = service_records(service, s.get("txt", {}))
        answers.setdefault((s["type"].lower(), 12), []).append(packet([ptr]))
        instance = (s["name"] + "." + s["type"]).lower()
        for rtype in (33, 16):
            answers[(instance, rtype)] = [packet([srv, txt])]
    out = any_source_sender(bind)
    listen = query_listener(bind)
    print("ready", flush=True)
    while True:
        readable = select.select([sys.stdin, listen], [], [])[0]
        if sys.stdin in readable:
            return
        data, source = listen.recvfrom(9000)
        sent = set()
        for question in questions(data):
            for reply in answers.get(question, []):
                if reply not in sent:
                    sent.add(reply)
                    send_from(out, address, reply)


def main():
    bind, services = sys.argv[1], json.loads(sys.argv[2])
    if isinstance(services, dict) and "hotel" in services:
        hotel(bind, services["hotel"])
        return
    if isinstance(services, dict) and "apart" in services:
        apart(bind, services["apart"])
        return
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
