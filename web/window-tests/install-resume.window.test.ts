// The install run outlives its page: the page's web process is ended in the middle of a run of
// three slow TVs, and again after the batch has ended but before the page took its answer. The
// window loads the page again, the page restores the sign-in from the keyring and takes the run
// up: the stand-in cloud gets each TV's registration and its provision report exactly once (only
// the page sends reports, so they show that the page finished the run). A second batch on the TVs
// of the running one is refused. The engine's WebDriver ends its session with the page's process,
// so what the page shows afterwards is left to the component tests; the cloud's requests are read
// without the driver.
import { afterEach, describe, expect, it } from "vitest";
import { id as texts } from "../src/lib/i18n";
import type { StandInCloud } from "../src/lib/testing/cloud";
import type { App } from "./rig";
import { canUnshare, ROAD_ROOMS, ROAD_TVS, startRoad, toInstall, tvState, type Road } from "./road";

// Without an account on any TV every one of them gets through; each grant takes seconds.
const TVS = ROAD_TVS.map(({ serial, model }) => ({ serial, model }));
const ROOMS = ROAD_ROOMS.slice(0, 3);
const SLOW = { responses: [{ shell: "pm grant .*", delay: 3 }] };

const registrations = (cloud: StandInCloud) => cloud.requestsTo("POST", "/installer/v1/devices/provision");
const reports = (cloud: StandInCloud) =>
  cloud.requests.filter((r) => r.method === "POST" && /\/devices\/[^/]+\/provision-report$/.test(r.path));
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function until(check: () => boolean, ms: number, what: string): Promise<void> {
  const deadline = Date.now() + ms;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(200);
  }
}

/** Starts the install of the three TVs and waits until every one is past its registration and working. */
async function startRun(app: App, cloud: StandInCloud): Promise<void> {
  await toInstall(app, cloud, TVS, ROOMS, 3);
  await (await app.button(texts.install.start)).click();
  await app.waitFor(
    async () =>
      (await app.driver.executeScript("return document.querySelectorAll('[data-live]').length")) === TVS.length,
    90_000,
    "every TV at work",
  );
  expect(registrations(cloud)).toHaveLength(3);
}

/** A second provisioning batch on the running TVs, as the page sends it: the back end's refusal. */
async function secondStart(app: App): Promise<string> {
  return (await app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const jobs = arguments[0].map((serial) => ({ serial, roomId: "r", roomNumber: "1", apkPath: "/nowhere.apk" }));
     window.__QELVO__.invoke("provision_batch", { jobs, concurrency: 1 }).then(() => done("answered"), (e) => done(String(e)));`,
    TVS.map((t) => t.serial),
  )) as string;
}

/** The page that came back finished the run: one report per TV, and no more come. */
async function expectEachReportOnce(app: App, cloud: StandInCloud): Promise<void> {
  await until(() => reports(cloud).length >= 3, 150_000, "three provision reports");
  await sleep(3_000);
  expect(registrations(cloud)).toHaveLength(3);
  expect(reports(cloud)).toHaveLength(3);
  const byDevice = new Set(reports(cloud).map((r) => r.path));
  expect(byDevice.size).toBe(3);
  for (const r of reports(cloud))
    expect((r.body as { steps: { step: string; result: string }[] }).steps.every((s) => s.result === "ok")).toBe(true);
  expect(app.webProcesses().length).toBeGreaterThan(0); // the window holds the page again
}

describe.skipIf(!canUnshare())("the install run outlives its page", () => {
  let road: Road | null = null;
  afterEach(async () => {
    await road?.close();
    road = null;
  });

  it("ended in the middle of the run, the page takes it up and reports each TV once", async () => {
    road = await startRoad(ROOMS, tvState(TVS, SLOW), { width: 1100, height: 900 });
    const { app, cloud } = road;
    await startRun(app, cloud);
    expect(await secondStart(app)).toBe("tv busy: TV0001, TV0002, TV0003");
    expect(reports(cloud)).toHaveLength(0);
    expect(app.endWebProcess().length).toBeGreaterThan(0);
    await expectEachReportOnce(app, cloud);
  });

  it("ended after the batch ended but before the page took its answer, the page finishes the run", async () => {
    road = await startRoad(ROOMS, tvState(TVS, SLOW), { width: 1100, height: 900 });
    const { app, cloud, tvs } = road;
    await startRun(app, cloud);
    // The page's process is held while the batch goes on to its end and answers.
    const before = tvs.commands().length;
    expect(app.endWebProcess("SIGSTOP").length).toBeGreaterThan(0);
    const verified = () =>
      new Set(
        tvs
          .commands()
          .slice(before)
          .filter((argv) => argv.join(" ").includes("resolve-activity"))
          .map((argv) => argv[argv.indexOf("-s") + 1]),
      ).size;
    await until(() => verified() === TVS.length, 120_000, "every TV's last step");
    await sleep(2_000);
    expect(reports(cloud)).toHaveLength(0);
    expect(app.endWebProcess().length).toBeGreaterThan(0);
    await expectEachReportOnce(app, cloud);
  });
});
