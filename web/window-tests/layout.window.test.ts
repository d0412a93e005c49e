// Layout, type and focus in the real window: every screen at 360, 768 and 1100 px in both
// languages without a sideways scroll, one workspace column on every tab, whole step
// names in the progress bar, the focus after Next and after the controls that go away,
// the install step without a downloaded APK, and the report in a narrow window.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { By, Key, type WebElement } from "selenium-webdriver";
import { en, id as texts } from "../src/lib/i18n";
import type { StandInCloud } from "../src/lib/testing/cloud";
import type { App } from "./rig";
import { canUnshare, chooseRooms, next, onStep, ROAD_ROOMS, ROAD_TVS, startRoad, tvState, type Road } from "./road";

const TVS = ROAD_TVS;
const ROOMS = ROAD_ROOMS;

const WIDTHS = [360, 768, 1100];
const HEIGHT = 900;
const TABS = ["tv", "install", "remote", "control", "history"] as const;
type Lang = "id" | "en";

async function language(app: App, want: Lang): Promise<void> {
  const shown = async () =>
    (await app.driver.executeScript("return document.querySelector('.lang-btn')?.innerText.trim()")) as string;
  if ((await shown()) === want.toUpperCase()) return;
  await (await app.find(".lang-btn")).click();
  await app.waitFor(async () => (await shown()) === want.toUpperCase(), 10_000, `language ${want}`);
}

/** Where the page scrolls sideways, if it does: the document's overflow in px. */
async function sidewaysOverflow(app: App): Promise<number> {
  return (await app.driver.executeScript(
    "return document.documentElement.scrollWidth - document.documentElement.clientWidth",
  )) as number;
}

/** What the focus is on: "body", "none" or a short description of the element. */
async function focusedNow(app: App): Promise<string> {
  return (await app.driver.executeScript(`const a = document.activeElement;
    if (!a) return "none";
    if (a === document.body) return "body";
    return a.tagName.toLowerCase() + (a.className ? "." + String(a.className).split(" ").join(".") : "") + " " + (a.innerText ?? "").slice(0, 40);`)) as string;
}

