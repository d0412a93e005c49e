"""The TV's HOME activities: cmd package resolve-activity, query-activities and set-home-activity,
and cmd role add-role-holder.

State used (keys of the TV's entry):
  "home": {
    "default": "pkg/.Activity",      # the chosen default HOME; null or absent: none chosen
    "activities": ["pkg/.Act", ...], # HOME activities of the other launchers, in order; the TV
                                     # app's own is listed after them while it is installed
    "set_home": "ok",                # set-home-activity: ok (a listed activity becomes the
                                     # default, "Success"), ignored ("Success", nothing changes),
                                     # error ("Error: ...", nothing changes)
    "role": true                     # add-role-holder makes the package's activity the default
  }
  The sdk level is the property ro.build.version.sdk (getprop).
A default whose activity is no longer listed counts as none. With no default, a single listed
activity is resolved; several give the system's chooser.
"""

from . import NOT_MINE
from .control import full_component as full

TV_APP = "dev.korumex.iptv"
TV_APP_HOME = "dev.korumex.iptv/.app.MainActivity"
RESOLVER = "android/com.android.internal.app.ResolverActivity"
HOME_INTENT = ["-a", "android.intent.action.MAIN", "-c", "android.intent.category.HOME"]



def home_of(device):
    return device.setdefault("home", {})


def activities(device):
    listed = list(home_of(device).get("activities", []))
    if TV_APP in device.get("packages", {}) and not any(full(a) == full(TV_APP_HOME) for a in listed):
        listed.append(TV_APP_HOME)
    return listed


def listed(device, component):
    return next((a for a in activities(device) if full(a) == full(component)), None)


def settings_line(default):
    return f"priority=0 preferredOrder=0 match=0x108000 specificIndex=-1 isDefault={'true' if default else 'false'}\n"


def resolve(sh):
    default = home_of(sh.device).get("default")
    if default and listed(sh.device, default):
        sh.out(settings_line(True) + default + "\n")
        return 0
    acts = activities(sh.device)
    if not acts:
        sh.out("No activity found\n")
    elif len(acts) == 1:
        sh.out(settings_line(False) + acts[0] + "\n")
    else:
        sh.out("priority=0 preferredOrder=0 match=0x0 specificIndex=-1 isDefault=false\n" + RESOLVER + "\n")
    return 0


def query(sh):
    acts = activities(sh.device)
    sh.out(f"{len(acts)} activities found:\n")
    for act in acts:
        sh.out(settings_line(False) + act + "\n")
    return 0


def set_home(sh, component):
    home = home_of(sh.device)
    mode = home.get("set_home", "ok")
    if mode == "error":
        sh.out(f"Error: Failed to set the home activity to {component}\n")
        return 1
    if mode == "ok":
        if listed(sh.device, component) is None:
            sh.out(f"Error: Unknown component: {component}\n")
            return 1
        home["default"] = component
    sh.out("Success\n")
    return 0


def cmd(sh, argv):
    if argv[1:3] == ["package", "resolve-activity"] and argv[3:] == ["--brief"] + HOME_INTENT:
        return resolve(sh)
    if argv[1:3] == ["package", "query-activities"] and argv[3:] == ["--brief"] + HOME_INTENT:
        return query(sh)
    if argv[1:3] == ["package", "set-home-activity"] and len(argv) == 4:
        return set_home(sh, argv[3])
    if argv[1:4] == ["role", "add-role-holder", "android.app.role.HOME"] and len(argv) == 5:
        home = home_of(sh.device)
        if home.get("role", True):
            chosen = next((a for a in activities(sh.device) if a.split("/")[0] == argv[4]), None)
            if chosen is not None:
                home["default"] = chosen
        return 0
    return NOT_MINE


COMMANDS = {"cmd": cmd}
