/// <reference types="node" />
// The developer-mode guide in the real engine: opened from the header, its
// drawings, the browser history and Escape.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { id } from "../src/lib/i18n";
import { Key, launchApp, type App } from "./rig";

describe("developer-mode guide", () => {
  let app: App;
  beforeAll(async () => {
    app = await launchApp({ size: { width: 1100, height: 900 } });
  });
  afterAll(async () => {
    await app?.close();
  });

  const shown = async () =>
    (await app.driver.executeScript("return !!document.querySelector('.devmode-guide')")) as boolean;

  it("opens over the page with its drawings, and Escape closes it leaving the history as it was", async () => {
    const opener = await app.button(id.devmode.menu);
    const before = (await app.driver.executeScript("return history.length")) as number;
    await opener.click();
    await app.waitFor(shown, 20_000, "the guide");
    const focused = async () =>
      (await app.driver.executeScript("return document.activeElement?.innerText?.trim() ?? ''")) as string;
    await app.waitFor(async () => (await focused()) === id.devmode.back, 20_000, "the focus on the guide's Back");
    const facts = (await app.driver.executeScript(`
      return {
        focus: document.activeElement?.innerText?.trim(),
        pictures: [...document.querySelectorAll('.devmode-guide svg[role=img]')].filter(s => s.getBoundingClientRect().height > 0).length,
        marked: history.state && history.state.qelvoDevModeGuide === true,
        bodyOverflow: getComputedStyle(document.body).overflow,
      };`)) as { focus: string; pictures: number; marked: boolean; bodyOverflow: string };
    expect(facts).toEqual({ focus: id.devmode.back, pictures: 11, marked: true, bodyOverflow: "hidden" });
    await app.driver.executeScript("document.getElementById('devmode-step-5').scrollIntoView({ block: 'start' })");
    await app.screenshot("devmode-guide-step-5");
    await app.driver.switchTo().activeElement().sendKeys(Key.ESCAPE);
    await app.waitFor(async () => !(await shown()), 20_000, "the guide closed");
    // the guide's own entry is stepped back over
    await app.waitFor(
      async () =>
        !(await app.driver.executeScript("return !!(history.state && history.state.qelvoDevModeGuide === true)")),
      30_000,
      "the guide's history entry left",
    );
    expect(await app.driver.executeScript("return history.length")).toBe(before + 1);
    await app.waitFor(
      async () => (await app.driver.executeScript("return document.activeElement === arguments[0]", opener)) as boolean,
      20_000,
      "the focus back on the header button",
    );
  });

  it("a browser back step closes it and the page stays", async () => {
    await (await app.button(id.devmode.menu)).click();
    await app.waitFor(shown, 20_000, "the guide");
    // a back step from outside the guide, as the browser's own Back does
    await app.driver.executeScript("history.back()");
    await app.waitFor(async () => !(await shown()), 30_000, "the guide closed by the back step");
    expect(await app.driver.executeScript("return !!(history.state && history.state.qelvoDevModeGuide === true)")).toBe(
      false,
    );
    await app.find('form[data-screen="login"]');
  });
});
