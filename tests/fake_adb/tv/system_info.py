"""df, settings get and ip: what a TV says about its storage, name and network.

State used (keys of the TV's entry):
  "storage": {"filesystem": "/dev/block/dm-5", "size": 11888848, "used": 3517108,
              "available": 8240668}              # KiB of /data; these are the defaults
  "settings": {"global": {"device_name": "Lobby TV"}}   # absent keys print "null"
  "interfaces": [{"name": "wlan0", "index": 30, "inet": "192.168.1.20/24", "brd": "192.168.1.255"}]
                                                 # ip -o -4 addr show; lo is always listed first
                                                 # (default: wlan0 as shown)
MAC addresses come from the "files" key, read by cat (sh.py).
"""

from . import NOT_MINE

DEFAULT_STORAGE = {"filesystem": "/dev/block/dm-5", "size": 11888848, "used": 3517108, "available": 8240668}
DEFAULT_INTERFACES = [{"name": "wlan0", "index": 30, "inet": "192.168.1.20/24", "brd": "192.168.1.255"}]


def df(sh, argv):
    paths = [a for a in argv[1:] if not a.startswith("-")]
    if paths != ["/data"]:
        return NOT_MINE
    s = dict(DEFAULT_STORAGE)
    s.update(sh.device.get("storage", {}))
    size, used, avail = int(s["size"]), int(s["used"]), int(s["available"])
    percent = (used * 100 + size - 1) // size if size else 0
    sh.out("Filesystem     1K-blocks    Used Available Use% Mounted on\n")
    sh.out(f"{s['filesystem']:<16} {size:>8} {used:>7} {avail:>9} {percent:>3}% /data\n")
    return 0


def settings(sh, argv):
    if len(argv) != 4 or argv[1] != "get":
        return NOT_MINE
    value = sh.device.get("settings", {}).get(argv[2], {}).get(argv[3])
    sh.out(("null" if value is None else str(value)) + "\n")
    return 0


def ip(sh, argv):
    if argv[1:] != ["-o", "-4", "addr", "show"]:
        return NOT_MINE
    tail = "\\       valid_lft forever preferred_lft forever\n"
    sh.out("1: lo    inet 127.0.0.1/8 scope host lo" + tail)
    for iface in sh.device.get("interfaces", DEFAULT_INTERFACES):
        name = iface["name"]
        brd = f" brd {iface['brd']}" if iface.get("brd") else ""
        sh.out(f"{iface.get('index', 2)}: {name}    inet {iface['inet']}{brd} scope global {name}" + tail)
    return 0


COMMANDS = {"df": df, "settings": settings, "ip": ip}
