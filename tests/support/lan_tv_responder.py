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
                             "per_second": 5000}}             # with a new USN, from these senders in
                                                              # turn, for this long (needs "ssdp")
Prints "ready" once every socket is open and runs until stdin closes.
"""
import json
import select
import socket
import struct
import sys
import threading
import time


def flood_replies(flood, searcher):
    senders = []
    for address in flood["from"]:
        out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        out.bind((address, 0))
        senders.append(out)
    start = time.monotonic()
    end = start + float(flood.get("seconds", 6))
    rate = float(flood.get("per_second", 5000))
    n = 0
    while time.monotonic() < end:
        if n % 50 == 0:
            ahead = start + n / rate - time.monotonic()
            if ahead > 0:
                time.sleep(ahead)
        out = senders[n % len(senders)]
        body = ("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nSERVER: Linux/5.4 UPnP/1.0 Flood/1.0\r\n"
                f"ST: ssdp:all\r\nUSN: uuid:flood-{n}::upnp:rootdevice\r\n\r\n")
        try:
            out.sendto(body.encode(), searcher)
        except OSError:
            time.sleep(0.001)  # the send queue is full: let it drain
        n += 1
    for out in senders:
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
