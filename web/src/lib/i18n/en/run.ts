// English texts of the install road beyond the fixed tables: download
// failures, a run that could not finish, room checks and saved reports.
export const enRun = {
  releaseFailed: "The current app version could not be loaded. Check the internet connection, then retry.",
  fetchFailed: "The APK download failed. {reason}",
  noApk:
    "The install cannot start yet: the APK is not downloaded. Download and verify it here, or under Choose app version.",
  downloadFirst: "The install step needs this download.",
  fetch: {
    http: "The server answered {status}.",
    network: "The download server could not be reached. Check the internet connection, then retry.",
    insecure: "The download address was refused: only secure (https) addresses are allowed.",
    size: "The downloaded file has the wrong size. Retry.",
    disk: "The APK could not be stored on this computer (disk full or no permission).",
    badRelease: "The release from the server has no valid checksum. Ask the Korumex team.",
    other: "Retry; if it repeats, copy the diagnostic log for the Korumex team.",
  },
  failure: {
    apk_missing:
      "The downloaded APK is no longer on this computer. Download it again under Choose app version, then retry.",
    adb_not_ready: "The Android tools (adb) are not ready. Reconnect the TVs, then retry.",
    batch_failed:
      "The install could not run on this computer. Retry; if it repeats, copy the diagnostic log for the Korumex team.",
    tv_busy: "Another install or action is still running on this TV. Wait until it is done, then retry.",
    no_outcome: "The installer gave no result for this TV. Retry.",
  },
  stopped: "The install stopped before {n} TVs were done.",
  stoppedOne: "The install stopped before 1 TV was done.",
  retry: "Retry {n} TVs",
  retryOne: "Retry 1 TV",
  registering: "Registering TV {n} of {total} with the server…",
  tally: "Done: {ok} · Failed: {failed} · Still running: {running}",
  allSteps: "All steps",
  goOn: "Or press Next to go on without them; the report lists them as failed.",
  needsRoom: "Choose a room for these TVs first (Choose rooms): {tvs}",
  needsRoomOne: "Choose a room for this TV first (Choose rooms): {tvs}",
  saved: "Report saved: {path}",
  saveFailed: "The report could not be saved: {reason}",
};
