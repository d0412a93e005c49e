"""dpm set-device-owner and pm grant, changing the TV's state as Android does.

State used and changed (keys of the TV's entry):
  "owners": [...]                  # as dpm list-owners prints them; set-device-owner adds one
  "users", "accounts"              # what stands in the way of a device owner
  "provisioned": false             # true: the TV went through its setup wizard with an account
  "packages": {...}                # an admin or a grant of a package that is not installed fails
  "grants": {"pkg": ["android.permission.X", ...]}    # added by pm grant
Refusals print Android's own texts (Android 12 and later, sdk >= 31, first print the
"Exception occurred while executing" line) and exit 255.
"""

from . import NOT_MINE
from .control import full_component as full_form, short_component as short_form

OWNER_SET = "java.lang.IllegalStateException: Trying to set the device owner, but device owner is already set."
NOT_ALLOWED = "java.lang.IllegalStateException: Not allowed to set the device owner because "
STACK = ("\tat com.android.server.devicepolicy.DevicePolicyManagerService.enforceCanSetDeviceOwnerLocked"
         "(DevicePolicyManagerService.java:8927)\n"
         "\tat com.android.server.devicepolicy.DevicePolicyManagerServiceShellCommand.onCommand"
         "(DevicePolicyManagerServiceShellCommand.java:76)\n")


def sdk_of(sh):
    try:
        return int(sh.device.get("props", {}).get("ro.build.version.sdk", 30))
    except ValueError:
        return 30


def refuse(sh, command, exception, stack=STACK):
    if sdk_of(sh) >= 31:
        sh.err(f"Exception occurred while executing '{command}':\n")
    sh.err(exception + "\n" + stack)
    return 255



def set_device_owner(sh, argv):
    words = [a for a in argv[2:] if not a.startswith("--")]
    if len(words) != 1 or "/" not in words[0]:
        sh.err("Error: must provide a component name\n")
        return 255
    component = full_form(words[0])
    pkg = component.split("/")[0]
    dev = sh.device
    if pkg not in dev.get("packages", {}):
        return refuse(sh, "set-device-owner",
                      f"java.lang.IllegalArgumentException: Unknown admin: ComponentInfo{{{component}}}")
    if any("DeviceOwner" in (o.get("flags") or "") for o in dev.get("owners", [])):
        return refuse(sh, "set-device-owner", OWNER_SET)
    if len(dev.get("users", [])) > 1:
        return refuse(sh, "set-device-owner", NOT_ALLOWED + "there are already several users on the device")
    if int(dev.get("accounts", 0)) > 0:
        return refuse(sh, "set-device-owner", NOT_ALLOWED + "there are already some accounts on the device")
    if dev.get("provisioned"):
        return refuse(sh, "set-device-owner", NOT_ALLOWED + "the device is already provisioned")
    dev.setdefault("owners", []).append({"user": 0, "component": short_form(component), "flags": "DeviceOwner"})
    sh.out(f"Success: Device owner set to package ComponentInfo{{{component}}}\n")
    sh.out(f"Active admin set to component {{{component}}}\n")
    return 0


def dpm(sh, argv):
    if argv[1:2] == ["set-device-owner"]:
        return set_device_owner(sh, argv)
    return NOT_MINE


def grant(sh, argv):
    if len(argv) != 4:
        sh.err("Error: no package or permission specified\n")
        return 255
    pkg, perm = argv[2], argv[3]
    if pkg not in sh.device.get("packages", {}):
        return refuse(sh, "grant", f"java.lang.IllegalArgumentException: Unknown package: {pkg}", "")
    grants = sh.device.setdefault("grants", {}).setdefault(pkg, [])
    if perm not in grants:
        grants.append(perm)
    return 0


def pm(sh, argv):
    if argv[1:2] == ["grant"]:
        return grant(sh, argv)
    return NOT_MINE


COMMANDS = {"dpm": dpm, "pm": pm}
