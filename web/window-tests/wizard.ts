/// <reference types="node" />
// Shared steps of the wizard's window tests: the way from sign-in to a wizard
// step, a PATH without adb, and watching the page for a passing text.
import { mkdtempSync, readdirSync, rmSync, symlinkSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { id } from "../src/lib/i18n";
import type { StandInCloud } from "../src/lib/testing/cloud";
import { By, type App } from "./rig";

/** Signs in, opens the wizard, chooses the first property and walks on to the given step. */
export async function openWizardAt(app: App, cloud: StandInCloud, step: "survey" | "connect"): Promise<void> {
  await app.signIn(cloud);
  await (await app.button(id.ws.tv.provisioning)).click();
  await app.find('section[data-screen="hotel"]');
  const entries = await app.driver.findElements(By.css(".property-list button"));
  await entries[0].click();
  await app.waitFor(async () => (await entries[0].getAttribute("aria-pressed")) === "true", 20_000, "property chosen");
  const next = await app.button(id.common.next);
  await app.waitFor(async () => next.isEnabled(), 20_000, "Next enabled");
  await next.click();
  await app.find("section.survey-screen");
  if (step === "connect") {
    await (await app.button(id.common.next)).click();
    await app.find("section.connect-screen");
  }
}

/** Starts watching the page for a text; `sawText` then tells whether it ever showed. */
export async function watchForText(app: App, text: string): Promise<void> {
  await app.driver.executeScript(
    `const want = arguments[0];
     window.__seen = window.__seen || {};
     window.__seen[want] = document.body.innerText.includes(want);
     new MutationObserver(() => { if (document.body.innerText.includes(want)) window.__seen[want] = true; })
       .observe(document.body, { subtree: true, childList: true, characterData: true });`,
    text,
  );
}

export async function sawText(app: App, text: string): Promise<boolean> {
  return (await app.driver.executeScript("return !!(window.__seen && window.__seen[arguments[0]])", text)) as boolean;
}

/** A folder standing for the whole PATH except `adb`; remove() deletes it. */
export function pathWithoutAdb(): { dir: string; remove: () => void } {
  const dir = mkdtempSync(join(tmpdir(), "qelvo-window-noadb-"));
  for (const folder of (process.env.PATH ?? "").split(":")) {
    let names: string[] = [];
    try {
      names = readdirSync(folder);
    } catch {
      continue;
    }
    for (const name of names) {
      if (name === "adb") continue;
      try {
        symlinkSync(join(folder, name), join(dir, name));
      } catch {
        // an earlier PATH folder has it already
      }
    }
  }
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}
