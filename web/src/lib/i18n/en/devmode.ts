// English texts: developer-mode guide.
export const enDevmode = {
  menu: "TV developer mode",
  open: "See how to turn it on",
  title: "How to turn on developer mode on the TV",
  intro:
    "Do this once on every Android TV or set-top box, with the TV remote. Menu names can differ a little between brands.",
  back: "Back",
  stepOf: "Step {n} of {total}",
  steps: [
    {
      title: "Open About",
      body: "Open Settings → Device Preferences → About.",
    },
    {
      title: "Click Build 7 times",
      body: 'Select Build (build number) and press OK on the remote 7 times until "You are now a developer" appears.',
    },
    {
      title: "Open Developer options",
      body: "Press Back. Device Preferences now has Developer options. Open it.",
    },
    {
      title: "Turn on debugging",
      body: "Turn on USB debugging. If it is there, also turn on Network debugging / ADB over network: the TV then accepts connections on port 5555. Not there (Android TV 11–14)? Use Wireless debugging below.",
    },
    {
      title: "Allow debugging",
      body: 'When a phone or laptop connects for the first time, the TV asks "Allow USB debugging?". Tick "Always allow from this computer", then choose OK.',
    },
    {
      title: "Find the TV IP",
      body: "Open Settings → Network & Internet → Wi‑Fi or Ethernet → the connected network → IP address. Type that IP in Qelvo Installer, e.g. 192.168.1.7:5555.",
    },
  ],
  art: {
    settings: "Settings",
    devicePrefs: "Device Preferences",
    about: "About",
    network: "Network & Internet",
    build: "Build",
    model: "Model",
    version: "Android version",
    toast: "You are now a developer!",
    devOptions: "Developer options",
    usbDebugging: "USB debugging",
    networkDebugging: "Network debugging",
    allowTitle: "Allow USB debugging?",
    alwaysAllow: "Always allow from this computer",
    ok: "OK",
    cancel: "Cancel",
    ipAddress: "IP address",
    wirelessDebugging: "Wireless debugging",
    pairWithCode: "Pair device with pairing code",
    ipPort: "IP address & Port",
    pairDialogTitle: "Pair with device",
    pairingCode: "Wi‑Fi pairing code",
    phoneTitle: "Pair with code",
    phonePair: "Pair",
    port5555: "Port 5555 open",
    connected: "Connected",
  },
  variantsTitle: "Menus on other TVs",
  variants: [
    {
      name: "Google TV",
      body: "Settings → System → About → click Android TV OS build 7 times. Developer options are then in Settings → System.",
    },
    {
      name: "STB / Android box",
      body: "Settings → About (or Device info) → click Build number 7 times. Developer options appear in Settings or Settings → System.",
    },
  ],
  wireless: {
    title: "Android TV 11–14: Wireless debugging",
    intro:
      "Many Android TV 11–14 sets have no Network debugging. Use Wireless debugging with a pairing code, straight from the phone (or a Windows laptop). Developer options must be on (steps 1–3).",
    stepOf: "Wireless {n} of {total}",
    steps: [
      {
        title: "Turn on Wireless debugging",
        body: "Open Developer options → Wireless debugging and turn it on. If the TV asks, allow debugging on this network. The phone and the TV must be on the same Wi‑Fi.",
      },
      {
        title: 'Open "Pair device with pairing code"',
        body: 'The Wireless debugging screen also shows "IP address & Port": that is the connection port. The installer usually finds it itself; note it just in case.',
      },
      {
        title: "Read the code and the pairing IP & port",
        body: "The TV shows a 6-digit Wi‑Fi pairing code and the pairing IP & port under it. Code and port change every time this screen opens, so keep it open until pairing is done.",
      },
      {
        title: "Enter them in Qelvo Installer",
        body: "In the TV tab (or the Connect TVs step) choose Pair with code. Type the pairing IP & port, e.g. 192.168.1.7:37145, and the 6-digit code, then choose Pair.",
      },
      {
        title: "The installer opens port 5555",
        body: 'After pairing the installer looks for the connection port (if not found, type "IP address & Port" from the Wireless debugging screen), opens port 5555 on the TV and connects. Continue with Install.',
      },
    ],
    note: 'Port 5555 closes again when the TV restarts, so finish the install in one go. If the TV restarted: turn Wireless debugging back on if it is off, then choose Pair with code → "Already paired? Connect without a code" and type "IP address & Port" from the Wireless debugging screen.',
  },
  afterTitle: "Then",
  afterBody:
    "Go back to Qelvo Installer, type the TV IP in the TV tab, and choose Connect. Keep the TV remote at hand: the TV asks to allow debugging.",
};

export type DevmodeTable = typeof enDevmode;
