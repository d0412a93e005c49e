/// <reference types="node" />
// Test rig for the real window: the built application driven through
// WebKitGTK's own WebDriver (WebKitWebDriver) with selenium-webdriver.
//
// How a window test uses it (files named window-tests/*.window.test.ts, run by
// `npm run test:window`, which CTest runs with QELVO_APP_BINARY set to the
// built program and QELVO_WINDOW_SHOTS to a folder in the build tree):
//
//   const tv = fakeTvFolder({ devices: [{ serial: "TV0001", transport: "usb", model: "Hotel TV 55" }] });
//   const app = await launchApp({ path: [tv.dir] });
//   try {
//     const d = app.driver;                        // a selenium WebDriver on the app's own page
//     await app.waitForText("Login teknisi");      // text anywhere in the page
//     await app.signIn(cloud);                     // sign-in screen -> workspace (cloud = await startCloud())
//     await app.setSize(360, 700);                 // window size; waits until the page has it
//     await app.screenshot("sign-in-360");         // PNG into QELVO_WINDOW_SHOTS
//     app.dirs.downloads;                          // the temporary HOME's Downloads (report files)
//     await app.closeWindow();                     // closed as a user closes it; true once the app ended by itself
//     await app.restart();                         // same HOME and XDG folders: history, stored sign-in
//     tv.commands();                               // the adb command lines the app ran
//   } finally {
//     await app.close();                           // ends the session, the app and the temporary folders
//     tv.remove();
//   }
//
// - Every launch gets its own X display (Xvfb; `sharedDisplay` uses $DISPLAY),
//   its own temporary HOME with XDG data, config, cache and
//   runtime folders, its own session bus and unlocked keyring (the app's
//   session store is the Secret Service), its own driver port and its own
//   adb server port (ANDROID_ADB_SERVER_PORT, `app.adbPort`): a real adb's
//   server is stopped with `close()`, and whatever else the launch started
//   (found by its HOME) ends then too.
// - `env` adds any setting (QELVO_*, ANDROID_ADB_SERVER_PORT...) to the app's
//   environment; `path` folders go in front of PATH. QELVO_PLATFORM_TOOLS_URL
//   is empty unless `env` sets it (with QELVO_PLATFORM_TOOLS_SHA256), so the
//   app takes adb from PATH and never fetches from its built-in public source. fakeTvFolder(state) makes
//   a folder with the simulated TV's `adb` (tests/fake_adb) and its own state
//   file; fakeAdbDir() is the simulated adb's own folder.
// - `startCloud()` starts the stand-in cloud over HTTPS with a self-signed
//   certificate; the session is made with acceptInsecureCerts, so the page's
//   fetch reaches it in that session only. The app's own checks are unchanged.
// - Session creation has its own time-out: a program that never answers the
//   driver fails the test with a plain message instead of hanging it.
import { spawn, execFile, type ChildProcess } from "node:child_process";
import {
  chmodSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  renameSync,
  rmSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { Capabilities, WebDriver, By, until, type WebElement } from "selenium-webdriver";
import { Executor, HttpClient } from "selenium-webdriver/http";
import { StandInCloud, type CloudOptions } from "../src/lib/testing/cloud";

const execFileP = promisify(execFile);
const here = dirname(fileURLToPath(import.meta.url));

/** The application info name the app gives its automation sessions. */
export const APP_NAME = "qelvo-installer";
const SESSION_TIMEOUT_MS = 60_000;
const DRIVER_READY_TIMEOUT_MS = 30_000;

export interface AppDirs {
  base: string;
  home: string;
  data: string;
  config: string;
  cache: string;
  runtime: string;
  /** Where the app saves report files (the Downloads folder of HOME). */
  downloads: string;
}

export interface LaunchOptions {
  /** Extra environment for the app (and the driver that starts it). */
  env?: Record<string, string>;
  /** Settings taken out of the app's environment (such as the rig's own XDG_CACHE_HOME). */
  unset?: string[];
  /** Folders put in front of PATH. */
  path?: string[];
  /** Window size right after start; the app's default otherwise. */
  size?: { width: number; height: number };
  /** Skip the private Secret Service (the session store then reports itself not persistent). */
  noSecrets?: boolean;
  /** Use the DISPLAY of the environment instead of a private Xvfb. */
  sharedDisplay?: boolean;
}

/** The program under test. */
export function appBinary(): string {
  const bin = process.env.QELVO_APP_BINARY ?? resolve(here, "../../build/src/shell/qelvo-installer");
  if (!existsSync(bin)) throw new Error(`the application is not built: ${bin} (set QELVO_APP_BINARY)`);
  return bin;
}

/** The folder that holds the simulated TV's `adb`, for `path`. */
export function fakeAdbDir(): string {
  return resolve(here, "../../tests/fake_adb");
}

export interface FakeTvFolder {
  /** Put this in `path`: it holds `adb`, the simulated TV's client. */
  dir: string;
  /** The TV state file the simulated adb reads and writes (schema: tests/fake_adb/adb). */
  statePath: string;
  /** Every adb command line run so far. */
  commands(): string[][];
  remove(): void;
}

/**
 * Replaces a simulated TV's state file in one step: the simulated adb may be
 * reading it at that moment (the app asks the TVs things in the background),
 * and must never see half a file.
 */
export function writeTvState(statePath: string, state: object): void {
  const tmp = `${statePath}.${process.pid}.tmp`;
  writeFileSync(tmp, JSON.stringify(state));
  renameSync(tmp, statePath);
}

/** A folder with the simulated TV's `adb` and its own state file holding `state`. */
export function fakeTvFolder(state: object = {}): FakeTvFolder {
  const dir = mkdtempSync(join(tmpdir(), "qelvo-window-adb-"));
  symlinkSync(join(fakeAdbDir(), "adb"), join(dir, "adb"));
  const statePath = join(dir, "tv-state.json");
  writeFileSync(statePath, JSON.stringify(state));
  return {
    dir,
    statePath,
    commands() {
      const log = join(dir, "adb-log.jsonl");
      if (!existsSync(log)) return [];
      return readFileSync(log, "utf8")
        .split("\n")
        .filter((l) => l.trim() !== "")
        .map((l) => JSON.parse(l) as { argv?: string[] })
        .filter((e) => Array.isArray(e.argv))
        .map((e) => e.argv as string[]);
    },
    remove() {
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** Where screenshots go: QELVO_WINDOW_SHOTS, else build/window-shots. */
export function shotsDir(): string {
  const dir = process.env.QELVO_WINDOW_SHOTS ?? resolve(here, "../../build/window-shots");
  mkdirSync(dir, { recursive: true });
  return dir;
}

/** A free loopback port (asked from the system). */
export function freePort(): Promise<number> {
  return new Promise((res, rej) => {
    const s = createServer();
    s.once("error", rej);
    s.listen(0, "127.0.0.1", () => {
      const port = (s.address() as { port: number }).port;
      s.close(() => res(port));
    });
  });
}

/** The stand-in cloud over HTTPS on 127.0.0.1, answering the app's origin. Stop it with `stop()`. */
export async function startCloud(opts: CloudOptions = {}): Promise<StandInCloud> {
  const cloud = new StandInCloud(opts);
  await cloud.start();
  return cloud;
}

function withTimeout<T>(p: Promise<T>, ms: number, what: string): Promise<T> {
  let timer: NodeJS.Timeout;
  const limit = new Promise<never>((_, rej) => {
    timer = setTimeout(() => rej(new Error(`${what}: no answer within ${ms / 1000} s`)), ms);
  });
  return Promise.race([p, limit]).finally(() => clearTimeout(timer));
}

function sleep(ms: number): Promise<void> {
  return new Promise((r) => setTimeout(r, ms));
}

function makeDirs(): AppDirs {
  const base = mkdtempSync(join(tmpdir(), "qelvo-window-"));
  const d: AppDirs = {
    base,
    home: join(base, "home"),
    data: join(base, "data"),
    config: join(base, "config"),
    cache: join(base, "cache"),
    runtime: join(base, "runtime"),
    downloads: join(base, "home", "Downloads"),
  };
  for (const p of [d.home, d.data, d.config, d.cache, d.runtime, d.downloads]) mkdirSync(p, { recursive: true });
  chmodSync(d.runtime, 0o700);
  return d;
}

/** The processes whose environment names `home` as HOME: what one launch started, wherever they went. */
export function processesOfHome(home: string): number[] {
  const wanted = `HOME=${home}`;
  const found: number[] = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name) || Number(name) === process.pid) continue;
    let environ: string;
    try {
      environ = readFileSync(`/proc/${name}/environ`, "latin1");
    } catch {
      continue; // gone meanwhile, or not ours to read
    }
    if (environ.split("\0").includes(wanted)) found.push(Number(name));
  }
  return found;
}

/** Kills a process group that the rig started; quiet when it is already gone. */
function killGroup(child: ChildProcess | null, signal: NodeJS.Signals = "SIGTERM"): void {
  if (!child || child.pid === undefined || child.exitCode !== null || child.signalCode !== null) return;
  try {
    process.kill(-child.pid, signal);
  } catch {
    // already gone
  }
}

/** The members of a process group with their state and command line, for failure messages. */
function processList(pgid: number): string {
  return groupMembers(pgid)
    .map((pid) => {
      let cmd = "";
      let state = "";
      try {
        cmd = readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0").join(" ").trim();
        const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
        state = stat.slice(stat.lastIndexOf(")") + 2).split(" ")[0];
      } catch {
        // gone meanwhile
      }
      return `${pid} ${state} ${cmd}`;
    })
    .join("\n");
}

interface ProcessEntry {
  pid: number;
  comm: string;
  ppid: number;
  pgrp: number;
  live: boolean;
}

/** Every process of the machine as /proc tells it. */
function processes(): ProcessEntry[] {
  const found: ProcessEntry[] = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    let stat: string;
    try {
      stat = readFileSync(`/proc/${name}/stat`, "utf8");
    } catch {
      continue; // gone meanwhile
    }
    // "pid (comm) state ppid pgrp ...": the name may hold spaces and parentheses.
    const comm = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
    const [state, ppid, pgrp] = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    found.push({
      pid: Number(name),
      comm,
      ppid: Number(ppid),
      pgrp: Number(pgrp),
      live: state !== "Z" && state !== "X",
    });
  }
  return found;
}

