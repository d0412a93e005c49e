// Benchmark, not a test: what one TV's event costs the install screen in the
// real window. Eight simulated TVs sit in their APK install (the simulated adb
// holds it back), and the page is fed provisioning events through the
// shell's own event entry, as the back end sends them. It prints the time per
// event from its arrival until the page has drawn it (least, 10th centile,
// median, 95th centile and mean over runs of 20 events; with and without style and layout), and how
// many of 75 frames run past 17.5 ms while 100 events arrive per second.
//
//   cd web && npm run build && npm run bench:window
import { afterAll, beforeAll, describe, it } from "vitest";
import { id as texts } from "../src/lib/i18n";
import type { App } from "./rig";
import { canUnshare, startRoad, toInstall, tvState, type Road } from "./road";

const TVS = Array.from({ length: 8 }, (_, i) => ({ serial: `TV00${21 + i}`, model: `Hotel TV ${40 + i}` }));
const ROOMS = TVS.map((_, i) => ({ id: `r-${301 + i}`, number: String(301 + i) }));
const EVENTS = 800;

const MEASURE = `
const [serials, count, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]];
const receive = window.__QELVO_RECEIVE__;
const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
const event = (i, kind = i % 2) => {
  const serial = serials[i % serials.length];
  if (kind === 0) receive({ event: "provision://progress", payload: { serial, step: "install", command: "install -r -t app.apk" } });
  else receive({ event: "provision://step", payload: { serial, step: { id: "props", status: "ok", duration_ms: i } } });
};
const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  const round = (x) => Math.round(x * 1000) / 1000;
  return { min: round(s[0]), p10: round(at(0.1)), median: round(at(0.5)), p95: round(at(0.95)), mean: round(s.reduce((a, b) => a + b, 0) / s.length) };
};
(async () => {
  // The page's clock is coarse (1 ms), so events are timed in runs of 20, each
  // drawn (Preact draws in a microtask) before the next one arrives.
  const render = [], layout = [], idle = [], byKind = [[], []];
  let i = 0;
  for (let run = 0; run < count / 20; run++) {
    await frame();
    // The same run of 20 with events nobody listens to: the measuring's own cost.
    const s0 = performance.now();
    for (let k = 0; k < 20; k++) {
      receive({ event: "bench://none", payload: {} });
      await Promise.resolve();
    }
    idle.push((performance.now() - s0) / 20);
    // Runs alternate between progress events (the screen's live lines) and
    // step results (the wizard's state).
    const t0 = performance.now();
    for (let k = 0; k < 20; k++) {
      event(i++, run % 2);
      await Promise.resolve();
    }
    const t1 = performance.now();
    byKind[run % 2].push((t1 - t0) / 20);
    void document.body.offsetHeight;
    const t2 = performance.now();
    render.push((t1 - t0) / 20);
    layout.push((t2 - t0) / 20);
  }
  // 100 events per second while 75 frames pass.
  const stamps = [];
  const feed = setInterval(() => event(i++), 10);
  for (let f = 0; f <= 75; f++) { await frame(); stamps.push(performance.now()); }
  clearInterval(feed);
  const gaps = stamps.slice(1).map((t, k) => t - stamps[k]);
  done({ render: stats(render), progress: stats(byKind[0]), step: stats(byKind[1]), unheard: stats(idle), withLayout: stats(layout), slowFrames: gaps.filter((g) => g > 17.5).length, frames: gaps.length });
})();`;

describe.skipIf(!canUnshare())("install screen events", () => {
  let road: Road;
  let app: App;
  beforeAll(async () => {
    const state = tvState(TVS, { responses: [{ argv: "install .*", delay: 60 }] });
    road = await startRoad(ROOMS, state, { width: 1100, height: 760 });
    app = road.app;
  });
  afterAll(async () => {
    await road?.close();
  });

  it("per-event cost with eight TVs", async () => {
    await toInstall(app, road.cloud, TVS, ROOMS, 8);
    await (await app.button(texts.install.start)).click();
    await app.waitFor(
      async () =>
        (await app.driver.executeScript("return document.querySelectorAll('[data-live]').length")) === TVS.length,
      120_000,
      "every TV in its APK install",
    );
    await app.driver.manage().setTimeouts({ script: 120_000 });
    const result = await app.driver.executeAsyncScript(
      MEASURE,
      TVS.map((t) => t.serial),
      EVENTS,
    );
    console.log(`install screen, ${EVENTS} events over ${TVS.length} TVs (ms):\n${JSON.stringify(result, null, 2)}`);
  });
});
