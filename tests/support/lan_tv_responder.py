#!/usr/bin/python3
"""The network side of simulated TVs for survey tests: open adb ports and SSDP answers.

Usage: lan_tv_responder.py CONFIG_JSON
CONFIG_JSON: {"listen": [["10.77.0.2", 5555], ...],          # TCP ports that accept and close
              "ssdp": {"group_interface": "10.77.0.2",       # where the SSDP group is joined
                       "replies": [{"from": "10.77.0.3",     # the reply's sender address
                                    "st": "ssdp:all",        # answered search target
                                    "headers": [["SERVER", "Linux UPnP/1.0 Samsung"], ...]}]},
              "ssdp_flood": {"from": ["10.77.0.30", ...],      # a hostile network: every search is
                             "seconds": 6,                    # answered by a stream of replies, each
                             "per_second": 5000,              # with a new USN, from these senders in
                             "from_block": {"first": "10.77.16.0", "count": 4096},  # (or from these)
                             "junk": 0}}                      # turn, for this long (needs "ssdp"); "junk"
                                                              # bytes 0xFF pad each hint value
The "ssdp" object may also hold a hotel: "hotel": {"first": "10.77.4.1", "count": 1000,
  "headers": [["SERVER", "Linux/5.4 UPnP/1.0 {brand}"], ["USN", "uuid:tv-{n}"]],
  "brands": ["Philips", ...], "delay": 1.0, "spread": 2.0, "st": ["ssdp:all", ...]}: TV n (1..count)
  at first + n - 1 answers each search for one of the "st" values (default: only "ssdp:all") once, at
  a random moment between delay and delay + spread seconds after it, with the headers given and the
  answered ST; "{n}" and "{brand}" (brands taken in turn) are filled in. "copies": N sends each
  answer N times in a row, as UPnP devices do over a lossy network (default 1).
Senders other than those in "from" lists need not be assigned: they only have to be local to the
namespace (a local route covers them).
Prints "ready" once every socket is open and runs until stdin closes.
"""
import ipaddress
import json
import random
import select
import socket
import struct
import sys
import threading
import time

IP_TRANSPARENT = 19  # Linux values; not every Python names them
IP_PKTINFO = 8


def block_addresses(block):
    first = int(ipaddress.IPv4Address(block["first"]))
    return [str(ipaddress.IPv4Address(first + i)) for i in range(int(block["count"]))]


def any_source_socket():
    """One socket that sends from any local address it is told to, datagram by datagram."""
    out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        out.setsockopt(socket.SOL_IP, IP_TRANSPARENT, 1)
    except OSError:
        pass
    out.bind(("0.0.0.0", 0))
    return out


def send_from(out, source, data, to):
    info = struct.pack("@i4s4s", 0, socket.inet_aton(source), socket.inet_aton(source))
    out.sendmsg([data], [(socket.IPPROTO_IP, IP_PKTINFO, info)], 0, to)


def flood_replies(flood, searcher):
    senders = []
    for address in flood.get("from", []):
        out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        out.bind((address, 0))
        senders.append(out)
    spoofed = block_addresses(flood["from_block"]) if "from_block" in flood else []
    shared = any_source_socket() if spoofed else None
    junk = "\udcff" * int(flood.get("junk", 0))  # surrogateescape: raw 0xFF bytes
    start = time.monotonic()
    end = start + float(flood.get("seconds", 6))
    rate = float(flood.get("per_second", 5000))
    n = 0
    while time.monotonic() < end:
        if n % 50 == 0:
            ahead = start + n / rate - time.monotonic()
            if ahead > 0:
                time.sleep(ahead)
        body = (f"HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nSERVER: Linux/5.4 UPnP/1.0 Flood/1.0{junk}\r\n"
                f"ST: ssdp:all{junk}\r\nUSN: uuid:flood-{n}{junk}::upnp:rootdevice\r\n\r\n")
        data = body.encode("utf-8", "surrogateescape")
        try:
            turn = n % (len(senders) + len(spoofed))
            if turn < len(senders):
                senders[turn].sendto(data, searcher)
            else:
                send_from(shared, spoofed[turn - len(senders)], data, searcher)
        except OSError:
            time.sleep(0.001)  # the send queue is full: let it drain
        n += 1
    for out in senders:
        out.close()
    if shared:
        shared.close()


def hotel_replies(spec, searcher, st):
    first = int(ipaddress.IPv4Address(spec["first"]))
    brands = spec.get("brands", [""])
    delay, spread = float(spec.get("delay", 1.0)), float(spec.get("spread", 2.0))
    copies = int(spec.get("copies", 1))
    start = time.monotonic()
    plan = sorted((start + delay + random.random() * spread, n) for n in range(1, int(spec["count"]) + 1))
    out = any_source_socket()
    for when, n in plan:
        ahead = when - time.monotonic()
        if ahead > 0:
            time.sleep(ahead)
        fill = lambda text: text.replace("{n}", str(n)).replace("{brand}", brands[(n - 1) % len(brands)])
        headers = "".join(f"{k}: {fill(v)}\r\n" for k, v in spec["headers"])
        body = f"HTTP/1.1 200 OK\r\n{headers}ST: {st}\r\n\r\n"
        for _ in range(copies):
            # A full send queue on a loaded machine is waited out, not taken as a lost reply.
            for _attempt in range(50):
                try:
                    send_from(out, str(ipaddress.IPv4Address(first + n - 1)), body.encode(), searcher)
                    break
                except OSError:
                    time.sleep(0.002)
    out.close()


def main():
    config = json.loads(sys.argv[1])
    listeners = []
    for host, port in config.get("listen", []):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind((host, port))
        s.listen(64)
        listeners.append(s)
    ssdp = config.get("ssdp")
    group = None
    if ssdp:
        group = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        group.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        group.bind(("0.0.0.0", 1900))
        mreq = struct.pack("4s4s", socket.inet_aton("239.255.255.250"), socket.inet_aton(ssdp["group_interface"]))
        group.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, mreq)
    flooded = set()
    print("ready", flush=True)
    watched = listeners + ([group] if group else []) + [sys.stdin]
    while True:
        readable, _, _ = select.select(watched, [], [])
        for r in readable:
            if r is sys.stdin:
                if not sys.stdin.readline():
                    return
            elif r is group:
                data, sender = group.recvfrom(4096)
                text = data.decode("utf-8", "replace")
                if not text.startswith("M-SEARCH"):
                    continue
                st = ""
                for line in text.split("\r\n"):
                    if line.upper().startswith("ST:"):
                        st = line[3:].strip()
                flood = config.get("ssdp_flood")
                if flood and sender not in flooded:
                    flooded.add(sender)
                    threading.Thread(target=flood_replies, args=(flood, sender), daemon=True).start()
                if "hotel" in ssdp and st in ssdp["hotel"].get("st", ["ssdp:all"]):
                    threading.Thread(target=hotel_replies, args=(ssdp["hotel"], sender, st), daemon=True).start()
                for reply in ssdp["replies"]:
                    if reply.get("st", "ssdp:all") != st:
                        continue
                    body = "HTTP/1.1 200 OK\r\n" + "".join(f"{k}: {v}\r\n" for k, v in reply["headers"]) + "\r\n"
                    out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                    out.bind((reply["from"], 0))
                    out.sendto(body.encode(), sender)
                    out.close()
            else:
                conn, _ = r.accept()
                conn.close()


if __name__ == "__main__":
    main()