/** The live (not yet ended) processes of process group `pgid`. */
function groupMembers(pgid: number): number[] {
  return processes()
    .filter((p) => p.pgrp === pgid && p.live)
    .map((p) => p.pid);
}

/** The live processes below `root` (its children, theirs, ...) whose name begins with `name`. */
function descendantsNamed(root: number, name: string): number[] {
  const all = processes();
  const parent = new Map(all.map((p) => [p.pid, p.ppid]));
  return all
    .filter((p) => p.live && p.comm.startsWith(name))
    .filter((p) => {
      for (let q = parent.get(p.pid), hops = 0; q !== undefined && q > 1 && hops < 64; q = parent.get(q), hops++)
        if (q === root) return true;
      return false;
    })
    .map((p) => p.pid);
}

function exited(child: ChildProcess, ms: number): Promise<boolean> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve(true);
  return new Promise((res) => {
    const t = setTimeout(() => res(false), ms);
    child.once("exit", () => {
      clearTimeout(t);
      res(true);
    });
  });
}

/**
 * A display number with no server: picked at random from a wide range rather than the lowest free
 * one, so that a test never takes the number of a server that another test is just shutting down
 * (whose exit removes the socket file that WebKit's sandboxed processes connect through).
 */
function freeDisplayNumber(): number {
  for (;;) {
    const n = 200 + Math.floor(Math.random() * 30_000);
    if (!existsSync(`/tmp/.X${n}-lock`) && !existsSync(`/tmp/.X11-unix/X${n}`)) return n;
  }
}

