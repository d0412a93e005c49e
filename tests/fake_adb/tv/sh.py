"""Shell built-ins and small tools of the TV: echo, true, false, sleep, cat, exit."""


def echo(sh, argv):
    words = argv[1:]
    newline = True
    if words[:1] == ["-n"]:
        words, newline = words[1:], False
    sh.out(" ".join(words) + ("\n" if newline else ""))
    return 0


def sleep(sh, argv):
    try:
        secs = float(argv[1])
    except (IndexError, ValueError):
        sh.err("sleep: Need 1 argument\n")
        return 1
    sh.sleep(secs)
    return 0


def cat(sh, argv):
    if len(argv) == 1:
        sh.out(sh.stdin)
        return 0
    files = sh.device.get("files", {})
    code = 0
    for path in argv[1:]:
        if path in files:
            sh.out(files[path])
        else:
            sh.err(f"cat: {path}: No such file or directory\n")
            code = 1
    return code


def exit_(sh, argv):
    try:
        return int(argv[1]) if len(argv) > 1 else 0
    except ValueError:
        return 2


COMMANDS = {
    "echo": echo,
    "true": lambda sh, argv: 0,
    "false": lambda sh, argv: 1,
    "sleep": sleep,
    "cat": cat,
    "exit": exit_,
}
