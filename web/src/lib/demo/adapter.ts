// Simulated TVs for running the page in an ordinary browser: fixed answers
// after fixed delays, with a few scripted trouble cases.
import type { ReleaseRecord } from "../api/types";
import type { DeviceAdapter, ProgressCallback } from "../device/adapter";
import {
  PROVISION_STEPS,
  type ActionOutcome,
  type ConnectStage,
  type DeviceEntry,
  type InstalledApp,
  type StepResult,
  type SurveyRow,
} from "../device/types";

export const DEMO_TV_APP_HOME = "dev.korumex.iptv/.app.MainActivity";
export const DEMO_STOCK_LAUNCHER = "com.google.android.tvlauncher/.MainActivity";
export const DEMO_PAIRING_CODE = "907158";
const ONE_PIXEL_PNG = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=";

const STEP_COMMANDS: Record<string, string> = {
  props: "getprop",
  precheck: "dumpsys account",
  install: "install",
  device_owner: "dpm set-device-owner",
  grant: "pm grant",
  launch: "am start",
  verify: "cmd package resolve-activity",
};

const DEMO_PROPS = { model: "Android TV", manufacturer: "Generic", androidVersion: "11", sdk: 30 };

export const DEMO_SURVEY_ROWS: SurveyRow[] = [
  {
    ip: "192.168.1.21",
    mac: "a4:5e:60:12:34:56",
    brand: "Philips",
    model: "Philips 43PUT",
    android_version: "11",
    os: "android",
    status: "ready",
    device_owner: false,
  },
  {
    ip: "192.168.1.22",
    brand: "TCL",
    model: "TCL 43P",
    android_version: "11",
    os: "android",
    status: "ready",
    device_owner: false,
  },
  {
    ip: "192.168.1.33",
    brand: "Xiaomi",
    model: "Mi TV P1",
    android_version: "10",
    os: "android",
    status: "has_google_account",
    device_owner: false,
    notes: "google_account",
  },
  { ip: "192.168.1.34", os: "android", status: "needs_debug_auth" },
  { ip: "192.168.1.35", name: "Lobby TV", model: "BRAVIA 4K", os: "android", status: "dev_mode_off" },
  { ip: "192.168.1.36", os: "android", status: "needs_pairing_code" },
  {
    ip: "192.168.1.40",
    brand: "Philips",
    model: "Philips 50PUS",
    android_version: "11",
    os: "android",
    status: "installed",
    our_app_version: "1.4.0",
    device_owner: true,
  },
  {
    ip: "192.168.1.50",
    name: "Samsung 7 Series (43)",
    brand: "Samsung",
    os: "tizen",
    status: "unsupported",
    notes: "samsung_tizen",
  },
  { ip: "192.168.1.51", brand: "LG", os: "webos", status: "unsupported", notes: "lg_webos" },
];

interface TvRecord {
  installed: InstalledApp | null;
  home: string;
  recorded: string | null;
}

export type Sleep = (ms: number) => Promise<void>;

const realSleep: Sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function ok(serial: string): ActionOutcome {
  return { serial, status: "ok" };
}

function failed(serial: string, code: string, detail?: string): ActionOutcome {
  return detail === undefined ? { serial, status: "fail", code } : { serial, status: "fail", code, detail };
}

function ipOf(serial: string): string | null {
  const colon = serial.indexOf(":");
  return colon >= 0 ? serial.slice(0, colon) : null;
}