/** A private X display, so windows of tests running side by side never share focus or pixels. */
class PrivateDisplay {
  private server: ChildProcess | null = null;
  display = "";

  async start(env: NodeJS.ProcessEnv): Promise<void> {
    for (let attempt = 1; ; attempt++) {
      try {
        return await this.startOn(freeDisplayNumber(), env);
      } catch (e) {
        await this.stop();
        if (attempt >= 5) throw e;
      }
    }
  }

  private async startOn(wanted: number, env: NodeJS.ProcessEnv): Promise<void> {
    const server = spawn(
      "Xvfb",
      [`:${wanted}`, "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
      {
        env,
        detached: true,
        stdio: ["ignore", "ignore", "pipe", "pipe"],
      },
    );
    this.server = server;
    let log = "";
    server.stderr!.on("data", (c: Buffer) => (log = (log + c.toString()).slice(-4000)));
    const number = await withTimeout(
      new Promise<string>((res, rej) => {
        let text = "";
        (server.stdio[3] as NodeJS.ReadableStream).on("data", (c: Buffer) => {
          text += c.toString();
          if (text.includes("\n")) res(text.trim());
        });
        server.once("error", (e) => rej(new Error(`cannot start Xvfb: ${e.message}`)));
        server.once("exit", () => rej(new Error(`Xvfb ended: ${log}`)));
      }),
      30_000,
      "starting Xvfb",
    );
    this.display = `:${number}`;
  }

  async stop(): Promise<void> {
    if (!this.server) return;
    killGroup(this.server);
    if (!(await exited(this.server, 5_000))) killGroup(this.server, "SIGKILL");
    this.server = null;
  }
}

/** A private session bus with an unlocked keyring, living in the launch's HOME. */
class SecretService {
  private bus: ChildProcess | null = null;
  private keyring: ChildProcess | null = null;
  address = "";

