"""Which activity answers the HOME intent, following the TV's state.

State used (keys of the TV's entry):
  "home": {"default": "pkg/.Activity" | null,     # the default the user or the system chose
           "activities": ["pkg/.Activity", ...]}   # the HOME activities of other apps
  "packages", "owners"             # the TV app's MainActivity is a HOME activity once installed
State changed:
  "home"."claimed": "pkg/cls"      # set when `am start` starts a HOME activity of the device-owner
                                   # app: as device owner it keeps itself the preferred HOME
                                   # (this module only watches `am start`; tv/control.py answers it)
Resolution: the claimed activity of the current device owner, else the default when its app is
there, else the only HOME activity, else the system's chooser.
"""

from . import NOT_MINE
from .control import full_component as full_form, short_component as short_form

TV_APP = "dev.korumex.iptv"
TV_APP_HOME = "dev.korumex.iptv/dev.korumex.iptv.app.MainActivity"
CHOOSER = "android/com.android.internal.app.ResolverActivity"
HOME_ARGS = ["--brief", "-a", "android.intent.action.MAIN", "-c", "android.intent.category.HOME"]



def owner_package(dev):
    for owner in dev.get("owners", []):
        if "DeviceOwner" in (owner.get("flags") or ""):
            return owner.get("component", "").split("/")[0]
    return None


def home_activities(dev):
    found = [full_form(a) for a in dev.get("home", {}).get("activities", [])]
    if TV_APP in dev.get("packages", {}) and TV_APP_HOME not in found:
        found.append(TV_APP_HOME)
    return found


def resolved(dev):
    home = dev.get("home") or {}
    found = home_activities(dev)
    claimed = home.get("claimed")
    if claimed and claimed in found and claimed.split("/")[0] == owner_package(dev):
        return claimed
    default = home.get("default")
    if default and full_form(default) in found:
        return full_form(default)
    if len(found) == 1:
        return found[0]
    return None


def priority_line(default):
    return f"priority=0 preferredOrder=0 match=0x108000 specificIndex=-1 isDefault={'true' if default else 'false'}\n"


def cmd(sh, argv):
    if argv[1:2] != ["package"] or argv[3:] != HOME_ARGS:
        return NOT_MINE
    dev = sh.device
    if argv[2] == "resolve-activity":
        found = home_activities(dev)
        if not found:
            sh.out("No activity found\n")
            return 0
        chosen = resolved(dev)
        if chosen is None:
            sh.out(priority_line(False) + CHOOSER + "\n")
        else:
            sh.out(priority_line(True) + short_form(chosen) + "\n")
        return 0
    if argv[2] == "query-activities":
        chosen = resolved(dev)
        found = home_activities(dev)
        if not found:
            sh.out("No activities found\n")
            return 0
        for activity in found:
            sh.out(priority_line(activity == chosen) + short_form(activity) + "\n")
        return 0
    return NOT_MINE


def am(sh, argv):
    """Watches `am start` of a HOME activity; the answer comes from tv/control.py."""
    if argv[1:2] != ["start"]:
        return NOT_MINE
    args = argv[2:]
    component = None
    home = False
    for i, a in enumerate(args[:-1]):
        if a == "-n":
            component = full_form(args[i + 1])
        if a == "-c" and args[i + 1] == "android.intent.category.HOME":
            home = True
    dev = sh.device
    if home and component and component.split("/")[0] in dev.get("packages", {}) \
            and component.split("/")[0] == owner_package(dev) and component in home_activities(dev):
        dev.setdefault("home", {})["claimed"] = component
    return NOT_MINE


COMMANDS = {"cmd": cmd, "am": am}
