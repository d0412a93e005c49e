/// <reference types="node" />
// Shared steps of the install road in the real window: simulated TVs over USB,
// the stand-in cloud with a release whose APK the back end downloads into its
// verified cache, and the way from sign-in through the wizard to the rooms.
import { createHash } from "node:crypto";
import { mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { id as texts } from "../src/lib/i18n";
import type { StandInCloud } from "../src/lib/testing/cloud";
import { fakeTvFolder, startCloud, type App, type FakeTvFolder, type LaunchOptions } from "./rig";
import { launchTrustingApp, reachWorkspace } from "./wizard";
export { canUnshare } from "./wizard";

const APK = Buffer.from(JSON.stringify({ package: "dev.korumex.iptv", versionCode: 10500, versionName: "1.5.0" }));

export interface RoadTv {
  serial: string;
  model: string;
  /** Google accounts on the TV: one makes Device Owner refuse. */
  accounts?: number;
}

export interface RoadRoom {
  id: string;
  number: string;
  installable?: boolean;
  room_type?: string;
  devices?: { id: string }[];
}

/** The road's three TVs: the third has a Google account, so Device Owner refuses it. */
export const ROAD_TVS: RoadTv[] = [
  { serial: "TV0001", model: "Hotel TV 55" },
  { serial: "TV0002", model: "Hotel TV 43" },
  { serial: "TV0003", model: "Lobby TV 65", accounts: 1 },
];

/** The road's rooms: one already holds a TV and one is not covered by the installer. */
export const ROAD_ROOMS: RoadRoom[] = [
  { id: "r-10", number: "10" },
  { id: "r-2", number: "2", room_type: "suite" },
  { id: "r-101", number: "101", devices: [{ id: "d-old" }] },
  { id: "r-111", number: "111", installable: false },
];

/** The simulated TVs' state file: every TV over USB, ready, without the TV app. */
export function tvState(tvs: RoadTv[], extra: object = {}): object {
  return {
    ...extra,
    devices: tvs.map((tv, i) => ({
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
      home: {
        default: "com.google.android.tvlauncher/.MainActivity",
        activities: ["com.google.android.tvlauncher/.MainActivity"],
      },
    })),
  };
}

export interface Road {
  app: App;
  cloud: StandInCloud;
  tvs: FakeTvFolder;
  /** Ends the app, the cloud and the folders. */
  close(): Promise<void>;
}

/** The stand-in cloud with `rooms` for the first property and the release, and the app on `state`'s TVs. */
export async function startRoad(
  rooms: RoadRoom[],
  state: object,
  size: LaunchOptions["size"],
  launch: Omit<LaunchOptions, "path" | "size"> = {},
): Promise<Road> {
  const cloud = await startCloud();
  cloud.data.rooms["prop-1"] = rooms.map((r) => ({ installable: true, devices: [], ...r }));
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
  const tvs = fakeTvFolder(state);
  let app: App;
  try {
    app = await launchTrustingApp(dir, cloud.ca, { ...launch, path: [tvs.dir], size });
  } catch (e) {
    await cloud.stop();
    tvs.remove();
    rmSync(dir, { recursive: true, force: true });
    throw e;
  }
  return {
    app,
    cloud,
    tvs,
    async close() {
      await app.close();
      await cloud.stop();
      tvs.remove();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

export type Step = keyof typeof texts.steps;

/** The wizard step shown, read from the page's title. */
export async function onStep(app: App, want: Step): Promise<boolean> {
  return (
    (await app.driver.executeScript("return document.querySelector('h1')?.textContent ?? null")) === texts.steps[want]
  );
}

export async function next(app: App, want: Step): Promise<void> {
  const button = await app.button(texts.common.next);
  await app.waitFor(() => button.isEnabled(), 60_000, `Next enabled before ${want}`);
  await button.click();
  await app.waitFor(() => onStep(app, want), 30_000, `the ${want} step`);
}

/**
 * Sign-in (or the workspace's TV tab) to the rooms step: property, the USB TVs, the verified release;
 * `onConnect` runs on the connect step once every TV is added.
 */
export async function toRooms(
  app: App,
  cloud: StandInCloud,
  tvs: RoadTv[],
  onConnect?: () => Promise<void>,
): Promise<void> {
  await reachWorkspace(app, cloud);
  await (await app.button(texts.ws.tv.provisioning)).click();
  await app.find('section[data-screen="hotel"]');
  await (await app.find('input[type="search"]')).sendKeys("GRAND");
  await (await app.find(".property-list button")).click();
  const nextButton = await app.button(texts.common.next);
  await app.waitFor(() => nextButton.isEnabled(), 30_000, "property chosen");
  await nextButton.click();
  await app.waitFor(() => onStep(app, "survey"), 30_000, "the survey step");
  await next(app, "connect");
  for (const tv of tvs) {
    const add = await app.button(`${texts.connect.connect} ${tv.serial}`, 60_000);
    await add.click();
  }
  await onConnect?.();
  await next(app, "release");
  await app.waitForText("1.5.0", 30_000);
  // The workspace's own download may have verified the APK already.
  if (!(await app.text()).includes(texts.release.verified)) await (await app.button(texts.release.download)).click();
  await app.waitForText(texts.release.verified, 60_000);
  await next(app, "rooms");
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

export async function setConcurrency(app: App, n: number): Promise<void> {
  const field = await app.find('section[data-screen="install"] input[type="number"]');
  // Select what the field holds, then type over it, as a technician does.
  await app.driver.executeScript("arguments[0].select()", field);
  await field.sendKeys(String(n));
  await app.waitFor(
    async () => (await app.driver.executeScript("return arguments[0].value", field)) === String(n),
    10_000,
    `concurrency ${n}`,
  );
}

/** Sign-in to the install step: every TV in its room (in order), `concurrency` TVs at once. */
export async function toInstall(
  app: App,
  cloud: StandInCloud,
  tvs: RoadTv[],
  rooms: RoadRoom[],
  concurrency: number,
  onConnect?: () => Promise<void>,
): Promise<void> {
  await toRooms(app, cloud, tvs, onConnect);
  await chooseRooms(
    app,
    rooms.map((r) => r.id),
  );
  await next(app, "install");
  await setConcurrency(app, concurrency);
}

/** Every TV card's step rows: serial to step id to the row's status. */
export const statuses = (app: App) =>
  app.driver.executeScript(`const out = {};
    for (const card of document.querySelectorAll('section[data-screen="install"] [data-serial]')) {
      out[card.dataset.serial] = Object.fromEntries([...card.querySelectorAll('[data-step]')].map(r => [r.dataset.step, r.dataset.status]));
    }
    return out;`) as Promise<Record<string, Record<string, string>>>;

/** The APK files under the app's data folder (the verified cache). */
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
