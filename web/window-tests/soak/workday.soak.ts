// A working day in the real window (a benchmark, not a test: CTest never runs it).
// Round after round over three simulated TVs: every workspace tab, 20 remote
// keys, a 1920 × 1080 screenshot that differs every round, a details refresh,
// the launcher switched on and off on all three TVs, and every fifth round the
// three provisioned through the wizard (one room each, all at once) to its
// report and back to the workspace. Once a minute it writes one line of
// figures: the memory of the app's processes, the web view's local-storage
// files, the page's DOM and history size and the time of the last round.
//
//   ./scripts/soak_workday.sh [minutes] [figures.csv]
import { randomBytes } from "node:crypto";
import { appendFileSync, existsSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { deflateSync } from "node:zlib";
import { it } from "vitest";
import { id as texts, interpolate } from "../../src/lib/i18n";
import type { Room, StandInCloud } from "../../src/lib/testing/cloud";
import { fakeTvFolder, writeTvState, type App } from "../rig";
import { chooseRooms, next, setConcurrency, statuses, toRooms, type RoadTv } from "../road";
import { launchWorkspaceApp, storedHistory, TV_DEFAULTS } from "../workspace-app";

const MINUTES = Number(process.env.QELVO_SOAK_MINUTES ?? "30");
const OUT = process.env.QELVO_SOAK_OUT ?? join(process.cwd(), "soak-workday.csv");
const t = texts.ws;
const TVS: RoadTv[] = [201, 202, 203].map((n) => ({ serial: `ROOM${n}`, model: `Room ${n} TV` }));
/** One room of the first property for each TV. */
const ROOMS: Room[] = TVS.map((_, i) => ({
  id: `r-${201 + i}`,
  number: String(201 + i),
  installable: true,
  devices: [],
}));
const KEYS = ["up", "down", "left", "right", "ok", "back", "home", "volume_up", "volume_down", "mute"];

/** A 1920 × 1080 PNG of about 3.3 MB: half noise (new every call), half flat. */
function screenPng(): Buffer {
  const width = 1920,
    height = 1080,
    stride = width * 3 + 1;
  const raw = Buffer.alloc(stride * height);
  for (let y = 0; y < height * 0.53; y++) randomBytes(stride - 1).copy(raw, y * stride + 1);
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (b: Buffer) => {
    let c = 0xffffffff;
    for (const x of b) c = crcTable[(c ^ x) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (kind: string, data: Buffer) => {
    const body = Buffer.concat([Buffer.from(kind, "ascii"), data]);
    const len = Buffer.alloc(4),
      sum = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([len, body, sum]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", ihdr),
    chunk("IDAT", deflateSync(raw, { level: 1 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

/** Resident memory (kB) of a process and of everything below it, by name. */
function memoryBelow(root: number): { total: number; web: number; network: number; app: number } {
  const parent = new Map<number, number>();
  const comm = new Map<number, string>();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const rest = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      parent.set(Number(name), Number(rest[1]));
      comm.set(Number(name), stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")));
    } catch {
      // gone meanwhile
    }
  }
  const below = (pid: number): boolean => {
    for (let p = pid, hops = 0; p > 1 && hops < 64; p = parent.get(p) ?? 0, hops++) if (p === root) return true;
    return false;
  };
  const out = { total: 0, web: 0, network: 0, app: 0 };
  for (const [pid] of parent) {
    if (pid === root || !below(pid)) continue;
    let rss = 0;
    try {
      const m = /^VmRSS:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
      rss = m ? Number(m[1]) : 0;
    } catch {
      continue;
    }
    const name = comm.get(pid) ?? "";
    out.total += rss;
    if (name.startsWith("WebKitWebProces")) out.web += rss;
    else if (name.startsWith("WebKitNetworkPr")) out.network += rss;
    else if (name.startsWith("qelvo")) out.app += rss;
  }
  return out;
}

/** Sizes of the web view's local-storage files under the data folder. */
function storageFiles(dir: string): { db: number; wal: number } {
  const out = { db: 0, wal: 0 };
  const walk = (d: string) => {
    for (const e of readdirSync(d, { withFileTypes: true })) {
      const p = join(d, e.name);
      if (e.isDirectory()) walk(p);
      else if (/localstorage/i.test(p)) {
        if (e.name.endsWith("-wal")) out.wal += statSync(p).size;
        else if (!e.name.endsWith("-shm")) out.db += statSync(p).size;
      }
    }
  };
  if (existsSync(dir)) walk(dir);
  return out;
}

async function press(app: App, css: string): Promise<void> {
  const el = await app.find(css, 60_000);
  await app.waitFor(async () => el.isEnabled(), 120_000, `${css} enabled`);
  await app.driver.executeScript("arguments[0].scrollIntoView({ block: 'center' })", el);
  await el.click();
}

async function pressButton(app: App, label: string): Promise<void> {
  const el = await app.button(label, 60_000);
  await app.waitFor(async () => el.isEnabled(), 120_000, `button "${label}" enabled`);
  await app.driver.executeScript("arguments[0].scrollIntoView({ block: 'center' })", el);
  await el.click();
}

async function tab(app: App, id: keyof typeof t.nav): Promise<void> {
  await press(app, `.ws-tabbar [data-tab="${id}"]`);
  await app.waitFor(async () => (await (await app.find(".ws-heading")).getText()) === t.nav[id], 20_000, `tab ${id}`);
}

/** From the workspace through the wizard: the three TVs in their rooms, all at once, apps queued, the report, back. */
async function provisionAll(app: App, cloud: StandInCloud): Promise<void> {
  await tab(app, "tv");
  await toRooms(app, cloud, TVS);
  await chooseRooms(
    app,
    ROOMS.map((r) => r.id),
  );
  await next(app, "install");
  await setConcurrency(app, TVS.length);
  await pressButton(app, texts.install.start);
  await app.waitFor(
    async () => {
      const rows = await statuses(app);
      return TVS.every((tv) => rows[tv.serial] && Object.values(rows[tv.serial]).every((s) => s === "ok"));
    },
    180_000,
    "the three TVs provisioned",
  );
  await app.waitFor(async () => !(await app.text()).includes(texts.install.running), 60_000, "the run's end");
  await next(app, "apps");
  await pressButton(app, interpolate(texts.apps.queue, { n: TVS.length }));
  await app.waitForText(interpolate(texts.apps.queued, { n: TVS.length }), 30_000);
  await next(app, "report");
  await pressButton(app, t.back);
  await app.find(".ws-tabbar", 60_000);
}

it(
  "a working day in the workspace",
  async () => {
    const folder = fakeTvFolder();
    const state = {
      devices: TVS.map((tv) => ({ ...tv, transport: "usb", ...TV_DEFAULTS })),
    } as { devices: Record<string, unknown>[] };
    const writeState = () => {
      const live = JSON.parse(readFileSync(folder.statePath, "utf8")) as typeof state;
      live.devices[0].screen_png_b64 = screenPng().toString("base64");
      writeTvState(folder.statePath, live);
    };
    writeTvState(folder.statePath, state);
    const { app, cloud } = await launchWorkspaceApp(folder.statePath);
    cloud.data.rooms["prop-1"] = ROOMS;
    const driverPid = (app as unknown as { driverProcess: { pid: number } }).driverProcess.pid;
    writeFileSync(
      OUT,
      "minute,rounds,web_mb,network_mb,app_mb,all_mb,storage_db_kb,storage_wal_kb,dom_nodes,history,last_round_ms,slowest_round_ms\n",
    );
    let rounds = 0;
    let lastRound = 0;
    let slowest = 0;
    const started = Date.now();
    const sample = async () => {
      const m = memoryBelow(driverPid);
      const s = storageFiles(app.dirs.data);
      let dom = -1,
        history = -1;
      try {
        dom = (await app.driver.executeScript(`return document.getElementsByTagName('*').length`)) as number;
        history = (await storedHistory(app)).length;
      } catch {
        // the page is busy; the next line has it
      }
      const mb = (kb: number) => (kb / 1024).toFixed(1);
      appendFileSync(
        OUT,
        [
          ((Date.now() - started) / 60_000).toFixed(1),
          rounds,
          mb(m.web),
          mb(m.network),
          mb(m.app),
          mb(m.total),
          (s.db / 1024).toFixed(0),
          (s.wal / 1024).toFixed(0),
          dom,
          history,
          lastRound,
          slowest,
        ].join(",") + "\n",
      );
      slowest = 0;
    };
    try {
      await app.signIn(cloud);
      await app.find(".ws-tabbar", 60_000);
      await app.waitFor(
        async () =>
          ((await app.driver.executeScript(
            `return document.querySelectorAll('.ws-list li[data-serial]').length`,
          )) as number) === 3,
        60_000,
        "three TVs",
      );
      // The APK for the installs, verified once.
      await tab(app, "install");
      await app.driver.executeScript(
        `const s = document.querySelector('select'); s.value = 'prop-1'; s.dispatchEvent(new Event('change', { bubbles: true }));`,
      );
      await pressButton(app, t.apk.download);
      await app.waitForText(t.apk.verified, 60_000);
      await sample();
      let nextSample = Date.now() + 60_000;
      while (Date.now() - started < MINUTES * 60_000) {
        const t0 = Date.now();
        writeState();
        await tab(app, "tv");
        await pressButton(app, texts.connect.refresh);
        await tab(app, "remote");
        for (let k = 0; k < 20; k++) await press(app, `[data-key="${KEYS[k % KEYS.length]}"]`);
        await tab(app, "control");
        await app.find("dl.ws-details", 60_000);
        const before = (await app.driver.executeScript(
          `return document.querySelector('img.ws-shot')?.src.slice(-200) ?? ''`,
        )) as string;
        await pressButton(app, t.control.screenshot);
        await app.waitFor(
          async () =>
            (await app.driver.executeScript(
              `const i = document.querySelector('img.ws-shot'); return !!i && i.complete && i.naturalWidth === 1920 && i.src.slice(-200) !== arguments[0];`,
              before,
            )) as boolean,
          60_000,
          "the new screenshot",
        );
        await pressButton(app, t.refresh);
        await tab(app, "history");
        await tab(app, "install");
        await pressButton(app, t.multi);
        // "Select all" toggles: it may start checked with the active TV alone.
        const all = interpolate(t.batch.selected, { n: 3 });
        for (let i = 0; i < 4 && !(await app.text()).includes(all); i++) {
          await press(app, ".ws-check input");
          await new Promise((r) => setTimeout(r, 300));
        }
        await app.waitForText(all, 20_000);
        await pressButton(app, t.batch.launcherOn);
        await pressButton(app, t.batch.launcherOff);
        // The batch has ended once its buttons are enabled again.
        await app
          .button(t.batch.launcherOn, 60_000)
          .then((b) => app.waitFor(async () => b.isEnabled(), 180_000, "batch ended"));
        await pressButton(app, t.multi);
        if (rounds % 5 === 4) await provisionAll(app, cloud);
        rounds++;
        lastRound = Date.now() - t0;
        slowest = Math.max(slowest, lastRound);
        if (Date.now() >= nextSample) {
          await sample();
          nextSample += 60_000;
        }
      }
      await sample();
    } catch (e) {
      // What the page showed when the round got stuck.
      writeFileSync(`${OUT}.failure.txt`, `${String(e)}\n\n${await app.text().catch(() => "")}`);
      throw e;
    } finally {
      await app.close();
      await cloud.stop();
      folder.remove();
    }
  },
  (MINUTES + 15) * 60_000,
);