  async start(dirs: AppDirs, env: NodeJS.ProcessEnv): Promise<void> {
    const conf = join(dirs.base, "bus.conf");
    writeFileSync(
      conf,
      `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:path=${join(dirs.base, "bus")}</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy></busconfig>
`,
    );
    const bus = spawn("dbus-daemon", [`--config-file=${conf}`, "--nofork", "--print-address=1"], {
      env,
      detached: true,
      stdio: ["ignore", "pipe", "ignore"],
    });
    this.bus = bus;
    this.address = await withTimeout(
      new Promise<string>((res, rej) => {
        let text = "";
        bus.stdout!.on("data", (c: Buffer) => {
          text += c.toString();
          const nl = text.indexOf("\n");
          if (nl >= 0) res(text.slice(0, nl).trim());
        });
        bus.once("exit", () => rej(new Error("dbus-daemon ended before printing its address")));
      }),
      20_000,
      "dbus-daemon",
    );
    const busEnv = { ...env, DBUS_SESSION_BUS_ADDRESS: this.address };
    const keyring = spawn(
      "gnome-keyring-daemon",
      ["--foreground", "--components=secrets", "--unlock", `--control-directory=${join(dirs.runtime, "keyring")}`],
      { env: busEnv, detached: true, stdio: ["pipe", "ignore", "ignore"] },
    );
    this.keyring = keyring;
    keyring.stdin!.end("test-keyring-password");
    const deadline = Date.now() + 30_000;
    for (;;) {
      try {
        const { stdout } = await execFileP(
          "gdbus",
          [
            "call",
            "--session",
            "--dest",
            "org.freedesktop.secrets",
            "--object-path",
            "/org/freedesktop/secrets/aliases/default",
            "--method",
            "org.freedesktop.DBus.Properties.Get",
            "org.freedesktop.Secret.Collection",
            "Locked",
          ],
          { env: busEnv, timeout: 5_000 },
        );
        if (stdout.includes("false")) return;
      } catch {
        // not up yet
      }
      if (Date.now() > deadline) throw new Error("the test keyring did not come up");
      await sleep(100);
    }
  }

  async stop(): Promise<void> {
    for (const p of [this.keyring, this.bus]) {
      if (!p) continue;
      killGroup(p);
      await exited(p, 5_000);
    }
    this.keyring = this.bus = null;
  }
}

export class App {
  driver!: WebDriver;
  private driverProcess: ChildProcess | null = null;
  private driverLog = "";
  private readonly secrets: SecretService | null;
  private readonly screen: PrivateDisplay | null;
  /** The program of the first start; a restart starts the same one. */
  private readonly binary = appBinary();

  private constructor(
    readonly dirs: AppDirs,
    private readonly options: LaunchOptions,
    /** The port of the adb server the app's adb starts, the launch's own unless `env` names one. */
    readonly adbPort: string,
  ) {
    this.secrets = options.noSecrets ? null : new SecretService();
    this.screen = options.sharedDisplay ? null : new PrivateDisplay();
  }

  static async launch(options: LaunchOptions = {}): Promise<App> {
    const app = new App(makeDirs(), options, options.env?.ANDROID_ADB_SERVER_PORT ?? String(await freePort()));
    try {
      await app.screen?.start(process.env);
      await app.secrets?.start(app.dirs, app.baseEnv());
      await app.open();
      if (options.size) await app.setSize(options.size.width, options.size.height);
    } catch (e) {
      await app.close();
      throw e;
    }
    return app;
  }

