// The install road in the real window against the real back end: three
// simulated TVs over USB, the stand-in cloud over HTTPS, the release APK
// downloaded by the back end from the stand-in into the verified cache,
// rooms, the install at two TVs at once with one TV refused at Device Owner,
// apps queued, and the report saved as CSV into Downloads. A second run shows
// a batch refused as a whole (the APK gone from the cache) and the way on.
import { existsSync, readdirSync, readFileSync, unlinkSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { id as texts } from "../src/lib/i18n";
import type { StandInCloud } from "../src/lib/testing/cloud";
import type { App } from "./rig";
import {
  apkFiles,
  canUnshare,
  chooseRooms,
  next,
  onStep,
  ROAD_ROOMS,
  ROAD_TVS,
  setConcurrency,
  startRoad,
  statuses,
  toRooms,
  tvState,
  type Road,
} from "./road";

const TVS = ROAD_TVS;
const ROOMS = ROAD_ROOMS;

describe.skipIf(!canUnshare())("the install road", () => {
  let road: Road;
  let app: App;
  let cloud: StandInCloud;
  beforeAll(async () => {
    road = await startRoad(ROOMS, tvState(TVS), { width: 1100, height: 900 });
    ({ app, cloud } = road);
  });
  afterAll(async () => {
    await road?.close();
  });

  it("provisions three TVs, one refused at Device Owner, queues apps and saves the report", async () => {
    await toRooms(app, cloud, TVS);
    expect(apkFiles(app.dirs.data)).toHaveLength(1);
    expect(await app.text()).toContain(`111: ${texts.rooms.notCovered}`);
    await chooseRooms(app, ["r-101", "r-2", "r-10"]);
    await next(app, "install");

    await setConcurrency(app, 2);
    await (await app.button(texts.install.start)).click();
    // The live line moves while the batch runs.
    await app.waitFor(
      async () => (await app.driver.executeScript("return !!document.querySelector('[data-live]')")) === true,
      60_000,
      "a live line",
    );
    await app.screenshot("install-running");
    await app.waitFor(async () => !(await app.text()).includes(texts.install.running), 120_000, "the run's end");
    await app.screenshot("install-done");

    const rows = await statuses(app);
    for (const serial of ["TV0001", "TV0002"])
      expect(
        Object.values(rows[serial]).every((s) => s === "ok"),
        serial,
      ).toBe(true);
    expect(rows.TV0003).toMatchObject({ precheck: "warn", device_owner: "fail", register: "ok" });
    const hint = (await app.driver.executeScript(
      `return document.querySelector('[data-serial="TV0003"] [data-step="device_owner"] [data-hint]')?.textContent`,
    )) as string;
    expect(hint).toBe(texts.hints.accounts_present);
    expect(await app.driver.executeScript("return document.querySelectorAll('[data-spinner]').length")).toBe(0);

    const provisions = cloud.requestsTo("POST", "/installer/v1/devices/provision");
    expect(provisions.map((r) => (r.body as { room_id: string }).room_id)).toEqual(["r-101", "r-2", "r-10"]);
    const reports = cloud.requests.filter(
      (r) => r.method === "POST" && /\/devices\/[^/]+\/provision-report$/.test(r.path),
    );
    expect(reports).toHaveLength(3);
    for (const r of reports)
      expect((r.body as { steps: { step: string }[] }).steps[0]).toEqual({ step: "download", result: "ok" });

    await next(app, "apps");
    await app.waitForText("Hotel menu", 30_000);
    await (await app.button(texts.apps.queue.replace("{n}", "2"))).click();
    await app.waitForText(texts.apps.queued.replace("{n}", "2"), 30_000);
    const queued = cloud.requestsTo("POST", "/installer/v1/devices/apps");
    expect((queued[0].body as { device_ids: string[] }).device_ids).toHaveLength(2);

    await next(app, "report");
    const order = (await app.driver.executeScript(
      "return [...document.querySelectorAll('section[data-screen=\"report\"] tbody tr')].map(r => r.dataset.serial)",
    )) as string[];
    expect(order).toEqual(["TV0002", "TV0003", "TV0001"]);
    await (await app.button(texts.report.export)).click();
    await app.waitFor(
      async () => (await app.text()).includes("qelvo-install-grand-hotel-bali-"),
      30_000,
      "the saved notice",
    );
    const saved = readdirSync(app.dirs.downloads).filter((f) =>
      /^qelvo-install-grand-hotel-bali-\d{4}-\d{2}-\d{2}\.csv$/.test(f),
    );
    expect(saved).toHaveLength(1);
    const lines = readFileSync(join(app.dirs.downloads, saved[0]), "utf8").split("\r\n");
    expect(lines[0]).toBe(
      "\uFEFFroom,serial,model,android_version,app_version,result,device_id,props,precheck,install,device_owner,grant,launch,verify,register,apps_queued,hint",
    );
    expect(lines[1], lines[1]).toMatch(
      /^2,TV0002,Hotel TV 43,11,1\.5\.0,ok,dev-[0-9a-f-]+,ok,ok,ok,ok,ok,ok,ok,ok,Hotel menu,$/,
    );
    // Refused at Device Owner: no apps for it, and the accounts hint (the precheck's warning came first, the failure decides).
    expect(lines[2], lines[2]).toMatch(
      /^10,TV0003,Lobby TV 65,11,1\.5\.0,failed,dev-[0-9a-f-]+,ok,warn,ok,fail,[a-z]+,[a-z]+,[a-z]+,ok,,"(.*)"$/,
    );
    expect(/"(.*)"$/.exec(lines[2])![1]).toBe(texts.hints.accounts_present);
    expect(lines[3], lines[3]).toMatch(/^101,TV0001,Hotel TV 55,11,1\.5\.0,ok,/);
    expect(lines).toHaveLength(5);
    await app.screenshot("report");
    // A narrow window scrolls the table inside the page, never the page sideways.
    await app.setSize(360, 900);
    await app.screenshot("report-360");
    const overflow = await app.driver.executeScript(
      "return document.documentElement.scrollWidth - document.documentElement.clientWidth",
    );
    expect(overflow).toBe(0);
    await app.setSize(1100, 900);
  });

  it("a batch refused as a whole shows why and leads on: download again, retry, finish", async () => {
    await (await app.button(texts.report.again)).click();
    await app.find('section[data-screen="hotel"]');
    await (await app.find(".property-list button")).click();
    const nextButton = await app.button(texts.common.next);
    await app.waitFor(() => nextButton.isEnabled(), 30_000, "property chosen");
    await nextButton.click();
    await next(app, "connect");
    for (const tv of TVS.slice(0, 2)) await (await app.button(`${texts.connect.connect} ${tv.serial}`, 60_000)).click();
    await next(app, "release");
    await (await app.button(texts.release.download)).click();
    await app.waitForText(texts.release.verified, 60_000);
    await next(app, "rooms");
    await chooseRooms(app, ["r-10", "r-2"]);
    await next(app, "install");

    for (const f of apkFiles(app.dirs.data)) unlinkSync(f);
    await (await app.button(texts.install.start)).click();
    await app.waitForText(texts.run.failure.apk_missing, 60_000);
    expect(await app.text()).toContain(texts.run.stopped.replace("{n}", "2"));
    expect(await app.driver.executeScript("return document.querySelectorAll('[data-spinner]').length")).toBe(0);
    const retry = await app.button(texts.run.retry.replace("{n}", "2"));
    expect(await retry.isEnabled()).toBe(false);
    await app.screenshot("install-refused");

    // The way on: back to the release, download again, then retry the two TVs.
    await (await app.button(texts.common.back)).click();
    await (await app.button(texts.common.back)).click();
    await app.waitFor(() => onStep(app, "release"), 30_000, "the release step");
    await (await app.button(texts.release.download)).click();
    await app.waitForText(texts.release.verified, 60_000);
    expect(existsSync(apkFiles(app.dirs.data)[0])).toBe(true);
    await next(app, "rooms");
    await next(app, "install");
    await (await app.button(texts.run.retry.replace("{n}", "2"))).click();
    await app.waitFor(
      async () => {
        const rows = await statuses(app);
        return ["TV0001", "TV0002"].every((s) => rows[s] && Object.values(rows[s]).every((v) => v === "ok"));
      },
      120_000,
      "both TVs provisioned on the retry",
    );
    await next(app, "apps");
  });
});
