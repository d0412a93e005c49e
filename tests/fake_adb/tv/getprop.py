"""getprop: the TV's system properties."""

FALLBACKS = {"ro.product.model": "model", "ro.product.name": "product", "ro.product.device": "device"}


def props_of(device):
    props = {k: str(device[v]) for k, v in FALLBACKS.items() if v in device}
    props.update({k: str(v) for k, v in device.get("props", {}).items()})
    return props


def getprop(sh, argv):
    props = props_of(sh.device)
    if len(argv) == 1:
        for name in sorted(props):
            sh.out(f"[{name}]: [{props[name]}]\n")
        return 0
    value = props.get(argv[1])
    if value is None:
        value = argv[2] if len(argv) > 2 else ""
    sh.out(value + "\n")
    return 0


COMMANDS = {"getprop": getprop}
