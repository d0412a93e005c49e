// What the rig hands to window tests: the simulated TV on PATH and the app's own folders.
import { existsSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { fakeTvFolder, launchApp, type App, type FakeTvFolder } from "./rig";

describe("the rig", () => {
  let app: App;
  let tv: FakeTvFolder;
  beforeAll(async () => {
    tv = fakeTvFolder({ devices: [{ serial: "TV0001", transport: "usb", model: "Hotel TV 55" }] });
    app = await launchApp({ path: [tv.dir] });
  });
  afterAll(async () => {
    await app?.close();
    tv?.remove();
  });

  it("puts the simulated TV's adb on the app's PATH", async () => {
    const listed = (await app.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      window.__QELVO__.invoke('ensure_adb', {})
        .then(() => window.__QELVO__.invoke('device_list', {}))
        .then(v => done(v), e => done('failed: ' + e));`)) as unknown;
    expect(listed).toEqual([expect.objectContaining({ serial: "TV0001", state: "device" })]);
    expect(tv.commands().some((argv) => argv.includes("devices"))).toBe(true);
  });

  it("gives the app a temporary home with a Downloads folder", () => {
    expect(app.dirs.downloads.startsWith(app.dirs.home)).toBe(true);
    expect(existsSync(app.dirs.downloads)).toBe(true);
  });
});
