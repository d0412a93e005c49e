"""dpm list-owners and pm list users.

State used (keys of the TV's entry):
  "owners": [{"user": 0, "component": "pkg/.Receiver", "flags": "DeviceOwner"}]   # flags as printed
  "users":  [{"id": 0, "name": "Owner", "flags": "c13", "running": true}]
"""

from . import NOT_MINE


def dpm(sh, argv):
    if argv[1:2] != ["list-owners"]:
        return NOT_MINE
    owners = sh.device.get("owners", [])
    if not owners:
        sh.out("no owners\n")
        return 0
    for owner in owners:
        flags = owner.get("flags", "DeviceOwner")
        sh.out(f"User {owner.get('user', 0)}: admin={owner.get('component', '')}" + (f",{flags}" if flags else "") + "\n")
    return 0


def pm(sh, argv):
    if argv[1:3] != ["list", "users"]:
        return NOT_MINE
    sh.out("Users:\n")
    for user in sh.device.get("users", [{"id": 0, "name": "Owner", "flags": "c13", "running": True}]):
        running = " running" if user.get("running", False) else ""
        sh.out(f"\tUserInfo{{{user.get('id', 0)}:{user.get('name', 'Owner')}:{user.get('flags', 'c13')}}}{running}\n")
    return 0


COMMANDS = {"dpm": dpm, "pm": pm}
