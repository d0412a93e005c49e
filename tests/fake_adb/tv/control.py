"""am start, am force-stop, pm trim-caches, input keyevent and input text.

State changed (keys of the TV's entry):
  "foreground": "pkg/cls"          # set by a successful am start, cleared by am force-stop of its package
  "force_stops": ["pkg", ...]      # every am force-stop
  "cache_trims": 1                 # counted by pm trim-caches
  "keys": ["KEYCODE_HOME", ...]    # every input keyevent
  "typed": ["a b", ...]            # every input text, with %s typed as a space
An activity exists when its package is in "packages".
Failure output (exceptions and the like) is given through the state's "responses".
"""

from . import NOT_MINE


def short_component(component):
    pkg, _, cls = component.partition("/")
    return f"{pkg}/{cls[len(pkg):]}" if cls.startswith(pkg + ".") else component


def full_component(component):
    pkg, _, cls = component.partition("/")
    return f"{pkg}/{pkg}{cls}" if cls.startswith(".") else component


def am(sh, argv):
    if argv[1:2] == ["force-stop"] and len(argv) == 3:
        sh.device.setdefault("force_stops", []).append(argv[2])
        if sh.device.get("foreground", "").split("/")[0] == argv[2]:
            sh.device.pop("foreground")
        return 0
    if argv[1:2] != ["start"]:
        return NOT_MINE
    args = argv[2:]
    action = cats = component = None
    cats = []
    i = 0
    while i < len(args):
        a = args[i]
        if a in ("-a", "-c", "-n") and i + 1 < len(args):
            if a == "-a":
                action = args[i + 1]
            elif a == "-c":
                cats.append(args[i + 1])
            else:
                component = args[i + 1]
            i += 2
        elif a in ("--es", "--ei", "--ez") and i + 2 < len(args):
            i += 3
        else:
            i += 1
    cat = f" cat=[{','.join(cats)}]" if cats else ""
    act = f"act={action}" if action else ""
    sh.out(f"Starting: Intent {{ {act}{cat} cmp={short_component(component or '')} }}\n")
    pkg = (component or "").split("/")[0]
    if pkg not in sh.device.get("packages", {}):
        sh.err(f"Error: Activity class {{{full_component(component or '')}}} does not exist.\n")
        return 1
    sh.device["foreground"] = full_component(component)
    sh.out(f"Status: ok\nLaunchState: COLD\nActivity: {full_component(component)}\n"
           "TotalTime: 812\nWaitTime: 815\nComplete\n")
    return 0


def pm(sh, argv):
    if argv[1:2] != ["trim-caches"] or len(argv) != 3:
        return NOT_MINE
    sh.device["cache_trims"] = int(sh.device.get("cache_trims", 0)) + 1
    return 0


def input_(sh, argv):
    if argv[1:2] == ["keyevent"] and len(argv) >= 3:
        sh.device.setdefault("keys", []).extend(argv[2:])
        return 0
    if argv[1:2] == ["text"]:
        if len(argv) != 3:
            sh.err("Error: Invalid arguments for command: text\n")
            return 1
        sh.device.setdefault("typed", []).append(argv[2].replace("%s", " "))
        return 0
    return NOT_MINE


COMMANDS = {"am": am, "pm": pm, "input": input_}