function validRemoteText(text: string): boolean {
  return text.length >= 1 && text.length <= 200 && /^[\x20-\x7e]*$/.test(text) && !/["'\\`]/.test(text);
}

export class DemoDeviceAdapter implements DeviceAdapter {
  private devices: DeviceEntry[] = [
    { serial: "USB-TV-0001", transport: "usb", state: "device", model: "Xiaomi TV Box S" },
    { serial: "192.168.1.21:5555", transport: "tcp", state: "device", model: "Philips 43PUT" },
  ];
  private readonly records = new Map<string, TvRecord>([
    [
      "USB-TV-0001",
      {
        installed: { versionName: "1.5.0", versionCode: 10500 },
        home: DEMO_TV_APP_HOME,
        recorded: DEMO_STOCK_LAUNCHER,
      },
    ],
    [
      "192.168.1.21:5555",
      { installed: { versionName: "1.3.0", versionCode: 10300 }, home: DEMO_STOCK_LAUNCHER, recorded: null },
    ],
  ]);
  private readonly askedOnce = new Set<string>();

  constructor(private readonly sleep: Sleep = realSleep) {}

  private record(serial: string): TvRecord {
    let r = this.records.get(serial);
    if (!r) {
      r = { installed: null, home: DEMO_STOCK_LAUNCHER, recorded: null };
      this.records.set(serial, r);
    }
    return r;
  }

  private modelOf(serial: string): string {
    return this.devices.find((d) => d.serial === serial)?.model ?? "Android TV";
  }

  async platformInfo() {
    return { platform: "browser", usb: true, adbReady: true };
  }

  async ensureAdb() {}

  async list() {
    await this.sleep(200);
    return this.devices.map((d) => ({ ...d }));
  }

  async connect(ip: string, port = 5555, onProgress?: ProgressCallback): Promise<DeviceEntry> {
    const target = `${ip}:${port}`;
    const report = (stage: ConnectStage) => onProgress?.({ target, stage, waitSecs: 60 });
    report("connecting");
    await this.sleep(300);
    if (ip.endsWith(".38") && !this.askedOnce.has(ip)) {
      this.askedOnce.add(ip);
      report("auth_pending");
      await this.sleep(600);
      throw "auth_pending";
    }
    const entry: DeviceEntry = { serial: target, transport: "tcp", state: "device", model: "Android TV" };
    if (!this.devices.some((d) => d.serial === target)) this.devices.push(entry);
    return { ...entry };
  }

  async pair(_ip: string, _port: number, code: string) {
    await this.sleep(400);
    if (code !== DEMO_PAIRING_CODE) throw "wrong_code";
    return { guid: "adb-MOCK0001-abc123" };
  }

  async findConnectPort(ip: string) {
    await this.sleep(600);
    return ip.endsWith(".36") ? null : 41234;
  }

  async wirelessConnect(ip: string, port: number, onProgress?: ProgressCallback): Promise<DeviceEntry> {
    const target = `${ip}:${port}`;
    onProgress?.({ target, stage: "tcpip", waitSecs: 60 });
    await this.sleep(400);
    onProgress?.({ target, stage: "port_wait", waitSecs: 60 });
    await this.sleep(200);
    return this.connect(ip, 5555, onProgress ? (p) => onProgress({ ...p, target }) : undefined);
  }

  async lanScan() {
    await this.sleep(800);
    return ["192.168.1.21", "192.168.1.33"];
  }

  async networkInfo() {
    return { ip: "192.168.1.23", interface: "wlan0", range: "192.168.1.1–254" };
  }

  async surveyScan() {
    await this.sleep(1200);
    return DEMO_SURVEY_ROWS.map((r) => ({ ...r }));
  }

  async props(serial: string) {
    return { serial, ...DEMO_PROPS };
  }

  async precheck(serial: string) {
    return {
      alreadyOwner: false,
      otherOwner: null,
      accounts: serial.endsWith("33:5555") ? 1 : 0,
      extraUsers: 0,
      appInstalledVersion: null,
    };
  }

  async fetchApk(release: ReleaseRecord) {
    await this.sleep(500);
    return `/fake/${release.version_code}.apk`;
  }

  // The demo keeps no run beyond the page.
  keptRun: DeviceAdapter["keptRun"] = () => Promise.resolve(null);
  takeRun: DeviceAdapter["takeRun"] = () => Promise.resolve(null);

  provisionBatch: DeviceAdapter["provisionBatch"] = async (jobs, _concurrency, onStep, onProgress) => {
    const runJob = async (serial: string) => {
      const steps: StepResult[] = [];
      for (const id of PROVISION_STEPS) {
        onProgress?.({ serial, step: id, command: STEP_COMMANDS[id] });
        await this.sleep(250);
        const result: StepResult =
          id === "device_owner" && serial.endsWith("33:5555")
            ? {
                id,
                status: "fail",
                code: "accounts_present",
                detail: "Not allowed to set the device owner because there are already some accounts on the device",
                duration_ms: 250,
              }
            : { id, status: "ok", duration_ms: 250 };
        steps.push(result);
        onStep({ serial, step: result });
      }
      return { serial, props: { serial, ...DEMO_PROPS }, steps, ok: steps.every((s) => s.status !== "fail") };
    };
    return Promise.all(jobs.map((j) => runJob(j.serial)));
  };

  async overview(serial: string) {
    await this.sleep(200);
    const model = this.modelOf(serial);
    const r = this.record(serial);
    return {
      serial,
      name: serial === "192.168.1.21:5555" ? "HiSmart TV" : model,
      model,
      androidVersion: "11",
      sdk: 30,
      ip: ipOf(serial),
      installed: r.installed ? { ...r.installed } : null,
      launcher: { current: r.home, isOurs: r.home === DEMO_TV_APP_HOME, recorded: r.recorded, deviceOwner: false },
    };
  }

  private async demoInstall(serial: string, versionCode: number, versionName: string | null): Promise<ActionOutcome> {
    await this.sleep(900);
    const r = this.record(serial);
    if (r.installed && r.installed.versionCode > versionCode) {
      return failed(serial, "version_downgrade", "Failure [INSTALL_FAILED_VERSION_DOWNGRADE]");
    }
    r.installed = { versionName, versionCode };
    return ok(serial);
  }

  private applyLauncher(serial: string, on: boolean): ActionOutcome {
    const r = this.record(serial);
    if (on) {
      if (!r.installed) return failed(serial, "not_installed");
      if (r.home !== DEMO_TV_APP_HOME) r.recorded = r.home;
      r.home = DEMO_TV_APP_HOME;
      return ok(serial);
    }
    r.home = r.recorded ?? DEMO_STOCK_LAUNCHER;
    r.recorded = null;
    return ok(serial);
  }

  async setLauncher(serial: string, on: boolean) {
    await this.sleep(400);
    return this.applyLauncher(serial, on);
  }

  installApp(serial: string, _apkPath: string, release: ReleaseRecord) {
    return this.demoInstall(serial, release.version_code, release.version_name);
  }

  async uninstallApp(serial: string) {
    await this.sleep(500);
    const r = this.record(serial);
    if (!r.installed) return failed(serial, "not_installed");
    r.installed = null;
    if (r.home === DEMO_TV_APP_HOME) r.home = r.recorded ?? DEMO_STOCK_LAUNCHER;
    r.recorded = null;
    return ok(serial);
  }

  async remoteKey(serial: string) {
    await this.sleep(50);
    return ok(serial);
  }

  async remoteText(serial: string, text: string) {
    await this.sleep(80);
    return validRemoteText(text) ? ok(serial) : failed(serial, "invalid_text");
  }

  async control(serial: string) {
    await this.sleep(300);
    return ok(serial);
  }

  async screenshot() {
    await this.sleep(500);
    return ONE_PIXEL_PNG;
  }

  async details(serial: string) {
    await this.sleep(200);
    return {
      name: serial === "192.168.1.21:5555" ? "HiSmart TV" : "Android TV",
      manufacturer: "Hisense",
      model: this.modelOf(serial),
      androidVersion: "11",
      sdk: 30,
      storageFreeBytes: 4294967296,
      storageTotalBytes: 10737418240,
      ip: ipOf(serial) ?? "192.168.1.7",
      mac: "a4:5e:60:12:34:56",
    };
  }

  batch: DeviceAdapter["batch"] = async (serials, action, _concurrency, onOutcome) => {
    const one = async (serial: string) => {
      let outcome: ActionOutcome;
      switch (action.type) {
        case "install":
          outcome = await this.demoInstall(serial, action.versionCode, null);
          break;
        case "uninstall":
          outcome = await this.uninstallApp(serial);
          break;
        case "launcher_on":
          outcome = await this.setLauncher(serial, true);
          break;
        case "launcher_off":
          outcome = await this.setLauncher(serial, false);
          break;
      }
      onOutcome(outcome);
      return outcome;
    };
    return Promise.all(serials.map(one));
  };
}