  /** The environment of the driver and so of the app it starts. */
  private baseEnv(): NodeJS.ProcessEnv {
    const d = this.dirs;
    const env: NodeJS.ProcessEnv = {
      ...process.env,
      HOME: d.home,
      XDG_DATA_HOME: d.data,
      XDG_CONFIG_HOME: d.config,
      XDG_CACHE_HOME: d.cache,
      XDG_RUNTIME_DIR: d.runtime,
      MESA_SHADER_CACHE_DISABLE: "true",
      GDK_BACKEND: "x11",
      // The app's built-in platform-tools source is a public address: a launch fetches nothing
      // unless its test names a source of its own in `env`.
      QELVO_PLATFORM_TOOLS_URL: "",
      // A real adb starts its server on a port of the launch's own, never on one shared with the
      // user's or another test's server.
      ANDROID_ADB_SERVER_PORT: this.adbPort,
      ...this.options.env,
    };
    delete env.WAYLAND_DISPLAY;
    if (!this.options.env?.ADB_SERVER_SOCKET) delete env.ADB_SERVER_SOCKET;
    for (const name of this.options.unset ?? []) delete env[name];
    if (this.options.path?.length) env.PATH = [...this.options.path, env.PATH ?? ""].join(":");
    if (this.secrets) env.DBUS_SESSION_BUS_ADDRESS = this.secrets.address;
    if (this.screen) {
      env.DISPLAY = this.screen.display;
      delete env.XAUTHORITY;
    }
    return env;
  }

  /**
   * Starts the driver and the app. WebKit's own start can fail now and then on a loaded machine
   * (a helper process that dies at birth, a session request with no answer); such a launch is
   * ended and tried once more before the test fails, with everything seen in the message.
   */
  private async open(): Promise<void> {
    try {
      await this.openOnce();
    } catch (first) {
      const driver = this.driverProcess;
      if (driver) {
        killGroup(driver, "SIGKILL");
        await exited(driver, 10_000);
      }
      this.driverProcess = null;
      try {
        await this.openOnce();
      } catch (second) {
        throw new Error(`${(second as Error).message}\n--- the try before ---\n${(first as Error).message}`);
      }
    }
  }

  private async openOnce(): Promise<void> {
    if (!this.screen && !process.env.DISPLAY) throw new Error("no X display: run the window tests under xvfb-run");
    const binary = this.binary;
    const url = await this.startDriver();
    const caps = new Capabilities();
    caps.set("browserName", APP_NAME);
    caps.set("acceptInsecureCerts", true);
    caps.set("webkitgtk:browserOptions", { binary, args: ["--automation"] });
    const wd = WebDriver.createSession(new Executor(new HttpClient(url)), caps);
    try {
      await withTimeout(wd.getSession(), SESSION_TIMEOUT_MS, "creating the WebDriver session");
    } catch (e) {
      const failure = this.failure(e);
      killGroup(this.driverProcess, "SIGKILL");
      throw failure;
    }
    this.driver = wd;
    await this.driver.manage().setTimeouts({ script: 30_000, pageLoad: 30_000 });
    // The first command waits for the page's first load.
    try {
      await this.waitFor(
        async () => (await this.driver.executeScript("return document.readyState")) === "complete",
        30_000,
        "page load",
      );
    } catch (e) {
      throw this.failure(e);
    }
  }

  /** `e` with the driver's processes and the driver's and app's output, for a start that failed. */
  private failure(e: unknown): Error {
    const members = this.driverProcess?.pid ? processList(this.driverProcess.pid) : "";
    return new Error(
      `${(e as Error).message}\n--- processes ---\n${members}\n--- driver and app output ---\n${this.driverLog}`,
    );
  }

