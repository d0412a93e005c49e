/// <reference types="node" />
// The connect step in the real window against the real back end, with the
// simulated TVs' adb on the program's PATH and TVs on 127.0.0.x.
import { readFileSync, symlinkSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { id } from "../src/lib/i18n";
import type { StandInCloud } from "../src/lib/testing/cloud";
import { By, fakeAdbDir, fakeTvFolder, launchApp, startCloud, type App, type FakeTvFolder } from "./rig";
import { onConnectStep, openWizardAt, pathWithoutAdb, sawText, watchForText, type ConnectStep } from "./wizard";

/** The text of the "Selected TVs" section. */
async function selectedText(app: App): Promise<string> {
  return (await app.driver.executeScript(
    "return document.querySelector('section[aria-labelledby=connect-selected]')?.innerText ?? ''",
  )) as string;
}

async function connectTo(app: App, address: string): Promise<void> {
  const field = await app.find(`input[aria-label="${id.connect.ip}"]`);
  // the old text goes as one input event, so the page's state cannot put it back
  await app.driver.executeScript(
    "arguments[0].value = ''; arguments[0].dispatchEvent(new Event('input', { bubbles: true }))",
    field,
  );
  await field.sendKeys(address);
  const value = async () => (await app.driver.executeScript("return arguments[0].value", field)) as string;
  await app.waitFor(async () => (await value()) === address, 20_000, `the field holding ${address}`);
  const button = await app.driver.findElement(By.css(".connect-screen form.connect-row button[type=submit]"));
  await app.waitFor(async () => button.isEnabled(), 20_000, "Connect enabled");
  await button.click();
}

describe("connect screen with simulated TVs", () => {
  let app: App;
  let tvs: FakeTvFolder;
  let step: ConnectStep | undefined;
  beforeAll(async () => {
    step = await onConnectStep({
      devices: [],
      network: {
        "127.0.0.5:5555": { connect: "ok", device: { model: "Hotel TV 55" } },
        // listed as unauthorized until the fourth listing after the connect
        "127.0.0.6:5555": { connect: "unauthorized", device: { model: "Lobby TV", authorize_after: 4 } },
      },
    });
    ({ app, tvs } = step);
  });
  afterAll(async () => {
    await step?.close();
  });

  it("connects one TV by address and shows it ready", async () => {
    await connectTo(app, "127.0.0.5");
    await app.waitFor(
      async () => (await selectedText(app)).includes("127.0.0.5:5555"),
      30_000,
      "the TV in Selected TVs",
    );
    const text = await selectedText(app);
    expect(text).toContain(`${id.connect.selected} (1)`);
    expect(text).toContain("Hotel TV 55");
    expect(text).not.toContain(id.connect.unauthorized);
    expect(text).not.toContain(id.connect.offline);
    expect(await (await app.button(id.common.next)).isEnabled()).toBe(true);
    const state = JSON.parse(readFileSync(tvs.statePath, "utf8")) as { devices: { serial: string; state: string }[] };
    expect(state.devices.find((d) => d.serial === "127.0.0.5:5555")?.state).toBe("device");
  });

  it("shows the approval notice while the TV is unauthorized and clears it once it allows", async () => {
    await watchForText(app, id.pairing.stages.auth);
    await connectTo(app, "127.0.0.6");
    await app.waitFor(
      async () => (await selectedText(app)).includes("127.0.0.6:5555"),
      60_000,
      "the approved TV in Selected TVs",
    );
    expect(await sawText(app, id.pairing.stages.auth)).toBe(true);
    expect(await app.text()).not.toContain(id.pairing.stages.auth);
    expect(await selectedText(app)).toContain(`${id.connect.selected} (2)`);
    await app.screenshot("connect-two-tvs");
  });

  it("tells a refused address with the connect-failed text", async () => {
    await connectTo(app, "127.0.0.7:5555");
    await app.waitForText(id.connect.connectFailed, 30_000);
    const alert = (await app.driver.executeScript(
      "return document.querySelector('.connect-error[role=alert]')?.innerText ?? ''",
    )) as string;
    expect(alert).toContain(id.connect.pair);
    expect(alert).toContain(id.devmode.open);
  });
});

describe("connect screen without adb", () => {
  let app: App;
  let cloud: StandInCloud;
  let bin: { dir: string; remove: () => void };
  let tvs: FakeTvFolder;
  beforeAll(async () => {
    tvs = fakeTvFolder({ devices: [{ serial: "TV0001", transport: "usb", state: "device", model: "Box USB" }] });
    cloud = await startCloud();
    bin = pathWithoutAdb();
    app = await launchApp({
      env: { PATH: bin.dir, QELVO_FAKE_TV_STATE: tvs.statePath },
      size: { width: 1100, height: 900 },
    });
    await openWizardAt(app, cloud, "connect");
  });
  afterAll(async () => {
    await app?.close();
    await cloud?.stop();
    bin?.remove();
    tvs?.remove();
  });

  it("shows the adb failure in plain words with Retry; Retry once adb is there lists the TVs", async () => {
    await app.waitForText(id.connect.adbFailed, 30_000);
    await app.screenshot("connect-no-adb");
    expect(await app.text()).not.toContain("Box USB");
    // adb turns up on the program's PATH; Retry runs the set-up again
    symlinkSync(join(fakeAdbDir(), "adb"), join(bin.dir, "adb"));
    await (await app.button(id.common.retry)).click();
    await app.waitForText("Box USB", 30_000);
    expect(await app.text()).not.toContain(id.connect.adbFailed);
  });
});
