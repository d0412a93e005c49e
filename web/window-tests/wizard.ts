/// <reference types="node" />
// Shared steps of the wizard's window tests: the way from sign-in to a wizard
// step, a PATH without adb, watching the page for a passing text, and an app
// whose own downloads trust the stand-in's certificate.
import { execFileSync } from "node:child_process";
import { chmodSync, mkdtempSync, readFileSync, readdirSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { id } from "../src/lib/i18n";
import type { StandInCloud } from "../src/lib/testing/cloud";
import {
  appBinary,
  By,
  fakeTvFolder,
  launchApp,
  startCloud,
  type App,
  type FakeTvFolder,
  type LaunchOptions,
} from "./rig";

/** Signs in unless the stored session brings the workspace back by itself. */
export async function reachWorkspace(app: App, cloud: StandInCloud): Promise<void> {
  await app.waitFor(
    async () =>
      (await app.driver.executeScript(
        `return !!document.querySelector('.ws-tabbar, form[data-screen="login"]')`,
      )) as boolean,
    60_000,
    "workspace or sign-in",
  );
  if ((await app.driver.executeScript(`return !!document.querySelector('form[data-screen="login"]')`)) as boolean)
    await app.signIn(cloud);
  await app.find(".ws-tabbar", 60_000);
}

/** Signs in (unless the stored session is back), opens the wizard, chooses the first property and walks on to the given step. */
export async function openWizardAt(app: App, cloud: StandInCloud, step: "survey" | "connect"): Promise<void> {
  await reachWorkspace(app, cloud);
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

export interface ConnectStep {
  app: App;
  cloud: StandInCloud;
  tvs: FakeTvFolder;
  /** Ends the app and the stand-in, removes the TV folder. */
  close(): Promise<void>;
}

/** The stand-in cloud and the app, with the simulated TVs of `state` on its PATH, on the wizard's connect step. */
export async function onConnectStep(state: object): Promise<ConnectStep> {
  const cloud = await startCloud();
  const tvs = fakeTvFolder(state);
  let app: App | undefined;
  const close = async () => {
    await app?.close();
    await cloud.stop();
    tvs.remove();
  };
  try {
    app = await launchApp({ path: [tvs.dir], size: { width: 1100, height: 900 } });
    await openWizardAt(app, cloud, "connect");
  } catch (e) {
    await close();
    throw e;
  }
  return { app, cloud, tvs, close };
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

const SYSTEM_CAS = "/etc/ssl/certs/ca-certificates.crt";

/**
 * A launcher that runs the app in a private mount namespace whose CA bundle
 * also holds the stand-in's certificate: only the app's downloads trust it.
 */
export function trustingLauncher(dir: string, ca: string): string {
  const bundle = join(dir, "ca-bundle.crt");
  writeFileSync(bundle, `${readFileSync(SYSTEM_CAS, "utf8")}\n${ca}\n`);
  const launcher = join(dir, "qelvo-installer");
  writeFileSync(
    launcher,
    `#!/bin/sh\nexec unshare -m sh -c 'mount --bind "$0" ${SYSTEM_CAS} && exec "$@"' '${bundle}' '${appBinary()}' "$@"\n`,
  );
  chmodSync(launcher, 0o755);
  return launcher;
}

/** launchApp with the app started through trustingLauncher (restarts too). */
export async function launchTrustingApp(dir: string, ca: string, options: LaunchOptions): Promise<App> {
  const real = process.env.QELVO_APP_BINARY;
  process.env.QELVO_APP_BINARY = trustingLauncher(dir, ca);
  try {
    return await launchApp(options);
  } finally {
    if (real === undefined) delete process.env.QELVO_APP_BINARY;
    else process.env.QELVO_APP_BINARY = real;
  }
}

/** The back end's trust of the stand-in needs a private mount namespace, which needs the right to make one. */
export function canUnshare(): boolean {
  try {
    execFileSync("unshare", ["-m", "true"], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
}
