// The device workspace in the real window, against the real back end and the simulated TVs.
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { id as texts, interpolate } from "../src/lib/i18n";
import type { StandInCloud } from "../src/lib/testing/cloud";
import { HISTORY_KEY, newHistoryEntry, type HistoryEntry } from "../src/lib/workspace/history";
import type { WebElement } from "selenium-webdriver";
import { fakeTvFolder, writeTvState, type App } from "./rig";
import { reachWorkspace, sawText, watchForText } from "./wizard";
import { launchWorkspaceApp, storedHistory, TV_DEFAULTS } from "./workspace-app";

const t = texts.ws;
const APP_PACKAGE = "dev.korumex.iptv";
const CONNECT_IP = "10.77.0.5";

interface TvState {
  devices: Record<string, unknown>[];
  network?: Record<string, unknown>;
  [k: string]: unknown;
}

class SimulatedTvs {
  private readonly folder = fakeTvFolder();
  readonly statePath = this.folder.statePath;

  write(state: TvState): void {
    writeTvState(this.statePath, state);
  }
  read(): TvState {
    return JSON.parse(readFileSync(this.statePath, "utf8"));
  }
  device(serial: string): Record<string, unknown> {
    return this.read().devices.find((d) => d.serial === serial)!;
  }
  update(serial: string, change: Record<string, unknown>): void {
    const s = this.read();
    Object.assign(
      s.devices.find((d) => d.serial === serial)!,
      change,
    );
    writeTvState(this.statePath, s);
  }
  /** The shell commands the TVs received, as one text each. */
  shellCommands(serial: string): string[] {
    return this.folder
      .commands()
      .filter((argv) => argv.includes(serial) && argv.includes("shell"))
      .map((argv) => argv.slice(argv.indexOf("shell") + 1).join(" "));
  }
  remove(): void {
    this.folder.remove();
  }
}

async function press(app: App, el: WebElement, what: string): Promise<void> {
  await app.waitFor(async () => el.isEnabled(), 30_000, `${what} enabled`);
  // Out of the way of the fixed bottom bar before the click.
  await app.driver.executeScript("arguments[0].scrollIntoView({ block: 'center' })", el);
  await el.click();
}

async function click(app: App, css: string): Promise<void> {
  await press(app, await app.find(css), css);
}

async function clickButton(app: App, label: string): Promise<void> {
  await press(app, await app.button(label, 30_000), `button "${label}"`);
}

async function tab(app: App, id: string): Promise<void> {
  await click(app, `.ws-tabbar [data-tab="${id}"]`);
  await app.waitFor(
    async () => (await (await app.find(".ws-heading")).getText()) === t.nav[id as keyof typeof t.nav],
    10_000,
    `tab ${id}`,
  );
}

async function choose(app: App, css: string, value: string): Promise<void> {
  await app.find(css);
  await app.driver.executeScript(
    `const s = document.querySelector(arguments[0]); s.value = arguments[1]; s.dispatchEvent(new Event('change', { bubbles: true }));`,
    css,
    value,
  );
}

async function rows(app: App, css: string): Promise<{ serial: string; text: string }[]> {
  return (await app.driver.executeScript(
    `return [...document.querySelectorAll(arguments[0])].map(li => ({ serial: li.dataset.serial, text: li.innerText }));`,
    css,
  )) as { serial: string; text: string }[];
}

