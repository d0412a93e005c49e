/// <reference types="node" />
// The adb the app uses, in the real window: its own adb fetched from a stand-in
// server (trusted only inside the app's private mount namespace), proven,
// unpacked and used again at the next start without a second fetch; and the
// pairing dialog when the adb in use is too old to pair (Debian's adb 29).
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { WebElement } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { en, id } from "../src/lib/i18n";
import type { StandInCloud } from "../src/lib/testing/cloud";
import { fakeAdbDir, fakeTvFolder, startCloud, type App, type FakeTvFolder } from "./rig";
import { canUnshare, launchTrustingApp, onConnectStep, openWizardAt, pathWithoutAdb, type ConnectStep } from "./wizard";

const APP_ID = "dev.korumex.qelvoinstaller";
const ARCHIVE = "platform-tools_test-linux.zip";

/** A platform-tools archive whose adb runs the simulated TVs of `tvs`. */
function platformToolsArchive(dir: string, tvs: FakeTvFolder): Buffer {
  const adb = `#!/bin/sh\nQELVO_FAKE_TV_STATE='${tvs.statePath}' exec '${join(fakeAdbDir(), "adb")}' "$@"\n`;
  const out = join(dir, ARCHIVE);
  execFileSync("python3", [
    "-c",
    "import sys, zipfile\n" +
      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n" +
      "    z.writestr('platform-tools/adb', sys.argv[2])\n" +
      "    z.writestr('platform-tools/NOTICE.txt', 'notice')\n",
    out,
    adb,
  ]);
  return readFileSync(out);
}

/** Types into the pairing dialog's field whose label starts with `label`, replacing its text. */
async function typeInto(app: App, label: string, text: string): Promise<void> {
  const field = await app.driver.executeScript(
    `const want = arguments[0];
     const l = [...document.querySelectorAll('.pair-dialog label')].find(l => l.querySelector('span')?.textContent === want);
     const f = l?.querySelector('input') ?? null;
     if (f) { f.value = ''; f.dispatchEvent(new Event('input', { bubbles: true })); }
     return f;`,
    label,
  );
  if (!field) throw new Error(`no field "${label}" in the pairing dialog`);
  await (field as WebElement).sendKeys(text);
}

async function dialogStep(app: App): Promise<string | null> {
  return (await app.driver.executeScript("return document.querySelector('.pair-dialog')?.dataset.step ?? null")) as
    string | null;
}

async function spinnersInDialog(app: App): Promise<number> {
  return (await app.driver.executeScript("return document.querySelectorAll('.pair-dialog .spinner').length")) as number;
}

/** Opens the pairing dialog on the connect screen and pairs 127.0.0.9:37000 with a code. */
async function pair(app: App, texts: typeof en | typeof id): Promise<void> {
  // The screen may still be settling after the step change: press again until the dialog shows.
  await app.waitFor(
    async () => {
      if ((await app.driver.executeScript("return !!document.querySelector('.pair-dialog')")) as boolean) return true;
      await (await app.button(texts.connect.pair)).click();
      return false;
    },
    30_000,
    "the pairing dialog",
  );
  await typeInto(app, texts.pairing.pairTarget, "127.0.0.9:37000");
  await typeInto(app, texts.pairing.code, "482913");
  const submit = await app.button(texts.pairing.submit);
  await app.waitFor(() => submit.isEnabled(), 20_000, "Pair enabled");
  await submit.click();
}

describe.skipIf(!canUnshare())("the app's own adb", () => {
  let app: App;
  let cloud: StandInCloud;
  let dir: string;
  let tvs: FakeTvFolder;
  let bin: { dir: string; remove: () => void };
  beforeAll(async () => {
    cloud = await startCloud();
    dir = mkdtempSync(join(tmpdir(), "qelvo-tools-"));
    tvs = fakeTvFolder({ devices: [{ serial: "TV0001", transport: "usb", state: "device", model: "Box USB" }] });
    const archive = platformToolsArchive(dir, tvs);
    cloud.data.files[ARCHIVE] = archive;
    bin = pathWithoutAdb();
    app = await launchTrustingApp(dir, cloud.ca, {
      env: {
        PATH: bin.dir,
        QELVO_PLATFORM_TOOLS_URL: `${cloud.url}/files/${ARCHIVE}`,
        QELVO_PLATFORM_TOOLS_SHA256: createHash("sha256").update(archive).digest("hex"),
      },
      size: { width: 1100, height: 900 },
    });
  });
  afterAll(async () => {
    await app?.close();
    await cloud?.stop();
    tvs?.remove();
    bin?.remove();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  const fetches = () => cloud.requests.filter((r) => r.path.endsWith(`/files/${ARCHIVE}`)).length;

  it("fetches, proves and unpacks its adb once, lists the USB TV with it, and uses it again at the next start", async () => {
    await openWizardAt(app, cloud, "connect");
    await app.waitForText("Box USB", 60_000);
    expect(fetches()).toBe(1);
    const adb = join(app.dirs.data, APP_ID, "platform-tools", "adb");
    expect(statSync(adb).mode & 0o111).toBe(0o111);
    expect(readFileSync(adb, "utf8")).toContain(tvs.statePath);
    expect(tvs.commands().some((argv) => argv.join(" ") === "devices -l")).toBe(true);

    await app.restart();
    await openWizardAt(app, cloud, "connect");
    await app.waitForText("Box USB", 60_000);
    expect(fetches()).toBe(1);
  });
});

describe("pairing with an adb too old to pair", () => {
  let app: App;
  let tvs: FakeTvFolder;
  let step: ConnectStep | undefined;
  beforeAll(async () => {
    // Debian's adb: the app fetches nothing here (the rig's default) and takes it from PATH.
    step = await onConnectStep({
      adb: { version: 29 },
      devices: [],
      network: { "127.0.0.9:37000": { pair: { code: "482913" } } },
    });
    ({ app, tvs } = step);
  });
  afterAll(async () => {
    await step?.close();
  });

  it("says that pairing by code needs adb 30, in both languages, with no progress left turning", async () => {
    await pair(app, id);
    await app.waitForText(id.pairing.errors.adb_too_old, 30_000);
    expect(await dialogStep(app)).toBe("pair");
    expect(await spinnersInDialog(app)).toBe(0);
    expect(await app.text()).not.toContain(id.pairing.errors.generic);
    expect(await app.text()).not.toContain(id.pairing.errors.pair_failed);
    expect(tvs.commands().some((argv) => argv[0] === "pair")).toBe(true);
    await app.screenshot("pairing-adb-too-old-id");

    await (await app.button(id.common.cancel)).click();
    await (await app.button("Bahasa")).click();
    await app.waitForText(en.connect.pair);
    await pair(app, en);
    await app.waitForText(en.pairing.errors.adb_too_old, 30_000);
    expect(await dialogStep(app)).toBe("pair");
    expect(await spinnersInDialog(app)).toBe(0);
    await app.screenshot("pairing-adb-too-old-en");
  });
});
