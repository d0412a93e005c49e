// A sign-in survives a restart (the language does not): the session store keeps it, the next start restores it
// under the server it was made with; signing out leaves nothing for the start after.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { StandInCloud } from "../src/lib/testing/cloud";
import { launchApp, startCloud, type App } from "./rig";

describe("restarting the application", () => {
  let app: App;
  let cloud: StandInCloud;
  beforeAll(async () => {
    cloud = await startCloud();
    app = await launchApp();
  });
  afterAll(async () => {
    await app?.close();
    await cloud?.stop();
  });

  it("restores the stored sign-in, and after a sign-out restores nothing", async () => {
    // English for this run only: the next start is Indonesian again
    await (await app.button("Bahasa")).click();
    await app.waitForText("Technician sign in");
    await app.signIn(cloud);
    expect(await app.text()).not.toContain("Login tidak bisa disimpan aman");

    await app.restart();
    await app.waitFor(async () => (await app.view()) === "workspace", 30_000, "restored workspace");
    expect(await (await app.button("Bahasa")).getText()).toBe("ID");
    expect(cloud.requestsTo("GET", "/installer/v1/me")).toHaveLength(2);
    expect(cloud.requestsTo("POST", "/staff/v1/auth/login")).toHaveLength(1);

    // A start while the cloud fails shows the offline card; Retry restores without a new sign-in.
    cloud.failNext("GET /installer/v1/me", { status: 503 });
    await app.restart();
    await app.waitForText("Tidak bisa terhubung ke server");
    for (const width of [360, 1100]) {
      await app.setSize(width, 700);
      await app.screenshot(`offline-${width}`);
      expect(
        await app.driver.executeScript(
          "return document.documentElement.scrollWidth - document.documentElement.clientWidth",
        ),
      ).toBe(0);
    }
    await (await app.button("Coba lagi")).click();
    await app.waitFor(async () => (await app.view()) === "workspace", 30_000, "workspace after retry");
    expect(cloud.requestsTo("POST", "/staff/v1/auth/login")).toHaveLength(1);

    await (await app.button("Keluar")).click();
    await app.find('form[data-screen="login"]');
    expect(cloud.requestsTo("POST", "/staff/v1/auth/logout")).toHaveLength(1);

    await app.restart();
    await app.find('form[data-screen="login"]');
    expect(cloud.requestsTo("GET", "/installer/v1/me")).toHaveLength(4);
  });
});
