// Without a Secret Service the session store says so, and the page tells the technician
// with the banner alone.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { id } from "../src/lib/i18n";
import { launchApp, type App } from "./rig";

describe("no secure storage", () => {
  let app: App;
  beforeAll(async () => {
    app = await launchApp({ noSecrets: true, size: { width: 360, height: 700 } });
  });
  afterAll(async () => {
    await app?.close();
  });

  it("shows the storage banner until dismissed", async () => {
    await app.find('form[data-screen="login"]');
    await app.waitForText("Login tidak bisa disimpan aman di perangkat ini");
    // Nothing was ever stored where there is no store: no notice that a stored sign-in could not be read.
    expect(await app.text()).not.toContain(id.session.readFailed);
    await app.screenshot("storage-banner-360");
    expect(
      await app.driver.executeScript(
        "return document.documentElement.scrollWidth - document.documentElement.clientWidth",
      ),
    ).toBe(0);
    await (await app.button("Mengerti")).click();
    await app.waitFor(
      async () => !(await app.text()).includes("Login tidak bisa disimpan aman"),
      10_000,
      "banner gone",
    );
  });
});