  /** Starts the driver on a free port; a port taken meanwhile by someone else means another try. */
  private async startDriver(): Promise<string> {
    for (let attempt = 1; ; attempt++) {
      const port = await freePort();
      this.driverLog = "";
      const driver = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
        env: this.baseEnv(),
        detached: true,
        stdio: ["ignore", "pipe", "pipe"],
      });
      this.driverProcess = driver;
      const keep = (c: Buffer) => {
        this.driverLog = (this.driverLog + c.toString()).slice(-20_000);
      };
      driver.stdout!.on("data", keep);
      driver.stderr!.on("data", keep);
      driver.once("error", (e) => keep(Buffer.from(`cannot start WebKitWebDriver: ${e.message}\n`)));
      const url = `http://127.0.0.1:${port}`;
      try {
        await this.waitForDriver(url);
        // A driver that could not bind exits at once; the answer may have come from another one.
        if (!(await exited(driver, 200))) return url;
      } catch (e) {
        if (attempt >= 3) throw e;
      }
      killGroup(driver, "SIGKILL");
      if (attempt >= 3) throw new Error(`WebKitWebDriver did not start: ${this.driverLog}`);
    }
  }

  private async waitForDriver(url: string): Promise<void> {
    const deadline = Date.now() + DRIVER_READY_TIMEOUT_MS;
    for (;;) {
      try {
        const r = await fetch(`${url}/status`);
        if (r.ok) return;
      } catch {
        // not listening yet
      }
      if (this.driverProcess?.exitCode !== null) throw new Error(`WebKitWebDriver ended: ${this.driverLog}`);
      if (Date.now() > deadline) throw new Error(`WebKitWebDriver did not start: ${this.driverLog}`);
      await sleep(50);
    }
  }

  /** Output of the driver and of the app since the last start (for failure messages). */
  log(): string {
    return this.driverLog;
  }

  /** Polls `check` until it holds. */
  async waitFor(check: () => Promise<boolean>, ms = 20_000, what = "condition"): Promise<void> {
    const deadline = Date.now() + ms;
    let last: unknown = null;
    for (;;) {
      try {
        if (await check()) return;
      } catch (e) {
        last = e;
      }
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}${last ? `: ${String(last)}` : ""}`);
      await sleep(100);
    }
  }

  /** The page's visible text. */
  async text(): Promise<string> {
    return (await this.driver.executeScript("return document.body.innerText")) as string;
  }

  /** Waits until the page shows `text` somewhere. */
  async waitForText(text: string, ms = 20_000): Promise<void> {
    await this.waitFor(async () => (await this.text()).includes(text), ms, `text "${text}"`);
  }

  /** Waits for an element by CSS selector and answers it. */
  async find(css: string, ms = 20_000): Promise<WebElement> {
    return this.driver.wait(until.elementLocated(By.css(css)), ms, `element ${css}`);
  }

  /** The first button (or link) whose visible text or accessible label is `label`. */
  async button(label: string, ms = 20_000): Promise<WebElement> {
    let found: WebElement | null = null;
    await this.waitFor(
      async () => {
        found = (await this.driver.executeScript(
          `const want = arguments[0];
           return [...document.querySelectorAll('button, a, summary')].find(b =>
             b.innerText.trim() === want || b.getAttribute('aria-label') === want) ?? null;`,
          label,
        )) as WebElement | null;
        return found !== null;
      },
      ms,
      `button "${label}"`,
    );
    return found!;
  }

  /** The main area's view: "signin", "workspace" or "wizard". */
  async view(): Promise<string | null> {
    return (await this.driver.executeScript("return document.querySelector('main')?.dataset.view ?? null")) as
      string | null;
  }

  /**
   * Signs in on the sign-in screen against `cloud` (the stand-in's first user
   * unless told) and waits for the view it leads to: the workspace, or the
   * wizard where a kept install run is taken up.
   */
  async signIn(
    cloud: StandInCloud,
    email = cloud.data.users[0].email,
    password = cloud.data.users[0].password,
    leadsTo: "workspace" | "wizard" = "workspace",
  ): Promise<void> {
    await this.find('form[data-screen="login"]');
    const details = await this.find("details.server-section");
    if ((await details.getAttribute("open")) === null)
      await (await this.find("details.server-section summary")).click();
    const server = await this.find('input[name="server"]');
    await server.clear();
    await server.sendKeys(cloud.url);
    await (await this.find('input[name="username"]')).sendKeys(email);
    await (await this.find('input[name="password"]')).sendKeys(password);
    await (await this.find('button[type="submit"]')).click();
    await this.waitFor(async () => (await this.view()) === leadsTo, 30_000, `the ${leadsTo} after signing in`);
  }

  /** Resizes the window and waits until the page's viewport has the width. */
  async setSize(width: number, height: number): Promise<void> {
    await this.driver.manage().window().setRect({ width, height });
    await this.waitFor(
      async () => (await this.driver.executeScript("return window.innerWidth")) === width,
      10_000,
      `window width ${width}`,
    );
  }

  /** Writes a PNG of the page to the screenshot folder; answers its path. */
  async screenshot(name: string): Promise<string> {
    // Fonts loaded and two frames painted, so the picture shows the page as it stands.
    await this.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done())));`);
    const file = join(shotsDir(), `${name.replace(/[^A-Za-z0-9_.-]/g, "_")}.png`);
    writeFileSync(file, Buffer.from(await this.driver.takeScreenshot(), "base64"));
    return file;
  }

  /**
   * Closes the app's window the way a user does (no kill) and waits until the
   * app and WebKit's processes have ended by themselves; answers whether they did.
   */
  async closeWindow(ms = 20_000): Promise<boolean> {
    await withTimeout(this.driver.close(), 20_000, "closing the window");
    return this.appEnded(ms);
  }

  /** Waits until nothing but the driver is left of the driver's process group; answers whether that happened. */
  private async appEnded(ms: number): Promise<boolean> {
    const driver = this.driverProcess;
    if (!driver?.pid) return true;
    const deadline = Date.now() + ms;
    while (groupMembers(driver.pid).some((pid) => pid !== driver.pid)) {
      if (Date.now() > deadline) return false;
      await sleep(50);
    }
    return true;
  }

  /** Ends the session (the app closes its window and exits). */
  private async end(): Promise<void> {
    const driver = this.driverProcess;
    if (this.driver) {
      try {
        await withTimeout(this.driver.quit(), 20_000, "ending the session");
      } catch {
        // the group is killed below
      }
    }
    if (driver) {
      // The app and WebKit's processes write the page's storage on their way
      // out: let them leave by themselves before the group is killed.
      await this.appEnded(15_000);
      killGroup(driver);
      if (!(await exited(driver, 10_000))) killGroup(driver, "SIGKILL");
    }
    this.driverProcess = null;
  }

  /** The page's web processes (the engine's, below the app). */
  webProcesses(): number[] {
    const driver = this.driverProcess;
    return driver?.pid ? descendantsNamed(driver.pid, "WebKitWebProces") : [];
  }

  /**
   * Ends the page's web processes as a crash does (SIGKILL), or with SIGSTOP holds them where they
   * are; answers the ones it signalled. The engine's WebDriver ends its session when the page's
   * process ends: the window and the back end go on, the driver does not.
   */
  endWebProcess(signal: "SIGKILL" | "SIGSTOP" = "SIGKILL"): number[] {
    const ended = this.webProcesses();
    for (const pid of ended) {
      try {
        process.kill(pid, signal);
      } catch {
        // gone meanwhile
      }
    }
    return ended;
  }

  /** Quits and starts the app again with the same HOME and XDG folders; `between` runs once it has ended. */
  async restart(between?: () => void | Promise<void>): Promise<void> {
    await this.end();
    await between?.();
    await this.open();
    if (this.options.size) await this.setSize(this.options.size.width, this.options.size.height);
  }

  /** Ends everything the launch started and removes its folders. */
  async close(): Promise<void> {
    await this.end();
    await this.endAdbServer();
    await this.secrets?.stop();
    await this.screen?.stop();
    // What left the driver's group on its own (such as an adb server the app's adb forked) ends too.
    for (const pid of processesOfHome(this.dirs.home)) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {
        // already gone
      }
    }
    rmSync(this.dirs.base, { recursive: true, force: true });
  }

  /**
   * Stops the adb server that a real adb of the app started on the launch's port; it runs in a
   * session of its own, outside the driver's group. Quiet when there is none or no adb on PATH.
   */
  private async endAdbServer(): Promise<void> {
    const env: NodeJS.ProcessEnv = { ...process.env, HOME: this.dirs.home, ANDROID_ADB_SERVER_PORT: this.adbPort };
    delete env.ADB_SERVER_SOCKET;
    try {
      await execFileP("adb", ["kill-server"], { env, timeout: 20_000 });
    } catch {
      // no server on the port, or no adb
    }
  }
}

export function launchApp(options: LaunchOptions = {}): Promise<App> {
  return App.launch(options);
}

export { By, Key, until } from "selenium-webdriver";
