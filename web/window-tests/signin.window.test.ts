// Signing in against the stand-in cloud over HTTPS, the workspace, the wizard's
// property step, the language switch, and the layout at four window widths.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { StandInCloud } from "../src/lib/testing/cloud";
import { By, launchApp, startCloud, type App } from "./rig";

const WIDTHS = [360, 640, 768, 1100];

describe("signing in and choosing a property", () => {
  let app: App;
  let cloud: StandInCloud;
  beforeAll(async () => {
    cloud = await startCloud();
    app = await launchApp({ size: { width: 1100, height: 760 } });
  });
  afterAll(async () => {
    await app?.close();
    await cloud?.stop();
  });

  /** Widest element right edge against the viewport width; 0 when nothing sticks out. */
  const overflow = async () =>
    (await app.driver.executeScript(`
      const w = document.documentElement.clientWidth;
      return Math.max(0, document.documentElement.scrollWidth - w, document.body.scrollWidth - w);`)) as number;

  const shotsAtWidths = async (name: string) => {
    for (const width of WIDTHS) {
      await app.setSize(width, 760);
      await app.screenshot(`${name}-${width}`);
      expect(await overflow(), `${name} at ${width} px`).toBe(0);
    }
    await app.setSize(1100, 760);
  };

  it("switches the language both ways", async () => {
    await app.find('form[data-screen="login"]');
    const lang = await app.button("Bahasa");
    await lang.click();
    await app.waitForText("Technician sign in");
    expect(await lang.getText()).toBe("EN");
    await (await app.button("Language")).click();
    await app.waitForText("Login teknisi");
    expect(await app.driver.executeScript("return document.documentElement.lang")).toBe("id");
    await shotsAtWidths("sign-in");
  });

  it("refuses a server address that is not https", async () => {
    await (await app.find("details.server-section summary")).click();
    const server = await app.find('input[name="server"]');
    await server.clear();
    await server.sendKeys(cloud.url.replace("https:", "http:"));
    await app.waitForText("Alamat server harus diawali https://.");
    expect(await (await app.find('button[type="submit"]')).isEnabled()).toBe(false);
  });

  it("signs in over HTTPS, shows the workspace, and reaches the property step", async () => {
    await app.signIn(cloud);
    // After a sign-in the workspace shows first.
    const open = await app.button("Penyiapan hotel");
    expect(await app.view()).toBe("workspace");
    expect(cloud.requestsTo("POST", "/staff/v1/auth/login")).toHaveLength(1);
    expect(cloud.requestsTo("GET", "/installer/v1/me")).toHaveLength(1);
    await shotsAtWidths("workspace");

    await open.click();
    await app.find('section[data-screen="hotel"]');
    expect(await app.driver.executeScript("return document.querySelector('h1').textContent")).toBe("Pilih hotel");
    const next = await app.button("Lanjut");
    expect(await next.isEnabled()).toBe(false);

    await (await app.find('input[type="search"]')).sendKeys("GRAND");
    const entries = await app.driver.findElements(By.css(".property-list button"));
    expect(entries).toHaveLength(1);
    await entries[0].click();
    await app.waitFor(
      async () => (await entries[0].getAttribute("aria-pressed")) === "true",
      20_000,
      "property chosen",
    );
    expect(cloud.requestsTo("GET", "/installer/v1/properties/prop-1/rooms")).toHaveLength(1);
    expect(await next.isEnabled()).toBe(true);
    await shotsAtWidths("property");
    // English labels are longer in places: the same widths again
    await (await app.button("Bahasa")).click();
    await app.waitForText("Choose hotel");
    await shotsAtWidths("property-en");
  });
});
