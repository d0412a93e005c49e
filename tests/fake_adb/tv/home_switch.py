"""Changing the TV's HOME activity: cmd package set-home-activity and cmd role add-role-holder.
Which activity answers HOME, and the query list, are tv/activity_home.py's.

State used (keys of the TV's entry):
  "home": {
    "set_home": "ok",                # set-home-activity: ok (a HOME activity that is there becomes
                                     # the default, "Success"), ignored ("Success", nothing changes),
                                     # error ("Error: ...", nothing changes)
    "role": true                     # add-role-holder makes the package's HOME activity the default
  }
State changed: "home"."default".
The sdk level that decides whether the role command is tried is the property ro.build.version.sdk.
"""

from . import NOT_MINE
from .activity_home import home_activities
from .control import full_component as full


def set_home(sh, component):
    home = sh.device.setdefault("home", {})
    mode = home.get("set_home", "ok")
    if mode == "error":
        sh.out(f"Error: Failed to set the home activity to {component}\n")
        return 1
    if mode == "ok":
        if full(component) not in home_activities(sh.device):
            sh.out(f"Error: Unknown component: {component}\n")
            return 1
        home["default"] = component
    sh.out("Success\n")
    return 0


def add_home_role(sh, package):
    home = sh.device.setdefault("home", {})
    if home.get("role", True):
        chosen = next((a for a in home_activities(sh.device) if a.split("/")[0] == package), None)
        if chosen is not None:
            home["default"] = chosen
    return 0


def cmd(sh, argv):
    if argv[1:3] == ["package", "set-home-activity"] and len(argv) == 4:
        return set_home(sh, argv[3])
    if argv[1:4] == ["role", "add-role-holder", "android.app.role.HOME"] and len(argv) == 5:
        return add_home_role(sh, argv[4])
    return NOT_MINE


COMMANDS = {"cmd": cmd}
