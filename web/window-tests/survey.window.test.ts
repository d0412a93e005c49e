/// <reference types="node" />
// The survey step in the real window against simulated TVs on a network of
// the test's own. Runs inside lan-namespace.sh (CTest: web_window_survey),
// which makes the namespace and names its far side in QELVO_LAN_FAR; the
// ordinary window-test run skips it.
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { id } from "../src/lib/i18n";
import type { StandInCloud } from "../src/lib/testing/cloud";
import { fakeTvFolder, launchApp, startCloud, writeTvState, type App, type FakeTvFolder } from "./rig";
import { stopsUnderBars, stopsUnderBarsAt } from "./focus";
import { openWizardAt } from "./wizard";

const far = process.env.QELVO_LAN_FAR;
const here = dirname(fileURLToPath(import.meta.url));
const HOSTS = [100, 3, 20];
const props = (ip: string, model: string) => ({
  "ro.serialno": `${ip}:5555`,
  "ro.product.model": model,
  "ro.product.manufacturer": "Sunvale",
  "ro.build.version.release": "11",
  "ro.build.version.sdk": "30",
});

/** A floor of ready TVs that join later: enough rows to push the row controls past the footer. */
const FLOOR = Array.from({ length: 10 }, (_, i) => 30 + i);

/** Open adb ports of `hosts` on the far side (tests/support/lan_tv_responder.py); ends when its stdin closes. */
async function startPorts(farName: string, hosts: number[]): Promise<ChildProcess> {
  for (const h of hosts)
    execFileSync("ip", ["netns", "exec", farName, "ip", "addr", "add", `10.79.0.${h}/24`, "dev", "peer0"]);
  const config = JSON.stringify({ listen: hosts.map((h) => [`10.79.0.${h}`, 5555]) });
  const child = spawn(
    "ip",
    ["netns", "exec", farName, "python3", resolve(here, "../../tests/support/lan_tv_responder.py"), config],
    {
      stdio: ["pipe", "pipe", "inherit"],
    },
  );
  await new Promise<void>((res, rej) => {
    const timer = setTimeout(() => rej(new Error("the TV ports did not open")), 20_000);
    child.stdout!.on("data", (c: Buffer) => {
      if (c.toString().includes("ready")) {
        clearTimeout(timer);
        res();
      }
    });
    child.once("exit", () => rej(new Error("the TV ports ended early")));
  });
  return child;
}

/** The simulated TVs: two ready, one waiting for its debug approval. */
const tvState = {
  devices: [] as object[],
  network: {
    "10.79.0.3:5555": {
      connect: "ok",
      device: { props: props("10.79.0.3", "=Lobby TV"), packages: {}, accounts: 0 },
    },
    "10.79.0.20:5555": { connect: "unauthorized" },
    "10.79.0.100:5555": {
      connect: "ok",
      device: { props: props("10.79.0.100", 'Suite TV, 55"'), packages: {}, accounts: 0 },
    },
  } as Record<string, object>,
};

