"""How the TV app gives up device ownership: am broadcast and dpm remove-active-admin.

State used (keys of the TV's entry):
  "owner_release": "none"   # which request drops the TV app's device-owner entry from "owners":
                            # "broadcast" (the TV app's own clear-owner broadcast), "remove_admin"
                            # (dpm remove-active-admin of its receiver) or "none" (default)
"""

from . import NOT_MINE
from .control import full_component as full

TV_APP = "dev.korumex.iptv"
CLEAR_OWNER = "dev.korumex.iptv.debug.CLEAR_DEVICE_OWNER"



def drop_owners(device, keep):
    device["owners"] = [o for o in device.get("owners", []) if keep(o)]


def am(sh, argv):
    if argv[1:2] != ["broadcast"]:
        return NOT_MINE
    action = component = None
    args = argv[2:]
    for flag, value in zip(args, args[1:]):
        if flag == "-a":
            action = value
        elif flag == "-n":
            component = value
    cmp = f" cmp={component}" if component else ""
    sh.out(f"Broadcasting: Intent {{ act={action} flg=0x400000{cmp} }}\n")
    installed = TV_APP in sh.device.get("packages", {})
    if (action == CLEAR_OWNER and (component or "").split("/")[0] == TV_APP and installed
            and sh.device.get("owner_release") == "broadcast"):
        drop_owners(sh.device, lambda o: o.get("component", "").split("/")[0] != TV_APP)
    sh.out("Broadcast completed: result=0\n")
    return 0


def dpm(sh, argv):
    if argv[1:2] != ["remove-active-admin"] or len(argv) != 3:
        return NOT_MINE
    component = argv[2]
    if sh.device.get("owner_release") == "remove_admin":
        drop_owners(sh.device, lambda o: full(o.get("component", "")) != full(component))
        sh.out(f"Success: Admin removed ComponentInfo{{{component}}}\n")
        return 0
    sh.err("Exception occurred while executing 'remove-active-admin':\n"
           f"java.lang.SecurityException: Attempt to remove non-test admin ComponentInfo{{{component}}} 0\n")
    return 255


COMMANDS = {"am": am, "dpm": dpm}
