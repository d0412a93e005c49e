// English texts: self-update panel.
export const enUpdate = {
  title: "New version {version} available",
  size: "Size {mb} MB",
  notes: "What's new",
  mandatory: "This update is required. Update before you continue working.",
  update: "Update",
  later: "Later",
  downloading: "Downloading update… {pct}%",
  ready: "Update verified. Opening the Android installer…",
  installing: "Follow the Android prompts to install the new version, then choose Open.",
  permission: "Allow installs from Qelvo Installer, then come back.",
  permissionHelp: 'In Android Settings, turn on "Allow from this source" for Qelvo Installer, then return to this app.',
  continueInstall: "Continue install",
  keepWorking: "The current version keeps working.",
  errors: {
    offline: "The update could not be downloaded. Check the internet connection and try again.",
    verify: "The update file did not match its checksum and was deleted. Try again.",
    cancelled: "The update install was cancelled.",
    install: "Android refused this update. Contact the Korumex team.",
    unknown: "The update failed. Try again later.",
  },
};

export type UpdateTable = typeof enUpdate;
