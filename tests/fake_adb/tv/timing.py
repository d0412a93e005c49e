"""How long the simulated adb takes, and how many of its runs are under way at once.

State used (keys of "adb"):
  "latency": 0.05                  # seconds every run waits before answering, or per command:
  "latency": {"install": 0.5, "shell dumpsys": 0.2, "shell": 0.05, "*": 0.01}
                                   # the adb command word; for shell also "shell <program>",
                                   # which wins; "*" for every other run
State kept (keys of "adb"):
  "in_flight": 0                   # runs started and not yet answered
  "max_in_flight": 0               # the most there ever were at once (reset it by writing 0)
"""


def latency_of(run, words):
    knob = run.adb().get("latency", 0)
    if not isinstance(knob, dict):
        return float(knob or 0)
    if not words:
        return float(knob.get("*", 0))
    if words[0] == "shell" and len(words) > 1:
        program = words[1].split()[0] if words[1].split() else ""
        key = f"shell {program}"
        if key in knob:
            return float(knob[key])
    return float(knob.get(words[0], knob.get("*", 0)))


def started(run, serial, words):
    adb = run.adb()
    adb["in_flight"] = int(adb.get("in_flight", 0)) + 1
    adb["max_in_flight"] = max(int(adb.get("max_in_flight", 0)), adb["in_flight"])
    return latency_of(run, words)


def ended(run):
    adb = run.adb()
    adb["in_flight"] = max(0, int(adb.get("in_flight", 0)) - 1)


RUN_HOOKS = {"start": started, "end": ended}
