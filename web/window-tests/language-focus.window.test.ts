// In the real window: a failure shown in English reads in Indonesian after the
// switch on every screen that shows one; the keyboard's focus never falls to
// the page's body after a sign-in, a sign-out, a control action or an install
// started with Enter; and an install run never spins more marks than TVs run.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { en, id } from "../src/lib/i18n";
import type { StandInCloud } from "../src/lib/testing/cloud";
import { fakeTvFolder, Key, launchApp, startCloud, type App, type FakeTvFolder } from "./rig";
import { canUnshare, startRoad, toInstall, tvState, type Road } from "./road";

/** Clicks the header's language button until the page is in `lang`. */
async function language(app: App, lang: "id" | "en"): Promise<void> {
  const want = lang === "id" ? id : en;
  for (let i = 0; i < 2; i++) {
    const shown = (await app.driver.executeScript(
      "return document.querySelector('.lang-btn')?.innerText.trim()",
    )) as string;
    if (shown === lang.toUpperCase()) break;
    await (await app.find(".lang-btn")).click();
  }
  await app.waitFor(
    async () =>
      (await app.driver.executeScript("return document.querySelector('.lang-btn').title")) === want.common.language,
    10_000,
    `the page in ${lang}`,
  );
}

/** The text of the alert the page shows now ("" without one). */
async function alertText(app: App, css = "[role=alert]"): Promise<string> {
  return (await app.driver.executeScript(
    `return [...document.querySelectorAll(arguments[0])].map(a => a.innerText).join("\\n")`,
    css,
  )) as string;
}

/** Shows `failure` in English, switches to Indonesian and expects its Indonesian text in the alert, then back. */
async function followsLanguage(app: App, css: string, failure: (t: typeof en) => string): Promise<void> {
  await app.waitFor(async () => (await alertText(app, css)).includes(failure(en)), 60_000, `"${failure(en)}"`);
  await language(app, "id");
  const shown = await alertText(app, css);
  expect(shown).toContain(failure(id));
  expect(shown).not.toContain(failure(en));
  await language(app, "en");
  expect(await alertText(app, css)).toContain(failure(en));
}

/**
 * Starts watching the focus: from now on, every change of the page and a
 * sample every 20 ms note whether the focus is on the body.
 */
async function watchFocus(app: App): Promise<void> {
  await app.driver.executeScript(`
    window.__bodyFocus = [];
    const note = () => { if (document.activeElement === document.body || !document.activeElement) window.__bodyFocus.push(performance.now()); };
    clearInterval(window.__focusTimer);
    window.__focusTimer = setInterval(note, 20);
    window.__focusWatch?.disconnect();
    window.__focusWatch = new MutationObserver(note);
    window.__focusWatch.observe(document.body, { subtree: true, childList: true, attributes: true });`);
}

async function bodyFocusSeen(app: App): Promise<number> {
  return (await app.driver.executeScript("return window.__bodyFocus.length")) as number;
}

/** Presses Enter on the element the page's `focus` script picks (it focuses it and answers it). */
async function enterOn(app: App, script: string, ...args: unknown[]): Promise<void> {
  await app.driver.executeScript(script, ...args);
  await app.driver.switchTo().activeElement().sendKeys(Key.ENTER);
}

const focusButton = `const b = [...document.querySelectorAll('button')].find(b => b.innerText.trim() === arguments[0] || b.getAttribute('aria-label') === arguments[0]);
  b.focus(); return b;`;

