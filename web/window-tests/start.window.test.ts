// The application as a technician starts it: nothing stored, the sign-in screen in Indonesian.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Key, launchApp, type App } from "./rig";

describe("a first start", () => {
  let app: App;
  beforeAll(async () => {
    app = await launchApp();
  });
  afterAll(async () => {
    await app?.close();
  });

  it("restores nothing and shows the sign-in screen in Indonesian", async () => {
    await app.find('form[data-screen="login"]');
    const page = (await app.driver.executeScript(`return {
      url: location.href,
      lang: document.documentElement.lang,
      title: document.title,
      heading: document.querySelector('h1')?.textContent,
      form: document.querySelector('form h2')?.textContent,
      banner: !!document.querySelector('.banner'),
      restoring: !!document.querySelector('.restoring'),
      notice: [...document.querySelectorAll('[role=status], [role=alert]')].map(n => n.textContent),
    }`)) as Record<string, unknown>;
    expect(page).toEqual({
      url: "qelvo://app/index.html",
      lang: "id",
      title: "Qelvo Installer",
      heading: "Masuk",
      form: "Login teknisi",
      banner: false,
      restoring: false,
      notice: [],
    });
    await app.screenshot("start-sign-in");
  });

  it("draws Latin text in the page's font from faces it was given as bytes, never fetching the Latin files", async () => {
    const faces = (await app.driver.executeScript(`return [...document.fonts]
      .filter(f => f.family.replace(/["']/g, '') === 'Plus Jakarta Sans' && f.unicodeRange.toLowerCase().startsWith('u+0-ff,'))
      .map(f => f.weight + ' ' + f.status)`)) as string[];
    // Each weight twice: the stylesheet's face (left unloaded) and the one made from bytes (loaded).
    expect(faces.sort()).toEqual([
      "400 loaded",
      "400 unloaded",
      "600 loaded",
      "600 unloaded",
      "700 loaded",
      "700 unloaded",
    ]);
    const drawn = (await app.driver.executeScript(
      `return ['400 15px', '600 13px', '700 22px'].every(f => document.fonts.check(f + ' "Plus Jakarta Sans"', 'Masuk'))`,
    )) as boolean;
    expect(drawn).toBe(true);
  });

  it("keeps the permission gate of a normal start", async () => {
    const refused = (await app.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      window.__QELVO__.invoke('plugin:window|close').then(() => done('answered'), e => done(String(e)));`)) as string;
    expect(refused).not.toBe("answered");
    expect(await app.driver.getCurrentUrl()).toBe("qelvo://app/index.html");
  });

  it("reaches every control with Tab and shows the focus mark", async () => {
    await app.driver.executeScript("document.activeElement?.blur(); window.scrollTo(0, 0);");
    await app.driver.executeScript("document.querySelector('details.server-section').open = true");
    const seen: string[] = [];
    for (let i = 0; i < 12; i++) {
      await app.driver.actions().sendKeys(Key.TAB).perform();
      const f = (await app.driver.executeScript(`const e = document.activeElement; const s = getComputedStyle(e);
        return { name: e.getAttribute('aria-label') || e.getAttribute('name') || e.textContent.trim(),
                 outline: s.outlineStyle + ' ' + s.outlineWidth + ' ' + s.outlineOffset };`)) as {
        name: string;
        outline: string;
      };
      if (seen.includes(f.name)) break;
      seen.push(f.name);
      expect(f.outline, f.name).toBe("solid 2px 2px");
    }
    expect(seen).toEqual(["Bahasa", "Mode developer TV", "username", "password", "Server", "server", "Masuk"]);
  });
});
