// Layout, type and focus in the real window: every screen at 360, 768 and 1100 px in both
// languages without a sideways scroll, one workspace column on every tab, whole step
// names in the progress bar, the focus after Next and after the controls that go away,
// no Tab stop under a fixed bar, the theme's three text sizes and readable contrast, one
// look for disabled buttons, the More menu inside a narrow window, the install step
// without a downloaded APK, and the report in a narrow window.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { By, Key, type WebElement } from "selenium-webdriver";
import { en, id as texts } from "../src/lib/i18n";
import type { StandInCloud } from "../src/lib/testing/cloud";
import type { App } from "./rig";
import { stopsUnderBarsAt } from "./focus";
import { canUnshare, chooseRooms, next, onStep, ROAD_ROOMS, ROAD_TVS, startRoad, tvState, type Road } from "./road";

const TVS = ROAD_TVS;
const ROOMS = ROAD_ROOMS;

const WIDTHS = [360, 768, 1100];
const PAIR_AT = "192.168.1.77:37000";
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

/**
 * Page script: the shown texts under the element `root`, as [text node, its element, the element's
 * style], leaving out the elements that match `skip`.
 */
const SHOWN_TEXTS = `const shownTexts = (root, skip) => {
    const found = [];
    const walk = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let n = walk.nextNode(); n; n = walk.nextNode()) {
      const el = n.parentElement;
      if (!el || !n.textContent.trim() || el.closest(skip)) continue;
      const r = el.getBoundingClientRect();
      const s = getComputedStyle(el);
      if (r.width > 1 && r.height > 1 && s.visibility !== 'hidden') found.push([n, el, s]);
    }
    return found;
  };`;

/**
 * Every shown text whose type is none of the theme's three: body 15 px on 22, labels 13 px at
 * 600, titles 22 px on 28 at 700. One line per kind of element, with a sample of its text.
 */
async function typeOffTheme(app: App): Promise<string[]> {
  return (await app.driver.executeScript(`${SHOWN_TEXTS}
    const out = new Map();
    for (const [n, el, s] of shownTexts(document.body, 'svg, .visually-hidden, option')) {
      const size = parseFloat(s.fontSize), line = s.lineHeight === 'normal' ? 0 : parseFloat(s.lineHeight), weight = Number(s.fontWeight);
      const body = size === 15 && line === 22;
      const label = size === 13 && weight === 600;
      const title = size === 22 && line === 28 && weight === 700;
      if (body || label || title) continue;
      const kind = el.tagName.toLowerCase() + (el.className ? '.' + String(el.className).split(' ').join('.') : '') + ' ' + size + '/' + line + '/' + weight;
      if (!out.has(kind)) out.set(kind, kind + ' "' + n.textContent.trim().slice(0, 24) + '"');
    }
    return [...out.values()];`)) as string[];
}

/**
 * Shown texts below the contrast they need against what they stand on (4.5:1, or 3:1 for large
 * text); the text of a disabled control is left out.
 */
async function lowContrast(app: App, within = "body"): Promise<string[]> {
  return (await app.driver.executeScript(
    `const rgba = (c) => { const m = c.match(/[\\d.]+/g).map(Number); return [m[0], m[1], m[2], m.length > 3 ? m[3] : 1]; };
    const lum = ([r, g, b]) => { const f = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; };
      return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b); };
    const mix = (top, under) => { const a = top[3]; return [0, 1, 2].map(i => top[i] * a + under[i] * (1 - a)).concat(1); };
    const ground = (el) => {
      const layers = [];
      for (let e = el; e; e = e.parentElement) { const c = rgba(getComputedStyle(e).backgroundColor); if (c[3] > 0) { layers.push(c); if (c[3] === 1) break; } }
      return layers.reverse().reduce((under, top) => mix(top, under), [255, 255, 255, 1]);
    };
    ${SHOWN_TEXTS}
    const out = [];
    const skip = 'svg, .visually-hidden, option, :disabled, [aria-disabled="true"]';
    for (const [n, el, s] of shownTexts(document.querySelector(arguments[0]), skip)) {
      let opacity = 1;
      for (let e = el; e; e = e.parentElement) opacity *= Number(getComputedStyle(e).opacity);
      const bg = ground(el);
      const fg = rgba(s.color);
      fg[3] *= opacity;
      const ink = mix(fg, bg);
      const [hi, lo] = [lum(ink), lum(bg)].sort((a, b) => b - a);
      const ratio = (hi + 0.05) / (lo + 0.05);
      const size = parseFloat(s.fontSize), weight = Number(s.fontWeight);
      const need = size >= 24 || (size >= 18.66 && weight >= 700) ? 3 : 4.5;
      if (ratio < need) out.push('"' + n.textContent.trim().slice(0, 30) + '" ' + s.color + ' on ' + 'rgb(' + bg.slice(0, 3).map(Math.round).join(', ') + ') ' + ratio.toFixed(2));
    }
    return out;`,
    within,
  )) as string[];
}

/** The looks of the disabled buttons shown now: background, border, text colour and opacity. */
async function disabledLooks(app: App): Promise<string[]> {
  return (await app.driver.executeScript(`return [...document.querySelectorAll('.btn:disabled')]
    .filter(b => b.getBoundingClientRect().width > 0)
    .map(b => { const s = getComputedStyle(b); return [s.backgroundColor, s.borderTopColor, s.color, s.opacity].join(' '); });`)) as string[];
}

/** The boxes of the open More menu and everything in it that leave the window, if any. */
async function menuOutside(app: App): Promise<string[]> {
  return (await app.driver.executeScript(`const panel = document.querySelector('.ws-menu-panel');
    if (!panel) return ['no menu'];
    const out = [];
    for (const el of [panel, ...panel.querySelectorAll('*')]) {
      const r = el.getBoundingClientRect();
      if (r.width === 0) continue;
      if (r.left < -0.5 || r.right > window.innerWidth + 0.5)
        out.push(el.tagName.toLowerCase() + ' ' + Math.round(r.left) + '..' + Math.round(r.right));
    }
    return out;`)) as string[];
}

