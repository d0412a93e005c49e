// English texts: pair-with-code dialog.
export const enPairing = {
  title: "Pair with code",
  intro:
    "For Android TV 11–14. On the TV: Developer options → Wireless debugging → Pair device with pairing code. Keep the code screen open until this is done.",
  pairTarget: "Pairing IP & port",
  pairTargetHelp: "Shown under the code on the TV, e.g. 192.168.1.7:37145.",
  code: "Pairing code (6 digits)",
  submit: "Pair",
  alreadyPaired: "Already paired? Connect without a code",
  connectTitle: "Connect to the TV",
  connectIntro: 'See the Wireless debugging screen on the TV: "IP address & Port". It differs from the pairing port.',
  connectIntroPaired:
    'Paired. The connection port was not found automatically. On the TV, the Wireless debugging screen shows again after pairing (Developer options → Wireless debugging). At the top it shows "IP address & Port", e.g. 192.168.1.2:42231. The TV IP is filled in: type the port after the colon.',
  connectTarget: "Wireless debugging IP & port",
  connect: "Connect",
  backToCode: "Pair with a new code",
  stages: {
    pairing: "Pairing the phone with the TV…",
    finding: "Looking for the Wireless debugging port…",
    opening: "Opening port 5555 on the TV…",
    connecting: "Connecting to the TV on port 5555…",
    auth: 'Accept debugging on the TV screen: tick "Always allow", then OK.',
  },
  authWaiting: "Waiting for the TV, {s} seconds left.",
  authTitle: "Allow debugging on the TV",
  authBody:
    'Port 5555 is open, but the TV has not allowed this phone yet. The TV shows "Allow debugging?": tick "Always allow", then choose OK. Then press Try again.',
  authHelp:
    "No question on the TV? Press Try again; it is asked again. If it still fails, turn Wireless debugging off and on.",
  retry: "Try again",
  doneTitle: "TV connected ({serial})",
  doneBody: "Port 5555 is open now. Finish the install now: port 5555 closes again when the TV restarts.",
  done: "Continue",
  provision: "Continue to hotel provisioning",
  guide: "See how: Wireless debugging",
  errors: {
    wrong_code:
      'Wrong pairing code. On the TV, close and reopen "Pair device with pairing code" for a new code, then try again.',
    pair_refused:
      "The TV does not answer on this pairing IP & port. Check the numbers. If the code screen on the TV was closed, the code expired: open it again and use the new code and port.",
    network:
      "The phone cannot reach the TV. Make sure the phone is on the same Wi‑Fi as the TV (not mobile data or a guest Wi‑Fi that isolates devices) and the IP is right.",
    tls: "The secure connection to the TV failed. Make sure you typed the IP & port from the pairing code screen (not the Wireless debugging screen), then retry with a new code.",
    not_paired: "The TV has not accepted this phone yet. Pair it with a pairing code first.",
    connect_refused:
      'The TV does not answer on this port. Check "IP address & Port" on the Wireless debugging screen and that Wireless debugging is still on.',
    tcpip_failed:
      "The TV did not open port 5555. Try Connect again; if it still fails, turn Wireless debugging off and on.",
    auth_pending: 'The TV has not allowed debugging yet. Tick "Always allow" on the TV, choose OK, then try again.',
    unauthorized: 'The TV asks to allow debugging. Tick "Always allow" on the TV, choose OK, then try again.',
    protocol: "The TV answered in an unexpected way. Check the IP & port, then try again.",
    key: "The phone’s security key could not be created or read. Close and reopen Qelvo Installer.",
    pair_failed: "Pairing failed. Reopen the code screen on the TV and use the new code and port.",
    adb_too_old:
      "Pairing by code needs adb 30 or later, and the adb on this computer is older. Connect this computer to the internet once so the app can fetch its own adb, or connect the TV over USB or by its network address instead.",
    invalid_target: "Type the IP and port, e.g. 192.168.1.7:37145.",
    generic: "Could not connect to the TV. Try again.",
  },
};

export type PairingTable = typeof enPairing;
