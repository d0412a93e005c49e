// The install run outlives its page: the page's web process is ended in the middle of a run of
// three slow TVs, and again after the batch has ended but before the page took its answer. The
// window loads the page again, the page restores the sign-in from the keyring and takes the run
// up: the stand-in cloud gets each TV's registration and its provision report exactly once (only
// the page sends reports, so they show that the page finished the run). A second batch on the TVs
// of the running one is refused. The engine's WebDriver ends its session with the page's process,
// so there the cloud's requests are read without the driver. A page loaded again in the same
// process keeps the session: there the page is watched taking the run up, its cards and live
// lines while the run goes on, each TV's result once it ended and the way on to the report, once
// with the sign-in restored from the keyring and once signed in anew where nothing keeps it.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { id as texts } from "../src/lib/i18n";
import type { StandInCloud } from "../src/lib/testing/cloud";
import type { App } from "./rig";
import {
  canUnshare,
  next,
  onStep,
  ROAD_ROOMS,
  ROAD_TVS,
  startRoad,
  statuses,
  toInstall,
  tvState,
  type Road,
} from "./road";

// Without an account on any TV every one of them gets through; each grant takes seconds.
const TVS = ROAD_TVS.map(({ serial, model }) => ({ serial, model }));
const ROOMS = ROAD_ROOMS.slice(0, 3);
const SLOW = { responses: [{ shell: "pm grant .*", delay: 3 }] };
// Every TV's grant is held until the file at `hold` is there: the page loads again (and is signed in
// again) while the run is sure to go on.
const held = (hold: string) => ({ responses: [{ shell: "pm grant .*", hold }] });
const BEFORE_GRANT = ["props", "precheck", "install", "device_owner", "register"];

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

/** Loads the page again from a script, as the engine's reload does, and waits for the new document. */
async function reload(app: App): Promise<void> {
  await app.driver.executeScript("window.__beforeReload = true; setTimeout(() => location.reload(), 0);");
  await app.waitFor(
    async () =>
      (await app.driver.executeScript(
        "return document.readyState === 'complete' && window.__beforeReload === undefined",
      )) === true,
    30_000,
    "the page loaded again",
  );
}

/** Each TV's card on the install step: serial to its step rows and whether the grant's row has a live line. */
const cards = (app: App) =>
  app.driver.executeScript(`return [...document.querySelectorAll('section[data-screen="install"] [data-serial]')]
    .map(c => ({ serial: c.dataset.serial, done: c.dataset.done === "true",
      live: c.querySelector('[data-step="grant"] [data-live]')?.textContent ?? null }));`) as Promise<
    { serial: string; done: boolean; live: string | null }[]
  >;

/** The page taken up the run while it goes on: every TV's card past its first steps, at its grant with its live line. */
async function expectRunShown(app: App, cloud: StandInCloud): Promise<void> {
  await app.waitFor(() => onStep(app, "install"), 30_000, "the install step again");
  let seen: unknown = null;
  await app
    .waitFor(
      async () => {
        const rows = await statuses(app);
        const shown = await cards(app);
        seen = { rows, shown };
        return (
          shown.filter((c) => c.live?.includes("pm grant")).length === TVS.length &&
          TVS.every(
            ({ serial }) => rows[serial]?.grant === "running" && BEFORE_GRANT.every((id) => rows[serial][id] === "ok"),
          )
        );
      },
      20_000,
      "every TV's card at its grant",
    )
    .catch((e: Error) => {
      throw new Error(`${e.message}; the page showed ${JSON.stringify(seen)}`);
    });
  expect((await cards(app)).map((c) => c.serial)).toEqual(TVS.map((t) => t.serial));
  expect(await app.text()).toContain(texts.install.running);
  expect(reports(cloud)).toHaveLength(0); // the run has not ended yet
}

/** The run ended in the page: every TV's result, each reported once, and the way on through the apps to the report. */
async function expectRunEnded(app: App, cloud: StandInCloud): Promise<void> {
  await app.waitFor(
    async () => (await cards(app)).every((c) => c.done) && !(await app.text()).includes(texts.install.running),
    60_000,
    "the run's end in the page",
  );
  const rows = await statuses(app);
  for (const { serial } of TVS)
    expect(
      Object.values(rows[serial]).every((s) => s === "ok"),
      serial,
    ).toBe(true);
  expect(await app.driver.executeScript("return document.querySelectorAll('[data-field=\"result\"]').length")).toBe(
    TVS.length,
  );
  expect(await app.driver.executeScript("return document.querySelectorAll('[data-spinner]').length")).toBe(0);
  await expectEachReportOnce(app, cloud);

  await next(app, "apps");
  await app.waitForText("Hotel menu", 30_000);
  await (await app.button(texts.apps.queue.replace("{n}", String(TVS.length)))).click();
  await app.waitForText(texts.apps.queued.replace("{n}", String(TVS.length)), 30_000);
  await next(app, "report");
  const listed = (await app.driver.executeScript(
    "return [...document.querySelectorAll('section[data-screen=\"report\"] tbody tr')].map(r => r.dataset.serial)",
  )) as string[];
  expect(listed.sort()).toEqual(TVS.map((t) => t.serial));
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

  it.each([
    { keyring: true, what: "signed in again from the keyring" },
    { keyring: false, what: "signed in anew where no keyring keeps the sign-in" },
  ])("loaded again in the middle of the run, $what, the page shows the run and finishes it", async ({ keyring }) => {
    const holdDir = mkdtempSync(join(tmpdir(), "qelvo-resume-hold-"));
    const hold = join(holdDir, "go-on");
    try {
      road = await startRoad(ROOMS, tvState(TVS, held(hold)), { width: 1100, height: 900 }, { noSecrets: !keyring });
      const { app, cloud } = road;
      await startRun(app, cloud);
      await reload(app);
      if (!keyring) {
        await app.find('form[data-screen="login"]', 30_000);
        expect(await app.view()).toBe("signin");
        await app.signIn(cloud, undefined, undefined, "wizard");
      }
      await expectRunShown(app, cloud);
      writeFileSync(hold, "");
      await expectRunEnded(app, cloud);
    } finally {
      writeFileSync(hold, "");
      rmSync(holdDir, { recursive: true, force: true });
    }
  });
});