describe("failures and the focus across a switch of language", () => {
  let app: App;
  let cloud: StandInCloud;
  let tvs: FakeTvFolder;
  beforeAll(async () => {
    cloud = await startCloud();
    tvs = fakeTvFolder({
      devices: [{ serial: "TV0001", transport: "usb", state: "device", model: "Hotel TV 55" }],
      network: {},
    });
    app = await launchApp({ path: [tvs.dir], size: { width: 1100, height: 760 } });
  });
  afterAll(async () => {
    await app?.close();
    await cloud?.stop();
    tvs?.remove();
  });

  it("signs in from the form with Enter and leaves the focus on the workspace's heading", async () => {
    await app.find('form[data-screen="login"]');
    await (await app.find("details.server-section summary")).click();
    const server = await app.find('input[name="server"]');
    await server.clear();
    await server.sendKeys(cloud.url);
    await (await app.find('input[name="username"]')).sendKeys(cloud.data.users[0].email);
    await (await app.find('input[name="password"]')).sendKeys(cloud.data.users[0].password);
    await watchFocus(app);
    await app.driver.switchTo().activeElement().sendKeys(Key.ENTER);
    await app.waitFor(async () => (await app.view()) === "workspace", 30_000, "the workspace");
    await app
      .waitFor(
        async () => (await app.driver.executeScript("return document.activeElement?.className")) === "ws-heading",
        10_000,
        "the focus on the workspace's heading",
      )
      .catch(async (e: unknown) => {
        const holder = await app.driver.executeScript("return document.activeElement?.outerHTML.slice(0, 200)");
        throw new Error(`${String(e)}; the focus is on ${String(holder)}`);
      });
    expect(await bodyFocusSeen(app)).toBe(0);
  });

  it("keeps a TV tab connect failure in the language shown", async () => {
    await language(app, "en");
    await app.waitForText("Hotel TV 55", 30_000);
    const field = await app.find(`input[aria-label="${en.connect.ip}"]`);
    await field.sendKeys("127.0.0.7", Key.ENTER);
    await followsLanguage(app, ".ws-notice-error", (t) => t.connect.connectFailed);
  });

  it("keeps the focus on Open the IPTV app while it runs and after", async () => {
    await (await app.find('.ws-tabbar [data-tab="control"]')).click();
    const open = await app.button(en.ws.control.openApp);
    // The tab reads the device details first; its buttons wait for that.
    await app.find(".ws-details", 30_000);
    await app.waitFor(() => open.isEnabled(), 30_000, "the control buttons");
    await watchFocus(app);
    await enterOn(app, focusButton, en.ws.control.openApp);
    // Its notice says how it went (the simulated TV has no TV app to open, so it may fail).
    await app.find(".ws-card .ws-notice", 30_000);
    expect(await bodyFocusSeen(app)).toBe(0);
    expect(await app.driver.executeScript("return document.activeElement?.innerText.trim()")).toBe(
      en.ws.control.openApp,
    );
  });

  it("keeps the survey's range error and the connect screen's failure in the language shown", async () => {
    await (await app.find('.ws-tabbar [data-tab="tv"]')).click();
    await (await app.button(en.ws.tv.provisioning)).click();
    await app.find('section[data-screen="hotel"]');
    await (await app.find(".property-list button")).click();
    const next = await app.button(en.common.next);
    await app.waitFor(() => next.isEnabled(), 20_000, "Next enabled");
    await next.click();
    await (await app.find(".survey-screen input.field")).sendKeys("10.0.0.x");
    await (await app.button(en.survey.scan)).click();
    await followsLanguage(app, ".survey-screen [role=alert]", (t) => t.survey.rangeInvalid);

    await (await app.button(en.common.next)).click();
    await app.find("section.connect-screen");
    await (await app.find(`.connect-screen input[aria-label="${en.connect.ip}"]`)).sendKeys("127.0.0.7");
    const connect = await app.find(".connect-screen form.connect-row button[type=submit]");
    await app.waitFor(() => connect.isEnabled(), 30_000, "Connect enabled");
    await connect.click();
    await followsLanguage(app, ".connect-error", (t) => t.connect.connectFailed);
    await app.screenshot("connect-failure-en");
  });

  it("gives the sign-in screen's heading the focus after Sign out with Enter", async () => {
    await watchFocus(app);
    await enterOn(app, focusButton, en.common.logout);
    await app.find('form[data-screen="login"]');
    await app.waitFor(
      async () => (await app.driver.executeScript("return document.activeElement?.tagName")) === "H1",
      10_000,
      "the focus on the sign-in heading",
    );
    expect(await bodyFocusSeen(app)).toBe(0);
  });
});

const TVS = Array.from({ length: 4 }, (_, i) => ({ serial: `TV00${21 + i}`, model: `Hotel TV ${50 + i}` }));
const ROOMS = TVS.map((_, i) => ({ id: `r-${301 + i}`, number: String(301 + i) }));
const AT_ONCE = 2;

describe.skipIf(!canUnshare())("an install run started with Enter", () => {
  it("spins no more marks than TVs run and keeps the focus off the body", async () => {
    const road = await startRoad(ROOMS, tvState(TVS), { width: 1100, height: 760 });
    try {
      await install(road);
    } finally {
      await road.close();
    }
  });
});

async function install(road: Road): Promise<void> {
  const app = road.app;
  await toInstall(app, road.cloud, TVS, ROOMS, AT_ONCE);
  // Every change of the page notes how many marks spin, in all and per card.
  await app.driver.executeScript(`
      window.__spins = { most: 0, perCard: 0, registering: 0 };
      const count = () => {
        const all = document.querySelectorAll('[data-status="running"]').length;
        const s = window.__spins;
        s.most = Math.max(s.most, all);
        for (const card of document.querySelectorAll('.qi-card'))
          s.perCard = Math.max(s.perCard, card.querySelectorAll('[data-status="running"]').length);
        if (document.querySelector('[data-field="registering"]')) s.registering = Math.max(s.registering, all);
      };
      new MutationObserver(count).observe(document.body, { subtree: true, childList: true, attributes: true });`);
  await watchFocus(app);
  await enterOn(
    app,
    `const b = document.querySelector('section[data-screen="install"] .qi-actions .btn-primary'); b.focus(); return b;`,
  );
  await app.waitFor(async () => (await app.text()).includes(id.install.running), 30_000, "the run's start");
  await app.waitFor(async () => !(await app.text()).includes(id.install.running), 180_000, "the run's end");
  const spins = (await app.driver.executeScript("return window.__spins")) as Record<string, number>;
  expect(spins.most, "spinning marks at once").toBeLessThanOrEqual(AT_ONCE);
  expect(spins.perCard, "spinning marks on one card").toBeLessThanOrEqual(1);
  expect(spins.registering, "spinning marks while the TVs register").toBeLessThanOrEqual(1);
  expect(await bodyFocusSeen(app)).toBe(0);
  expect(await app.driver.executeScript("return document.activeElement?.tagName")).toBe("H1");
  await app.screenshot("install-enter-done");
}
