"""The TV side of the simulated adb: shell commands, one module per family of commands.

A module here (any tv/*.py) declares `COMMANDS = {"word": handler, ...}`. A handler is called as
`handler(sh, argv)` for a shell stage whose first word is `word`:
  - `sh.device` is the TV's entry of the state (a dict; changes are saved after the run),
    `sh.state` the whole state, `sh.stdin` the bytes piped into the stage;
  - `sh.out(text)` / `sh.err(text)` write to the stage's output streams;
  - it returns the exit code (None counts as 0), or NOT_MINE to let the next module that
    registered the same word answer (modules are asked in file-name order);
  - `sh.sleep(secs)` waits without blocking parallel runs of the fake.
Several modules may register the same word (for example `cmd package` and `cmd role`).

A module may also declare `RUN_HOOKS = {"start": f, "end": g}`, called under the state lock for
every run of the fake: `f(run, serial, words)` when the run starts (it may return extra seconds
to wait before answering, slept without the lock), `g(run)` just before the run's output is
written. A run killed at its deadline never reaches its end hook.
"""

import glob
import importlib
import os

NOT_MINE = object()


class Shell:
    def __init__(self, run, device, argv, stdin):
        self.run = run
        self.device = device
        self.state = run.state
        self.argv = argv
        self.stdin = bytes(stdin)
        self.stdout = bytearray()
        self.stderr = bytearray()

    def out(self, text):
        self.stdout += text.encode() if isinstance(text, str) else bytes(text)

    def err(self, text):
        self.stderr += text.encode() if isinstance(text, str) else bytes(text)

    def reset(self):
        self.stdout.clear()
        self.stderr.clear()

    def sleep(self, secs):
        self.run.sleep_unlocked(secs)
        # the state was reloaded: find this TV's entry again
        for dev in self.run.devices():
            if dev.get("serial") == self.device.get("serial"):
                self.device = dev
        self.state = self.run.state


_TABLE = None
_HOOKS = None


def _load():
    global _HOOKS
    table, hooks = {}, {"start": [], "end": []}
    here = os.path.dirname(os.path.abspath(__file__))
    for path in sorted(glob.glob(os.path.join(here, "*.py"))):
        name = os.path.splitext(os.path.basename(path))[0]
        if name.startswith("_"):
            continue
        module = importlib.import_module(f"tv.{name}")
        for word, handler in getattr(module, "COMMANDS", {}).items():
            table.setdefault(word, []).append(handler)
        for when, hook in getattr(module, "RUN_HOOKS", {}).items():
            hooks[when].append(hook)
    _HOOKS = hooks
    return table


def handlers(word):
    global _TABLE
    if _TABLE is None:
        _TABLE = _load()
    return _TABLE.get(word, [])


def _hooks(when):
    global _TABLE
    if _TABLE is None:
        _TABLE = _load()
    return _HOOKS[when]


def run_started(run, serial, words):
    """Seconds of extra delay asked for by the start hooks."""
    return sum(float(hook(run, serial, words) or 0) for hook in _hooks("start"))


def run_ended(run):
    for hook in _hooks("end"):
        hook(run)