describe.skipIf(!canUnshare())("layout, type and focus at every width", () => {
  let app: App;
  let cloud: StandInCloud;
  let road: Road;
  const overflows: string[] = [];
  let shot = 0;

  const controls: string[] = [];
  const underBars: string[] = [];
  const offType: string[] = [];
  const contrast: string[] = [];
  const looks = new Map<string, string>();
  const cut: string[] = [];

  /** The Tab stops of the screen as it stands that lie under a fixed bar, in a window 760 and 900 px high. */
  async function walkStops(name: string): Promise<void> {
    underBars.push(...(await stopsUnderBarsAt(app, name, [760, HEIGHT])));
  }

  /** Type, contrast and the look of disabled buttons of the screen as it stands. */
  async function checkType(name: string): Promise<void> {
    for (const f of await typeOffTheme(app)) offType.push(`${name}: ${f}`);
    for (const f of await lowContrast(app)) contrast.push(`${name}: ${f}`);
    for (const look of await disabledLooks(app)) if (!looks.has(look)) looks.set(look, name);
  }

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
        if (
          width === 360 &&
          (await app.driver.executeScript(
            "const n = document.querySelector('.app-name'); return n.scrollWidth > n.clientWidth + 0.5 || n.scrollHeight > n.clientHeight + 0.5;",
          ))
        )
          cut.push(`${name} ${lang}`);
        if (width === 1100) await checkType(`${name} ${lang}`);
        await app.screenshot(`${String(shot).padStart(2, "0")}-${name}-${lang}-${width}`);
      }
    }
    await language(app, "id");
    await app.setSize(1100, HEIGHT);
  }

  beforeAll(async () => {
    // A pairing that takes a while and then meets a wrong code: the dialog shows its stages meanwhile.
    const pairing = {
      network: { [PAIR_AT]: { pair: { code: "123456", result: "wrong" } } },
      responses: [{ argv: "pair .*", delay: 8 }],
    };
    road = await startRoad(ROOMS, tvState(TVS, pairing), { width: 1100, height: 900 });
    ({ app, cloud } = road);
  });
  afterAll(async () => {
    await road?.close();
  });

  it("signs in and shows one workspace column on every tab in both languages", async () => {
    await app.find('form[data-screen="login"]');
    await shots("signin");
    const starts = (await app.driver.executeScript(`return ['.step-title', 'form[data-screen="login"]']
      .map(q => Math.round(document.querySelector(q).getBoundingClientRect().left));`)) as number[];
    expect.soft(starts[0], "the sign-in title starts where its card does").toBe(starts[1]);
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
      await walkStops(`ws-${tab}`);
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

    // The More menu stays inside a 360 px window in both languages, and closes on Escape too.
    await (await app.find(`.ws-tabbar [data-tab="tv"]`)).click();
    for (const lang of ["id", "en"] as const) {
      await language(app, lang);
      await app.setSize(360, HEIGHT);
      const table = lang === "id" ? texts : en;
      await (await app.button(table.diag.more)).click();
      await app.button(table.diag.copy);
      await app.screenshot(`ws-more-${lang}-360`);
      expect.soft(await menuOutside(app), `the More menu at 360 px (${lang})`).toEqual([]);
      await app.driver.switchTo().activeElement().sendKeys(Key.ESCAPE);
      await app.waitFor(async () => !(await app.text()).includes(table.diag.copy), 10_000, "the More menu closed");
    }
    await language(app, "id");
    await app.setSize(1100, HEIGHT);

    // The pairing dialog's stages still to come are as readable as the rest.
    await (await app.button(texts.connect.pair)).click();
    const [target, code] = await app.driver.findElements(By.css(".pair-form input"));
    await target.sendKeys(PAIR_AT);
    await code.sendKeys("654321");
    await (await app.find(".pair-form button[type=submit]")).click();
    await app.find('.pair-stages li[data-state="later"]', 10_000);
    await app.screenshot("ws-pairing-stages");
    expect.soft(await lowContrast(app, ".pair-dialog"), "the pairing stages' contrast").toEqual([]);
    await app.waitFor(
      async () => (await app.driver.findElements(By.css(".pair-stages"))).length === 0,
      60_000,
      "the pairing's end",
    );
    await app.driver.switchTo().activeElement().sendKeys(Key.ESCAPE);
    await app.waitFor(
      async () => (await app.driver.findElements(By.css(".pair-dialog"))).length === 0,
      10_000,
      "the pairing dialog closed",
    );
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
    await walkStops("survey");

    await next(app, "connect");
    for (const tv of TVS) await (await app.button(`${texts.connect.connect} ${tv.serial}`, 60_000)).click();
    await shots("connect");
    await walkStops("connect");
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
    const all = await app.driver.findElements(By.css(".qi-run-all summary"));
    if (all.length > 0) await all[0].click();
    await walkStops("install-done");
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
    expect.soft(underBars, "Tab stops under a fixed bar").toEqual([]);
    expect.soft(offType, "texts off the three sizes").toEqual([]);
    expect.soft(contrast, "texts below their contrast").toEqual([]);
    const seen = [...looks].map(([look, at]) => `${look} (${at})`);
    expect.soft(seen, `one look for disabled buttons: ${seen.join("; ")}`).toHaveLength(1);
    expect.soft(cut, "the app name cut at 360 px").toEqual([]);
    expect(overflows, "sideways scroll").toEqual([]);
    expect(controls, "control targets and labels").toEqual([]);
  });
});
