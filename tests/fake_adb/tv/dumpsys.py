"""dumpsys account and dumpsys package <pkg>, printed in full so that the callers' grep and sed
filters run on them as on a TV.

State used (keys of the TV's entry):
  "accounts": 2                    # number of accounts of user 0
  "packages": {"pkg": {"versionCode": 10500, "versionName": "1.5.0", "enabled": 0}}
                                   # versionName may be absent; "enabled" is the User 0 state
"""

from . import NOT_MINE


def account(sh):
    count = int(sh.device.get("accounts", 0))
    sh.out("User UserInfo{0:Owner:c13}:\n")
    sh.out(f"  Accounts: {count}\n")
    for i in range(count):
        sh.out(f"    Account {{name=guest{i}@example.com, type=com.google}}\n")
    sh.out("\n  AccountId, Action_type, timestamp, UID, TableName, Key\n")
    sh.out("  Accounts History\n\n  Active Sessions: 0\n\n  RegisteredServicesCache: 3 services\n")
    return 0


def package(sh, name):
    sh.out("Activity Resolver Table:\n  Non-Data Actions:\n\n")
    sh.out("Key Set Manager:\n\nPackages:\n")
    info = sh.device.get("packages", {}).get(name)
    if info is None:
        sh.out("\nDexopt state:\n  Unable to find package: " + name + "\n")
        return 0
    sh.out(f"  Package [{name}] (3f2a1b0):\n")
    sh.out("    userId=10087\n")
    sh.out(f"    pkg=Package{{9c4e2d1 {name}}}\n")
    sh.out(f"    codePath=/data/app/~~Qx7==/{name}-Hk2==\n")
    sh.out(f"    versionCode={info.get('versionCode', 1)} minSdk=24 targetSdk=33\n")
    if "versionName" in info:
        sh.out(f"    versionName={info['versionName']}\n")
    sh.out("    flags=[ HAS_CODE ALLOW_CLEAR_USER_DATA ]\n")
    sh.out("    timeStamp=2026-11-02 10:14:33\n")
    sh.out(f"    User 0: ceDataInode=131082 installed=true hidden=false suspended=false distractionFlags=0 "
           f"stopped=false notLaunched=false enabled={info.get('enabled', 0)} instant=false virtual=false\n")
    return 0


def dumpsys(sh, argv):
    if argv[1:] == ["account"]:
        return account(sh)
    if len(argv) == 3 and argv[1] == "package":
        return package(sh, argv[2])
    return NOT_MINE


COMMANDS = {"dumpsys": dumpsys}