describe.skipIf(!far)("survey in a network of its own", () => {
  let app: App;
  let cloud: StandInCloud;
  let tvs: FakeTvFolder;
  let ports: ChildProcess;
  let floorPorts: ChildProcess | undefined;
  beforeAll(async () => {
    ports = await startPorts(far!, HOSTS);
    tvs = fakeTvFolder(tvState);
    cloud = await startCloud();
    app = await launchApp({ path: [tvs.dir], size: { width: 1100, height: 900 } });
    // The connect step sets adb up (as the device workspace does at start); the survey's host checks use it.
    await openWizardAt(app, cloud, "connect");
    // the USB list has answered (its Refresh is enabled again): the set-up is over
    await app.waitFor(
      async () =>
        (await app.driver.executeScript(
          "const b = document.querySelector('section[aria-labelledby=connect-usb] button'); return !!b && !b.disabled",
        )) as boolean,
      60_000,
      "adb set up and the USB list answered",
    );
    await (await app.button(id.common.back)).click();
    await app.find("section.survey-screen");
  });
  afterAll(async () => {
    await app?.close();
    await cloud?.stop();
    ports?.stdin?.end();
    floorPorts?.stdin?.end();
    tvs?.remove();
  });

  it("lists the TVs in address order with their readiness", async () => {
    await (await app.button(id.survey.scan)).click();
    await app.waitFor(
      async () =>
        ((await app.driver.executeScript(
          "return document.querySelectorAll('.survey-table tbody tr').length",
        )) as number) > 0,
      90_000,
      "the survey rows",
    );
    const rows = (await app.driver.executeScript(
      "return [...document.querySelectorAll('.survey-table tbody tr')].map(tr => [tr.dataset.ip, tr.querySelector('.badge').innerText])",
    )) as [string, string][];
    expect(rows, JSON.stringify(rows)).toEqual([
      ["10.79.0.3", id.survey.status.ready],
      ["10.79.0.20", id.survey.status.needs_debug_auth],
      ["10.79.0.100", id.survey.status.ready],
    ]);
    expect(await app.text()).toContain(`${id.survey.pick} (2)`);
    await app.screenshot("survey-rows");
    // Every control of the rows, their check boxes and exports included, is reached above the footer.
    for (const height of [760, 900]) {
      await app.setSize(1100, height);
      expect(await stopsUnderBars(app), `Tab stops under the footer at 1100 x ${height}`).toEqual([]);
    }
  });

  it("exports the CSV through report_save into Downloads with a BOM, CRLF lines and guarded cells", async () => {
    const exportButton = await app.button(id.survey.exportCsv);
    // clear of the fixed wizard footer
    await app.driver.executeScript("arguments[0].scrollIntoView({ block: 'center' })", exportButton);
    await exportButton.click();
    let name: string | undefined;
    await app.waitFor(
      async () => {
        name = readdirSync(app.dirs.downloads).find((f) => f.startsWith("qelvo-survey-") && f.endsWith(".csv"));
        // written out in full: the header and the three rows
        return (
          name !== undefined && readFileSync(join(app.dirs.downloads, name)).toString("utf8").split("\r\n").length >= 5
        );
      },
      20_000,
      "the survey file in Downloads",
    );
    expect(name).toMatch(/^qelvo-survey-[a-z0-9-]*-\d{4}-\d{2}-\d{2}\.csv$/);
    const bytes = readFileSync(join(app.dirs.downloads, name!));
    expect([...bytes.subarray(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
    const text = bytes.toString("utf8").slice(1);
    expect(text.endsWith("\r\n")).toBe(true);
    const lines = text.split("\r\n");
    expect(lines[0]).toBe(
      "ip,mac,name,brand,model,android_version,os,status,status_label,our_app_version,device_owner,notes,fix",
    );
    expect(lines.slice(1, 4).map((l) => l.split(",")[0])).toEqual(["10.79.0.3", "10.79.0.20", "10.79.0.100"]);
    expect(lines[1]).toContain(",'=Lobby TV,");
    expect(lines[3]).toContain(`,"Suite TV, 55""",`);
    expect(text.replace(/\r\n/g, "")).not.toMatch(/[\r\n]/);
  });

  it("keeps every control of a long list of rows above the footer", async () => {
    floorPorts = await startPorts(far!, FLOOR);
    const floor = Object.fromEntries(
      FLOOR.map((h) => [
        `10.79.0.${h}:5555`,
        { connect: "ok", device: { props: props(`10.79.0.${h}`, `Room TV ${h}`), packages: {}, accounts: 0 } },
      ]),
    );
    writeTvState(tvs.statePath, { ...tvState, network: { ...tvState.network, ...floor } });
    await app.setSize(1100, 760);
    await app.driver.executeScript("window.scrollTo(0, 0)");
    await (await app.button(id.survey.scan)).click();
    const total = HOSTS.length + FLOOR.length;
    await app.waitFor(
      async () =>
        (await app.driver.executeScript(
          "return document.querySelectorAll('.survey-table tbody tr').length === arguments[0] && !document.querySelector('section.survey-screen .spinner')",
          total,
        )) as boolean,
      90_000,
      `${total} survey rows`,
    );
    expect(await app.text()).toContain(`${id.survey.pick} (${total - 1})`);
    await app.screenshot("survey-rows-floor");
    // The exports start out of sight in both heights, so reaching them has to scroll them clear of the footer.
    for (const height of [760, 900]) {
      await app.setSize(1100, height);
      await app.driver.executeScript("window.scrollTo(0, 0)");
      const top = (await app.driver.executeScript(
        "return document.querySelector('.survey-actions').getBoundingClientRect().top - window.innerHeight",
      )) as number;
      expect(top, `the exports below the window at 1100 x ${height}`).toBeGreaterThan(0);
    }
    expect(await stopsUnderBarsAt(app, "survey")).toEqual([]);
  });
});