describe("the device workspace with simulated TVs", () => {
  const tvs = new SimulatedTvs();
  let cloud: StandInCloud;
  let app: App;

  beforeAll(async () => {
    tvs.write({
      devices: [
        { serial: "ROOM201", transport: "usb", model: "Room 201 TV", ...TV_DEFAULTS },
        { serial: "ROOM202", transport: "usb", model: "Room 202 TV", ...TV_DEFAULTS },
        { serial: "ROOM203", transport: "usb", model: "Room 203 TV", ...TV_DEFAULTS },
      ],
      network: {
        [`${CONNECT_IP}:5555`]: { connect: "ok", device: { model: "Lobby TV", ...TV_DEFAULTS } },
      },
    });
    ({ app, cloud } = await launchWorkspaceApp(tvs.statePath));
    await reachWorkspace(app, cloud);
  });

  afterAll(async () => {
    await app?.close();
    await cloud?.stop();
    tvs.remove();
  });

  it("lists the USB TVs, connects a TV by address, makes it active and shows its overview", async () => {
    await app.waitFor(async () => (await rows(app, ".ws-list li[data-serial]")).length === 3, 30_000, "three USB TVs");
    // The first USB TV is active; connecting another keeps it, so make the connected one active by hand.
    const field = await app.find(`input[aria-label="${texts.connect.ip}"]`);
    await field.sendKeys(` ${CONNECT_IP} `);
    await clickButton(app, texts.connect.connect);
    const serial = `${CONNECT_IP}:5555`;
    await app.waitFor(
      async () => (await rows(app, ".ws-list li[data-serial]")).some((r) => r.serial === serial),
      30_000,
      "connected TV row",
    );
    await click(app, `.ws-list li[data-serial="${serial}"] .btn-small`);
    await app.waitFor(
      async () => (await rows(app, ".ws-row-active")).some((r) => r.serial === serial),
      10_000,
      "connected TV active",
    );
    await tab(app, "remote");
    await app.waitFor(
      async () => (await (await app.find('[data-testid="ws-summary"]')).getText()).includes(`${serial} · Android 11`),
      30_000,
      "overview of the connected TV",
    );
    await app.screenshot("workspace-remote");
  });

  it("sends a remote key and a text that reach the TV", async () => {
    const serial = `${CONNECT_IP}:5555`;
    await click(app, '[data-key="home"]');
    const box = await app.find(`input[aria-label="${t.remote.text}"]`);
    await box.sendKeys("Room 101");
    await clickButton(app, t.remote.send);
    await app.waitFor(async () => (await box.getAttribute("value")) === "", 30_000, "text sent");
    await app.waitFor(
      async () => {
        const cmds = tvs.shellCommands(serial);
        return (
          cmds.some((c) => c.startsWith("input keyevent")) &&
          cmds.some((c) => c.startsWith("input text") && c.includes("Room"))
        );
      },
      20_000,
      "input keyevent and input text on the TV",
    );
    expect(
      await app.driver.executeScript(`return document.querySelector('[role=alert]')?.innerText ?? null`),
    ).toBeNull();
  });

  it("asks before restarting, then the TV reboots; a screenshot shows as an image", async () => {
    const serial = `${CONNECT_IP}:5555`;
    await tab(app, "control");
    // The details read first (the buttons wait for it).
    await app.find("dl.ws-details", 30_000);
    await click(app, '[data-action="reboot"]');
    const dialog = await app.find(".ws-dialog");
    expect(await dialog.getText()).toContain(t.control.rebootBody);
    expect(Number(tvs.device(serial)?.reboots ?? 0)).toBe(0);
    await click(app, ".ws-dialog .btn-primary");
    await app.waitForText(t.done.control, 30_000);
    expect(Number(tvs.device(serial).reboots)).toBe(1);

    await clickButton(app, t.control.screenshot);
    const img = await app.find("img.ws-shot", 30_000);
    await app.waitFor(
      async () =>
        (await app.driver.executeScript(`return document.querySelector('img.ws-shot').naturalWidth > 0`)) as boolean,
      10_000,
      "image decoded",
    );
    expect(String(await img.getAttribute("src")).startsWith("data:image/png;base64,")).toBe(true);
    expect((await storedHistory(app))[0]).toMatchObject({ serial, action: "reboot", result: "ok" });
  });

  it("installs on one TV with the verified APK and records the version", async () => {
    const serial = `${CONNECT_IP}:5555`;
    await tab(app, "install");
    await choose(app, "select", "prop-1");
    await clickButton(app, t.apk.download);
    await app.waitForText(t.apk.verified, 30_000);
    await clickButton(app, t.install);
    await app.waitForText(t.done.install, 60_000);
    const pkgs = tvs.device(serial).packages as Record<string, { versionCode: number }>;
    expect(pkgs[APP_PACKAGE].versionCode).toBe(10500);
    await app.waitForText(t.rel.same, 30_000);
    expect((await storedHistory(app))[0]).toMatchObject({
      serial,
      action: "install",
      result: "ok",
      version: "1.5.0 (10500)",
    });
  });

  it("runs a batch over three TVs, one of which went offline, with a row and an entry per TV", async () => {
    await clickButton(app, t.multi);
    await click(app, ".ws-check input");
    await app.waitForText(interpolate(t.batch.selected, { n: 4 }));
    // Keep the three room TVs only.
    await click(app, `.ws-list li[data-serial="${CONNECT_IP}:5555"] input`);
    await app.waitForText(interpolate(t.batch.selected, { n: 3 }));
    tvs.update("ROOM203", { state: "offline" });
    await tab(app, "tv");
    await clickButton(app, texts.connect.refresh);
    await app.waitFor(
      async () =>
        (await rows(app, ".ws-list li[data-serial]")).some(
          (r) => r.serial === "ROOM203" && r.text.includes(texts.connect.offline),
        ),
      30_000,
      "offline TV",
    );
    await tab(app, "install");
    // The running batch tells how it stands before any TV has answered.
    const standing = interpolate(t.batch.progress, { done: 0, total: 3, secs: 0 });
    await watchForText(app, standing);
    await clickButton(app, interpolate(t.batch.installAll, { n: 3 }));
    await app.waitFor(
      async () => {
        const r = await rows(app, ".ws-card .ws-list li[data-serial]");
        return ["ROOM201", "ROOM202", "ROOM203"].every((s) => {
          const row = r.find((x) => x.serial === s);
          return row && (row.text.includes(t.batch.ok) || row.text.includes(t.batch.failed));
        });
      },
      90_000,
      "every TV of the batch reported",
    );
    const r = await rows(app, ".ws-card .ws-list li[data-serial]");
    expect(r.find((x) => x.serial === "ROOM203")!.text).toContain(t.codes.offline);
    for (const s of ["ROOM201", "ROOM202"]) expect(r.find((x) => x.serial === s)!.text).toContain(t.batch.ok);
    const history = await storedHistory(app);
    const batch = history
      .slice(0, 3)
      .map((e) => `${e.serial}:${e.result}`)
      .sort();
    expect(batch).toEqual(["ROOM201:ok", "ROOM202:ok", "ROOM203:failed"]);
    expect(history).toHaveLength(5);
    expect(await sawText(app, standing)).toBe(true);
    await app.screenshot("workspace-batch");
  });

  it("keeps the history across a restart and exports only the chosen TV's entries into Downloads", async () => {
    await app.restart();
    await reachWorkspace(app, cloud);
    await tab(app, "history");
    await app.waitFor(
      async () => (await app.driver.executeScript(`return document.querySelectorAll('.ws-history-row').length`)) === 5,
      20_000,
      "five entries",
    );
    const serial = `${CONNECT_IP}:5555`;
    await choose(app, ".ws-history-bar select", serial);
    await app.waitFor(
      async () => (await app.driver.executeScript(`return document.querySelectorAll('.ws-history-row').length`)) === 2,
      10_000,
      "filtered entries",
    );
    await clickButton(app, t.history.export);
    await app.waitFor(
      async () => readdirSync(app.dirs.downloads).some((f) => /^qelvo-riwayat-\d{4}-\d{2}-\d{2}\.csv$/.test(f)),
      20_000,
      "CSV in Downloads",
    );
    const file = readdirSync(app.dirs.downloads).find((f) => f.startsWith("qelvo-riwayat-"))!;
    await app.waitForText(interpolate(t.history.saved, { path: join(app.dirs.downloads, file) }).slice(0, 12), 10_000);
    const lines = readFileSync(join(app.dirs.downloads, file), "utf8").split("\r\n").filter(Boolean);
    expect(lines[0]).toBe("\uFEFFtime_utc,device,ip,serial,action,result,code,version");
    expect(lines).toHaveLength(3);
    expect(lines.slice(1).every((l) => l.includes(`,${serial},`))).toBe(true);
    expect(lines[1]).toContain(`,${t.history.actions.install},ok,,1.5.0 (10500)`);
    expect(lines[2]).toContain(`,${t.history.actions.reboot},ok,`);
  });

  it("adds to a full history without rewriting the stored list, keeps it across a close and writes it when the page is left", async () => {
    const old = Array.from({ length: 500 }, (_, i) =>
      newHistoryEntry({ serial: `OLD${i}`, deviceName: "Old TV", ip: "", action: "reboot", result: "ok" }),
    );
    await app.driver.executeScript(
      `localStorage.clear(); localStorage.setItem(arguments[0], arguments[1])`,
      HISTORY_KEY,
      JSON.stringify(old),
    );
    await app.restart();
    await reachWorkspace(app, cloud);
    // Every value the page writes or removes from now on, with its size. The web view can fold
    // its storage log back only while no value over 1 KB has been rewritten or removed.
    await app.driver.executeScript(`
      window.storageWrites = [];
      const set = Storage.prototype.setItem, remove = Storage.prototype.removeItem;
      Storage.prototype.setItem = function (k, v) {
        window.storageWrites.push([k, Math.max(String(v).length, (this.getItem(k) ?? "").length)]);
        return set.call(this, k, v);
      };
      Storage.prototype.removeItem = function (k) {
        window.storageWrites.push([k, (this.getItem(k) ?? "").length]);
        return remove.call(this, k);
      };`);
    await tab(app, "install");
    await clickButton(app, t.multi);
    // The TVs that can take a batch: their rows' boxes are enabled.
    let all = 0;
    await app.waitFor(
      async () =>
        (all = (await app.driver.executeScript(
          `return document.querySelectorAll('.ws-list li[data-serial] input:not([disabled])').length`,
        )) as number) >= 2,
      30_000,
      "the TVs listed",
    );
    // "Select all" toggles: it may start checked with the active TV alone.
    const everyTv = interpolate(t.batch.selected, { n: all });
    for (let i = 0; i < 4 && !(await app.text()).includes(everyTv); i++) {
      await click(app, ".ws-check input");
      await new Promise((r) => setTimeout(r, 300));
    }
    await app.waitForText(everyTv);
    const chosen = Number(
      /\d+/.exec(
        (await app.driver.executeScript(
          `return document.querySelector('.ws-card-head > span')?.textContent`,
        )) as string,
      )?.[0],
    );
    expect(chosen).toBeGreaterThanOrEqual(2);
    for (let round = 0; round < 2; round++) {
      for (const label of [t.batch.launcherOn, t.batch.launcherOff]) {
        await clickButton(app, label);
        await app
          .button(t.batch.launcherOn, 30_000)
          .then((b) => app.waitFor(async () => b.isEnabled(), 90_000, "batch ended"));
      }
    }
    const writes = (await app.driver.executeScript(`return window.storageWrites`)) as [string, number][];
    expect(writes.length).toBeGreaterThanOrEqual(4 * chosen);
    expect(writes.filter(([, size]) => size > 1024)).toEqual([]);
    const history = await storedHistory(app);
    expect(history).toHaveLength(500);
    expect(history.slice(0, 4 * chosen).every((e) => e.action === "launcher_on" || e.action === "launcher_off")).toBe(
      true,
    );
    expect(history[4 * chosen].serial).toBe("OLD0");
    expect(await app.closeWindow(), "the app ends by itself after its window closed").toBe(true);
    await app.restart();
    expect((await storedHistory(app)).map((e) => e.id)).toEqual(history.map((e) => e.id));
    await reachWorkspace(app, cloud);
    // Leaving the page writes the whole list under its key, and nothing else stays.
    const stored = (await app.driver.executeScript(
      `window.dispatchEvent(new Event("pagehide")); return [localStorage.getItem(arguments[0]), Object.keys(localStorage)]`,
      HISTORY_KEY,
    )) as [string, string[]];
    expect((JSON.parse(stored[0]) as HistoryEntry[]).map((e) => e.id)).toEqual(history.map((e) => e.id));
    expect(stored[1]).toEqual([HISTORY_KEY]);
  });
});