/** The focus once the page has settled (two frames after the last change). */
async function focused(app: App): Promise<string> {
  await app.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    requestAnimationFrame(() => requestAnimationFrame(() => done()));`);
  return focusedNow(app);
}

describe.skipIf(!canUnshare())("layout, type and focus at every width", () => {
  let app: App;
  let cloud: StandInCloud;
  let road: Road;
  const overflows: string[] = [];
  let shot = 0;

  const controls: string[] = [];

  /** Controls smaller than a 32 px target, and control labels not at 13 px / 600, as shown now. */
  async function checkControls(name: string): Promise<void> {
    const found = (await app.driver.executeScript(`const out = [];
      for (const el of document.querySelectorAll('button, select, input, textarea, summary')) {
        const r = el.getBoundingClientRect();
        if (r.width === 0 || r.height === 0 || el.classList.contains('ws-modal-backdrop')) continue;
        const what = el.tagName.toLowerCase() + ' "' + (el.innerText || el.getAttribute('aria-label') || el.type || '').trim().slice(0, 30) + '"';
        if (r.height < 32 || r.width < 32) out.push(what + ' ' + Math.round(r.width) + 'x' + Math.round(r.height));
        const s = getComputedStyle(el);
        if ((el.tagName === 'BUTTON' || el.tagName === 'SUMMARY') && !el.closest('.ws-key, .property-list, .ws-dpad, .ws-remote')
            && (s.fontSize !== '13px' || Number(s.fontWeight) < 600)) out.push(what + ' ' + s.fontSize + '/' + s.fontWeight);
      }
      return out;`)) as string[];
    for (const f of found) controls.push(`${name}: ${f}`);
  }

  /** Screenshots of the screen as it stands at every width in both languages; back to Indonesian at 1100 px. */
  async function shots(name: string): Promise<void> {
    shot++;
    for (const lang of ["id", "en"] as const) {
      await language(app, lang);
      for (const width of WIDTHS) {
        await app.setSize(width, HEIGHT);
        const over = await sidewaysOverflow(app);
        if (over > 0) overflows.push(`${name} ${lang} ${width}: ${over} px`);
        if (width === 360) await checkControls(`${name} ${lang}`);
        await app.screenshot(`${String(shot).padStart(2, "0")}-${name}-${lang}-${width}`);
      }
    }
    await language(app, "id");
    await app.setSize(1100, HEIGHT);
  }

  beforeAll(async () => {
    road = await startRoad(ROOMS, tvState(TVS), { width: 1100, height: 900 });
    ({ app, cloud } = road);
  });
  afterAll(async () => {
    await road?.close();
  });

  it("signs in and shows one workspace column on every tab in both languages", async () => {
    await app.find('form[data-screen="login"]');
    await shots("signin");
    await app.signIn(cloud);
    expect.soft(await focused(app), "focus after signing in").not.toMatch(/^(body|none)$/);
    await app.find(`.ws-tabbar [data-tab="tv"]`);
    await app.waitForText(TVS[0].model, 30_000);

    const columns: Record<string, string[]> = {};
    for (const width of [1100, 1400]) {
      await app.setSize(width, HEIGHT);
      for (const lang of ["id", "en"] as const) {
        await language(app, lang);
        for (const tab of TABS) {
          await (await app.find(`.ws-tabbar [data-tab="${tab}"]`)).click();
          await app.waitFor(
            async () => (await (await app.find(".ws-heading")).getText()) === (lang === "id" ? texts : en).ws.nav[tab],
            10_000,
            `tab ${tab}`,
          );
          const box = (await app.driver
            .executeScript(`const r = document.querySelector('.ws-view').getBoundingClientRect();
            return [Math.round(r.width), Math.round(r.left), Math.round(window.innerWidth - r.right)];`)) as number[];
          (columns[width] ??= []).push(`${lang} ${tab}: ${box[0]} (${box[1]} / ${box[2]})`);
        }
      }
    }
    for (const [width, seen] of Object.entries(columns)) {
      const widths = new Set(seen.map((s) => s.split(": ")[1]));
      expect.soft(widths.size, `one column at ${width} px: ${seen.join(", ")}`).toBe(1);
      const [, left, right] = /\((\d+) \/ (\d+)\)/.exec(seen[0])!.map(Number);
      expect.soft(Math.abs(left - right), `centred at ${width} px: ${seen[0]}`).toBeLessThanOrEqual(1);
    }
    await language(app, "id");
    await app.setSize(1100, HEIGHT);

    for (const tab of TABS) {
      await (await app.find(`.ws-tabbar [data-tab="${tab}"]`)).click();
      await app.waitFor(
        async () => (await (await app.find(".ws-heading")).getText()) === texts.ws.nav[tab],
        10_000,
        `tab ${tab}`,
      );
      await shots(`ws-${tab}`);
      if (tab === "install") {
        await (await app.button(texts.ws.multi)).click();
        await app.waitForText(texts.ws.batch.selectAll);
        await shots("ws-install-multi");
        await (await app.button(texts.ws.single)).click();
      }
    }

    // The restart confirmation opens on Cancel with the focus mark; Escape closes it.
    await (await app.find(`.ws-tabbar [data-tab="control"]`)).click();
    await app.find(".ws-details", 30_000);
    const reboot = await app.find('[data-action="reboot"]');
    await app.waitFor(() => reboot.isEnabled(), 30_000, "restart enabled");
    await reboot.click();
    await app.find('[role="dialog"]');
    const mark = (await app.driver.executeScript(`const a = document.activeElement, s = getComputedStyle(a);
      return [a.innerText.trim(), s.outlineStyle, s.outlineWidth].join(" ");`)) as string;
    expect(mark).toBe(`${texts.common.cancel} solid 2px`);
    await app.screenshot("ws-restart-confirmation");
    await app.driver.switchTo().activeElement().sendKeys(Key.ESCAPE);
    await app.waitFor(
      async () => (await app.driver.findElements(By.css('[role="dialog"]'))).length === 0,
      10_000,
      "the confirmation closed",
    );

    // The More menu closes on Escape too.
    await (await app.find(`.ws-tabbar [data-tab="tv"]`)).click();
    await (await app.button(texts.diag.more)).click();
    await app.button(texts.diag.copy);
    await app.driver.switchTo().activeElement().sendKeys(Key.ESCAPE);
    await app.waitFor(async () => !(await app.text()).includes(texts.diag.copy), 10_000, "the More menu closed");
  });

  it("keeps whole step names, moves the focus to each new step and never lets a second Enter skip one", async () => {
    await (await app.button(texts.ws.tv.provisioning)).click();
    await app.find('section[data-screen="hotel"]');
    expect.soft(await focused(app), "focus after opening the wizard").not.toMatch(/^(body|none)$/);
    for (const width of [768, 1100]) {
      await app.setSize(width, HEIGHT);
      const cut = (await app.driver.executeScript(`return [...document.querySelectorAll('.progress li')]
        .filter(li => { const n = li.querySelector('.progress-name');
          return !n || n.clientWidth === 0 || n.scrollWidth > n.clientWidth + 1 || n.scrollHeight > n.clientHeight + 1
            || getComputedStyle(n).textOverflow === 'ellipsis' && n.scrollWidth > n.clientWidth; })
        .map(li => li.innerText)`)) as string[];
      expect.soft(cut, `step names cut at ${width} px`).toEqual([]);
    }
    await app.setSize(1100, HEIGHT);
    await shots("hotel");

    await (await app.find(".property-list button")).click();
    expect.soft(await focused(app), "focus after choosing a property").not.toMatch(/^(body|none)$/);
    const nextButton = await app.button(texts.common.next);
    await app.waitFor(() => nextButton.isEnabled(), 30_000, "property chosen");
    await nextButton.sendKeys(Key.ENTER);
    await app.waitFor(() => onStep(app, "survey"), 30_000, "the survey step");
    const after = await focused(app);
    expect.soft(after, "focus after Next").not.toMatch(/^(body|none)$/);
    expect.soft(after, "focus after Next").not.toContain(texts.common.next);
    expect
      .soft(
        await app.driver.executeScript("return !!document.activeElement?.closest('main')"),
        `focus in the step: ${after}`,
      )
      .toBe(true);
    await app.driver.switchTo().activeElement().sendKeys(Key.ENTER);
    await new Promise((r) => setTimeout(r, 1000));
    expect.soft(await onStep(app, "survey"), "a second Enter stays on the survey step").toBe(true);
    if (!(await onStep(app, "survey"))) {
      await (await app.button(texts.common.back)).click();
      await app.waitFor(() => onStep(app, "survey"), 30_000, "back on the survey step");
    }
    await shots("survey");

    await next(app, "connect");
    for (const tv of TVS) await (await app.button(`${texts.connect.connect} ${tv.serial}`, 60_000)).click();
    await shots("connect");
    await next(app, "release");
    await app.waitForText("1.5.0", 30_000);
    await shots("release");
  });

  it("on the install step without an APK says why and offers the download there", async () => {
    // Past the release step without the download, as a technician in a hurry does.
    await next(app, "rooms");
    await chooseRooms(app, ["r-101", "r-2", "r-10"]);
    await shots("rooms");
    await next(app, "install");
    const start = await app.button(texts.install.start);
    expect(await start.isEnabled()).toBe(false);
    expect.soft(await app.text()).toContain(texts.run.noApk);
    await shots("install-no-apk");
    const download = (await app.driver.executeScript(
      `return [...document.querySelectorAll('section[data-screen="install"] button')].find(b => b.innerText.trim() === arguments[0]) ?? null`,
      texts.release.download,
    )) as WebElement | null;
    expect.soft(download, "the download offered on the install step").not.toBeNull();
    if (download) {
      await download.click();
    } else {
      // The long way: back to the release step, download, and on again.
      await (await app.button(texts.common.back)).click();
      await (await app.button(texts.common.back)).click();
      await app.waitFor(() => onStep(app, "release"), 30_000, "the release step");
      await (await app.button(texts.release.download)).click();
      await app.waitForText(texts.release.verified, 60_000);
      await next(app, "rooms");
      await next(app, "install");
    }
    const ready = await app.button(texts.install.start);
    await app.waitFor(() => ready.isEnabled(), 60_000, "Start install enabled after the download");
    expect(await app.text()).not.toContain(texts.run.noApk);
    expect.soft(await focused(app), "focus after the download").not.toMatch(/^(body|none)$/);
    await shots("install-ready");
  });

  it("runs the install and shows the apps and the report, which fits a 360 px window", async () => {
    await (await app.button(texts.install.start)).click();
    await app.waitFor(async () => !(await app.text()).includes(texts.install.running), 120_000, "the run's end");
    await shots("install-done");
    await next(app, "apps");
    await app.waitForText("Hotel menu", 30_000);
    await shots("apps");
    await (await app.button(texts.apps.queue.replace("{n}", "2"))).click();
    await app.waitForText(texts.apps.queued.replace("{n}", "2"), 30_000);
    await next(app, "report");
    await shots("report");

    for (const lang of ["id", "en"] as const) {
      await language(app, lang);
      await app.setSize(360, HEIGHT);
      expect(await sidewaysOverflow(app), `the page at 360 px (${lang})`).toBe(0);
      const outside = (await app.driver
        .executeScript(`const s = document.querySelector('section[data-screen="report"]');
        const out = [];
        for (const el of [s, ...s.querySelectorAll('*')]) {
          const r = el.getBoundingClientRect();
          if (r.width > 0 && r.right > window.innerWidth + 0.5) out.push(el.tagName + ' ' + (el.innerText ?? '').slice(0, 30));
          const o = getComputedStyle(el).overflowX;
          if ((o === 'auto' || o === 'scroll') && el.scrollWidth > el.clientWidth + 1) out.push('scrolls: ' + el.tagName + '.' + el.className);
        }
        return out;`)) as string[];
      expect(outside, `the report at 360 px (${lang})`).toEqual([]);
    }
    await language(app, "id");
    await app.setSize(1100, HEIGHT);
    expect(overflows, "sideways scroll").toEqual([]);
    expect(controls, "control targets and labels").toEqual([]);
  });
});
