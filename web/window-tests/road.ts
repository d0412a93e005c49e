/// <reference types="node" />
// The install road's shared set-up for window tests: three simulated TVs over
// USB, the stand-in cloud with a release whose APK the back end downloads
// (trusted inside a private mount namespace only), and the steps of the wizard.
import { createHash } from "node:crypto";
import { mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { id as texts } from "../src/lib/i18n";
import type { StandInCloud } from "../src/lib/testing/cloud";
import { fakeTvFolder, startCloud, type App, type FakeTvFolder } from "./rig";
import { launchTrustingApp } from "./wizard";
export { canUnshare } from "./wizard";

export interface Road {
  app: App;
  cloud: StandInCloud;
  dir: string;
  tvs: FakeTvFolder;
}

/** Ends everything `setUpRoad` started. */
export async function tearDownRoad(road: Partial<Road>): Promise<void> {
  await road.app?.close();
  await road.cloud?.stop();
  road.tvs?.remove();
  if (road.dir) rmSync(road.dir, { recursive: true, force: true });
}

const APK = Buffer.from(JSON.stringify({ package: "dev.korumex.iptv", versionCode: 10500, versionName: "1.5.0" }));
export const TVS = [
  { serial: "TV0001", model: "Hotel TV 55" },
  { serial: "TV0002", model: "Hotel TV 43" },
  { serial: "TV0003", model: "Lobby TV 65", accounts: 1 },
];

function tvState(): object {
  return {
    devices: TVS.map((tv, i) => ({
      serial: tv.serial,
      transport: "usb",
      state: "device",
      usb: `1-1.${i + 1}`,
      model: tv.model,
      product: "sti6140d360",
      device: "sti6140d360",
      props: {
        "ro.serialno": tv.serial,
        "ro.product.model": tv.model,
        "ro.product.manufacturer": "Sunvale",
        "ro.build.version.release": "11",
        "ro.build.version.sdk": "30",
      },
      packages: {},
      owners: [],
      accounts: tv.accounts ?? 0,
      users: [{ id: 0, name: "Owner", flags: "c13", running: true }],
      home: { default: "com.google.android.tvlauncher/.MainActivity", activities: ["com.google.android.tvlauncher/.MainActivity"] },
    })),
  };
}

export async function setUpRoad(): Promise<Road> {
  const cloud = await startCloud();
  cloud.data.rooms["prop-1"] = [
    { id: "r-10", number: "10", installable: true, devices: [] },
    { id: "r-2", number: "2", room_type: "suite", installable: true, devices: [] },
    { id: "r-101", number: "101", installable: true, devices: [{ id: "d-old" }] },
    { id: "r-111", number: "111", installable: false, devices: [] },
  ];
  cloud.data.files["pallomo-10500.apk"] = APK;
  cloud.data.release = {
    version_name: "1.5.0",
    version_code: 10500,
    channel: "stable",
    size_bytes: APK.length,
    sha256: createHash("sha256").update(APK).digest("hex"),
    url: "files/pallomo-10500.apk",
  };
  const dir = mkdtempSync(join(tmpdir(), "qelvo-road-"));
  const tvs = fakeTvFolder(tvState());
  const app = await launchTrustingApp(dir, cloud.ca, { path: [tvs.dir], size: { width: 1100, height: 900 } });
  return { app, cloud, dir, tvs };
}

export type Step = keyof typeof texts.steps;

/** The wizard step shown, read from the page's title. */
export async function onStep(app: App, want: Step): Promise<boolean> {
  return (await app.driver.executeScript("return document.querySelector('h1')?.textContent ?? null")) === texts.steps[want];
}

export async function next(app: App, want: Step): Promise<void> {
  const button = await app.button(texts.common.next);
  await app.waitFor(() => button.isEnabled(), 60_000, `Next enabled before ${want}`);
  await button.click();
  await app.waitFor(() => onStep(app, want), 30_000, `the ${want} step`);
}

export function apkFiles(dataHome: string): string[] {
  const out: string[] = [];
  const walk = (d: string) => {
    for (const e of readdirSync(d, { withFileTypes: true })) {
      const p = join(d, e.name);
      if (e.isDirectory()) walk(p);
      else if (e.name.endsWith(".apk")) out.push(p);
    }
  };
  walk(dataHome);
  return out;
}

export async function chooseRooms(app: App, rooms: string[]): Promise<void> {
  for (const [i, room] of rooms.entries()) {
    await app.driver.executeScript(
      `const s = document.querySelectorAll('section[data-screen="rooms"] select')[arguments[0]];
       s.value = arguments[1]; s.dispatchEvent(new Event('change', { bubbles: true }));`,
      i,
      room,
    );
  }
}

