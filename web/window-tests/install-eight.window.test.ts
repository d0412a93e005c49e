// Eight TVs at once in a window of 1100 × 760: while the TVs are registered
// the page says so, a finished run fits in two window heights with every
// TV's failure and hint in view, and one line tells how the run stands. With
// eight TVs listed, no Tab stop of the workspace's TV and Install tabs, the
// connect step or the finished run lies under a fixed bar.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { id as texts, interpolate } from "../src/lib/i18n";
import type { App } from "./rig";
import { stopsUnderBarsAt } from "./focus";
import { canUnshare, startRoad, toInstall, tvState, type Road } from "./road";
import { reachWorkspace, sawText, watchForText } from "./wizard";

const TVS = Array.from({ length: 8 }, (_, i) => ({
  serial: `TV00${11 + i}`,
  model: `Hotel TV ${40 + i}`,
  accounts: i === 5 ? 1 : 0,
}));
const ROOMS = TVS.map((_, i) => ({ id: `r-${201 + i}`, number: String(201 + i) }));

describe.skipIf(!canUnshare())("eight TVs at once", () => {
  let road: Road;
  let app: App;
  beforeAll(async () => {
    road = await startRoad(ROOMS, tvState(TVS), { width: 1100, height: 760 });
    app = road.app;
  });
  afterAll(async () => {
    await road?.close();
  });

  it("a finished run fits in two window heights, shows its tally and keeps every Tab stop on the way above the bars", async () => {
    const underBars: string[] = [];
    await reachWorkspace(app, road.cloud);
    await app.waitForText(TVS[7].model, 60_000);
    await app.find(`[data-serial="${TVS[7].serial}"]`, 60_000);
    underBars.push(...(await stopsUnderBarsAt(app, "ws-tv")));

    await toInstall(app, road.cloud, TVS, ROOMS, 8, async () => {
      await app.waitForText(`${texts.connect.selected} (8)`, 30_000);
      underBars.push(...(await stopsUnderBarsAt(app, "connect")));
    });
    const registering = interpolate(texts.run.registering, { n: 1, total: 8 });
    await watchForText(app, registering);
    await (await app.button(texts.install.start)).click();
    await app.waitFor(async () => !(await app.text()).includes(texts.install.running), 180_000, "the run's end");
    expect(await sawText(app, registering)).toBe(true);
    await app.screenshot("install-eight-done");

    const page = (await app.driver.executeScript(
      "return { height: document.documentElement.scrollHeight, window: window.innerHeight, cards: document.querySelectorAll('[data-serial]').length }",
    )) as { height: number; window: number; cards: number };
    expect(page.cards).toBe(8);
    expect(page.window).toBe(760);
    expect(page.height, `page ${page.height} px`).toBeLessThanOrEqual(2 * page.window);
    expect(await app.text()).toContain(interpolate(texts.run.tally, { ok: 7, failed: 1, running: 0 }));

    // The refused TV's failure and hint stay in view without opening its steps.
    const refused = (await app.driver.executeScript(
      `const card = document.querySelector('[data-serial="TV0016"]');
       const hint = [...card.querySelectorAll('[data-hint]')].find(h => h.offsetParent !== null);
       return hint ? hint.textContent : null;`,
    )) as string | null;
    expect(refused).toBe(texts.hints.accounts_present);

    await (await app.find(".qi-run-all summary")).click();
    underBars.push(...(await stopsUnderBarsAt(app, "install-done")));
    expect(underBars, "Tab stops under a fixed bar").toEqual([]);
  });

  it("keeps every Tab stop of the workspace's Install tab above its bar after the run", async () => {
    // Back in the workspace, the Install tab holds the property and the downloaded release too.
    await (await app.find(`.header-btn[aria-label="${texts.ws.back}"]`)).click();
    await (await app.find('.ws-tabbar [data-tab="install"]', 30_000)).click();
    const refresh = await app.find(`[aria-label="${texts.ws.refresh}"]`, 30_000);
    await app.find(".ws-relation", 30_000);
    // At the window's top the TV's Refresh starts under the bar, so reaching it has to scroll it clear.
    await app.driver.executeScript("window.scrollTo(0, 0)");
    const below = (await app.driver.executeScript(
      "return arguments[0].getBoundingClientRect().bottom - document.querySelector('.ws-bottom').getBoundingClientRect().top",
      refresh,
    )) as number;
    expect(below, "Refresh under the bar at the window's top").toBeGreaterThan(0);
    const underBars = await stopsUnderBarsAt(app, "ws-install");
    await (await app.button(texts.ws.multi)).click();
    await app.find(`.ws-list [data-serial="${TVS[7].serial}"]`, 30_000);
    underBars.push(...(await stopsUnderBarsAt(app, "ws-install-multi")));
    await app.screenshot("install-eight-ws-multi");
    await (await app.button(texts.ws.single)).click();
    expect(underBars, "Tab stops under a fixed bar").toEqual([]);
  });
});
