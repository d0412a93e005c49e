/// <reference types="node" />
// Shared steps of the install road in the real window: simulated TVs over USB,
// the stand-in cloud with a release whose APK the back end downloads into its
// verified cache, and the way from sign-in through the wizard to the rooms.
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { chmodSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { id as texts } from "../src/lib/i18n";
import type { StandInCloud } from "../src/lib/testing/cloud";
import { appBinary, fakeTvFolder, launchApp, startCloud, type App, type FakeTvFolder, type LaunchOptions } from "./rig";

const SYSTEM_CAS = "/etc/ssl/certs/ca-certificates.crt";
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
      home: { default: "com.google.android.tvlauncher/.MainActivity", activities: ["com.google.android.tvlauncher/.MainActivity"] },
    })),
  };
}

/**
 * A launcher that runs the app in a private mount namespace whose CA bundle
 * also holds the stand-in's certificate: only the app's downloads trust it.
 */
function trustingLauncher(dir: string, ca: string): string {
  const bundle = join(dir, "ca-bundle.crt");
  writeFileSync(bundle, `${readFileSync(SYSTEM_CAS, "utf8")}\n${ca}\n`);
  const launcher = join(dir, "qelvo-installer");
  writeFileSync(
    launcher,
    `#!/bin/sh\nexec unshare -m sh -c 'mount --bind "$0" ${SYSTEM_CAS} && exec "$@"' '${bundle}' '${appBinary()}' "$@"\n`,
  );
  chmodSync(launcher, 0o755);
  return launcher;
}

/** The back end's trust of the stand-in needs a private mount namespace, which needs the right to make one. */
export function canUnshare(): boolean {
  try {
    execFileSync("unshare", ["-m", "true"], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
}

export interface Road {
  app: App;
  cloud: StandInCloud;
  tvs: FakeTvFolder;
  /** Ends the app, the cloud and the folders. */
  close(): Promise<void>;
}

/** The stand-in cloud with `rooms` for the first property and the release, and the app on `state`'s TVs. */
export async function startRoad(rooms: RoadRoom[], state: object, size: LaunchOptions["size"]): Promise<Road> {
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
  const real = process.env.QELVO_APP_BINARY;
  process.env.QELVO_APP_BINARY = trustingLauncher(dir, cloud.ca);
  let app: App;
  try {
    app = await launchApp({ path: [tvs.dir], size });
  } catch (e) {
    await cloud.stop();
    tvs.remove();
    rmSync(dir, { recursive: true, force: true });
    throw e;
  } finally {
    if (real === undefined) delete process.env.QELVO_APP_BINARY;
    else process.env.QELVO_APP_BINARY = real;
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
  return (await app.driver.executeScript("return document.querySelector('h1')?.textContent ?? null")) === texts.steps[want];
}

export async function next(app: App, want: Step): Promise<void> {
  const button = await app.button(texts.common.next);
  await app.waitFor(() => button.isEnabled(), 60_000, `Next enabled before ${want}`);
  await button.click();
  await app.waitFor(() => onStep(app, want), 30_000, `the ${want} step`);
}

/** Sign-in to the rooms step: property, the USB TVs, the verified release. */
export async function toRooms(app: App, cloud: StandInCloud, tvs: RoadTv[]): Promise<void> {
  await app.signIn(cloud);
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
  await next(app, "release");
  await app.waitForText("1.5.0", 30_000);
  await (await app.button(texts.release.download)).click();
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
  await app.waitFor(async () => (await app.driver.executeScript("return arguments[0].value", field)) === String(n), 10_000, `concurrency ${n}`);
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
