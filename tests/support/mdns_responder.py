#!/usr/bin/python3
"""Announces mDNS services for the browser tests.

Usage: mdns_responder.py BIND_ADDRESS SERVICES_JSON
SERVICES_JSON is a list of {"type", "name", "port", "host", "addresses", "txt"}.
Prints "ready" once every service is registered and runs until stdin closes.
"""
import json
import socket
import sys

from zeroconf import IPVersion, ServiceInfo, Zeroconf


def address_bytes(text):
    family = socket.AF_INET6 if ":" in text else socket.AF_INET
    return socket.inet_pton(family, text)


def main():
    bind, services = sys.argv[1], json.loads(sys.argv[2])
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
