// Eight TVs at once in a window of 1100 × 760: while the TVs are registered
// the page says so, a finished run fits in two window heights with every
// TV's failure and hint in view, and one line tells how the run stands.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { id as texts, interpolate } from "../src/lib/i18n";
import type { App } from "./rig";
import { canUnshare, startRoad, toInstall, tvState, type Road } from "./road";
import { sawText, watchForText } from "./wizard";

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

  it("a finished run fits in two window heights and shows its tally", async () => {
    await toInstall(app, road.cloud, TVS, ROOMS, 8);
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
  });
});
