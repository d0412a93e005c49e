// What the rig hands to window tests: the simulated TV on PATH and the app's own folders.
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { fakeTvFolder, launchApp, processesOfHome, type App, type FakeTvFolder } from "./rig";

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

const realAdb = (() => {
  try {
    return execFileSync("sh", ["-c", "command -v adb"], { encoding: "utf8" }).trim();
  } catch {
    return "";
  }
})();

describe.skipIf(!realAdb)("the rig with the adb on PATH", () => {
  it("gives the app's adb server a port of the launch's own and ends it with the launch", async () => {
    const app = await launchApp();
    let home = "";
    try {
      home = app.dirs.home;
      const listed = (await app.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
        window.__QELVO__.invoke('ensure_adb', {})
          .then(() => window.__QELVO__.invoke('device_list', {}))
          .then(v => done(v), e => done('failed: ' + e));`)) as unknown;
      expect(listed).toEqual([]);
      const servers = processesOfHome(home).map((pid) => readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0"));
      expect(servers).toContainEqual(expect.arrayContaining(["fork-server", "server", `tcp:${app.adbPort}`]));
      expect(app.adbPort).not.toBe("5037");
    } finally {
      await app.close();
    }
    expect(processesOfHome(home)).toEqual([]);
  });
});
