/// <reference types="node" />
// The app on simulated TVs for the workspace's window tests and benchmarks: the
// stand-in cloud offers a release whose APK is already in the verified cache.
import { createHash } from "node:crypto";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { StandInCloud } from "../src/lib/testing/cloud";
import { loadHistory, type HistoryEntry } from "../src/lib/workspace/history";
import { fakeAdbDir, freePort, launchApp, startCloud, type App } from "./rig";

// The APK the simulated TV installs: its content names the package and version it reports.
const APK = JSON.stringify({ package: "dev.korumex.iptv", versionCode: 10500, versionName: "1.5.0" });
const APK_SHA = createHash("sha256").update(APK).digest("hex");

/** What every simulated TV of the workspace tests is unless told otherwise. */
export const TV_DEFAULTS = {
  props: { "ro.product.manufacturer": "Acme", "ro.build.version.release": "11", "ro.build.version.sdk": "30" },
  home: {
    default: "com.google.android.tvlauncher/.MainActivity",
    activities: ["com.google.android.tvlauncher/.MainActivity"],
  },
};

/** The stand-in cloud with the release, and the app on the TVs of `statePath` with that APK already verified. */
export async function launchWorkspaceApp(statePath: string): Promise<{ app: App; cloud: StandInCloud }> {
  const cloud = await startCloud();
  cloud.data.release = {
    version_name: "1.5.0",
    version_code: 10500,
    channel: "stable",
    size_bytes: APK.length,
    sha256: APK_SHA,
    url: "files/pallomo-10500.apk",
  };
  const app = await launchApp({
    env: { QELVO_FAKE_TV_STATE: statePath, ANDROID_ADB_SERVER_PORT: String(await freePort()) },
    path: [fakeAdbDir()],
  });
  // The verified cache already holds this APK, so the download reuses it.
  const cache = join(app.dirs.data, "dev.korumex.qelvoinstaller", "apk");
  mkdirSync(cache, { recursive: true });
  writeFileSync(join(cache, `${APK_SHA}.apk`), APK);
  return { app, cloud };
}

/** The history as the page reads it at its next start, from what the page has stored. */
export async function storedHistory(app: App): Promise<HistoryEntry[]> {
  const items = (await app.driver.executeScript(`return Object.fromEntries(Object.entries(localStorage))`)) as Record<
    string,
    string
  >;
  const keys = Object.keys(items);
  return loadHistory({
    getItem: (k) => items[k] ?? null,
    setItem: () => undefined,
    removeItem: () => undefined,
    key: (i) => keys[i] ?? null,
    length: keys.length,
  });
}
