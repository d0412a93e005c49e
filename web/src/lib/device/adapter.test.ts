import { describe, expect, it } from "vitest";
import type { ReleaseRecord } from "../api/types";
import type { ShellBridge } from "../bridge";
import { DemoDeviceAdapter } from "../demo/adapter";
import {
  BusyTracker,
  bridgeDeviceAdapter,
  deferredAdapter,
  installerVersionText,
  normalizePairingError,
  trackedAdapter,
} from "./adapter";
import { createDeviceLayer } from "./index";
import type { ConnectProgress } from "./types";

/** A shell bridge double: records the order of listens, calls and unlistens. */
class FakeBridge implements ShellBridge {
  log: string[] = [];
  handlers = new Map<string, Set<(p: unknown) => void>>();
  answers = new Map<string, (args: Record<string, unknown>) => unknown>();
  listenFails = new Set<string>();

  emit(event: string, payload: unknown) {
    for (const h of this.handlers.get(event) ?? []) h(payload);
  }

  async invoke(name: string, args: Record<string, unknown> = {}) {
    this.log.push(`invoke ${name} ${JSON.stringify(args)}`);
    const answer = this.answers.get(name);
    return answer ? answer(args) : null;
  }

  async listen(event: string, handler: (p: unknown) => void) {
    await Promise.resolve();
    if (this.listenFails.has(event)) throw "listen refused";
    const set = this.handlers.get(event) ?? new Set();
    set.add(handler);
    this.handlers.set(event, set);
    this.log.push(`listen ${event}`);
    return async () => {
      set.delete(handler);
      this.log.push(`unlisten ${event}`);
    };
  }

  listeners() {
    return [...this.handlers.values()].reduce((n, s) => n + s.size, 0);
  }
}

const release = (over: Partial<ReleaseRecord> = {}): ReleaseRecord => ({
  version_name: "1.5.0",
  version_code: 10500,
  channel: "stable",
  size_bytes: 123,
  sha256: "ab".repeat(32),
  url: "https://cdn.test/a.apk",
  ...over,
});

describe("device adapter over the bridge", () => {
  it.each<[string, (a: ReturnType<typeof bridgeDeviceAdapter>) => Promise<unknown>, string]>([
    ["surveyScan with an empty list sends null", (a) => a.surveyScan([]), 'invoke survey_scan {"ranges":null}'],
    ["surveyScan without ranges sends null", (a) => a.surveyScan(), 'invoke survey_scan {"ranges":null}'],
    [
      "surveyScan with ranges sends them",
      (a) => a.surveyScan(["10.0.0.0/24"]),
      'invoke survey_scan {"ranges":["10.0.0.0/24"]}',
    ],
    [
      "fetchApk without version name",
      (a) => a.fetchApk(release({ version_name: null })),
      `invoke apk_fetch {"url":"https://cdn.test/a.apk","sha256":"${"ab".repeat(32)}","size":123,"version":"10500"}`,
    ],
    [
      "fetchApk with version name",
      (a) => a.fetchApk(release()),
      `invoke apk_fetch {"url":"https://cdn.test/a.apk","sha256":"${"ab".repeat(32)}","size":123,"version":"1.5.0"}`,
    ],
    [
      "installApp",
      (a) => a.installApp("s1", "/apk/x.apk", release()),
      `invoke app_install {"serial":"s1","apkPath":"/apk/x.apk","sha256":"${"ab".repeat(32)}","versionCode":10500}`,
    ],
    [
      "connect defaults",
      (a) => a.connect("10.0.0.5"),
      'invoke device_connect {"ip":"10.0.0.5","port":5555,"waitSecs":null}',
    ],
    [
      "pair",
      (a) => a.pair("10.0.0.5", 37145, "123456"),
      'invoke device_pair {"ip":"10.0.0.5","port":37145,"code":"123456"}',
    ],
    [
      "findConnectPort",
      (a) => a.findConnectPort("10.0.0.5", null),
      'invoke device_find_connect_port {"ip":"10.0.0.5","guid":null}',
    ],
    ["setLauncher", (a) => a.setLauncher("s", false), 'invoke launcher_set {"serial":"s","on":false}'],
    ["remoteKey", (a) => a.remoteKey("s", "volume_up"), 'invoke remote_key {"serial":"s","key":"volume_up"}'],
    ["control", (a) => a.control("s", "clear_cache"), 'invoke device_control {"serial":"s","action":"clear_cache"}'],
    ["list", (a) => a.list(), "invoke device_list {}"],
  ])("%s", async (_n, op, line) => {
    const bridge = new FakeBridge();
    await op(bridgeDeviceAdapter(bridge));
    expect(bridge.log).toEqual([line]);
  });

  it("subscribes before connecting, passes only this target's progress, and unsubscribes", async () => {
    const bridge = new FakeBridge();
    const seen: ConnectProgress[] = [];
    bridge.answers.set("device_wireless_connect", () => {
      bridge.emit("device://connect-progress", { target: "10.0.0.5:41234", stage: "tcpip", waitSecs: 60 });
      bridge.emit("device://connect-progress", { target: "10.0.0.5:5555", stage: "connecting", waitSecs: 60 });
      bridge.emit("device://connect-progress", { target: "10.0.0.5:41234", stage: "connecting", waitSecs: 60 });
      return { serial: "10.0.0.5:5555", transport: "tcp", state: "device" };
    });
    const entry = await bridgeDeviceAdapter(bridge).wirelessConnect("10.0.0.5", 41234, (p) => seen.push(p));
    expect(entry.serial).toBe("10.0.0.5:5555");
    expect(seen.map((p) => p.stage)).toEqual(["tcpip", "connecting"]);
    expect(bridge.log).toEqual([
      "listen device://connect-progress",
      'invoke device_wireless_connect {"ip":"10.0.0.5","port":41234,"waitSecs":null}',
      "unlisten device://connect-progress",
    ]);
    expect(bridge.listeners()).toBe(0);
  });

  it("leaves no listener after a failed provisionBatch and passes the failure on unchanged", async () => {
    const bridge = new FakeBridge();
    const steps: unknown[] = [];
    const progress: unknown[] = [];
    bridge.answers.set("provision_batch", () => {
      bridge.emit("provision://step", { serial: "a", step: { id: "props" } });
      bridge.emit("provision://progress", { serial: "a", step: "props", command: "getprop" });
      throw "apk outside the verified cache";
    });
    const call = bridgeDeviceAdapter(bridge).provisionBatch(
      [],
      4,
      (e) => steps.push(e),
      (e) => progress.push(e),
    );
    await expect(call).rejects.toBe("apk outside the verified cache");
    expect(steps).toHaveLength(1);
    expect(progress).toHaveLength(1);
    expect(bridge.log.slice(0, 3)).toEqual([
      "listen provision://step",
      "listen provision://progress",
      'invoke provision_batch {"jobs":[],"concurrency":4,"page":null}',
    ]);
    expect(bridge.listeners()).toBe(0);
  });

  it("taking the kept run up, hands on what came before the listening and then the events", async () => {
    const bridge = new FakeBridge();
    const run = (over: object) => ({
      running: true,
      serials: ["a"],
      steps: [],
      live: [],
      outcomes: null,
      page: {},
      ...over,
    });
    const early = { serial: "a", step: { id: "install" } };
    const late = { serial: "a", step: { id: "grant" } };
    bridge.answers.set("provision_run", (args) =>
      args.wait
        ? (bridge.emit("provision://step", late), run({ running: false, steps: [early, late], outcomes: [] }))
        : run({ steps: [early], live: [{ serial: "a", step: "grant", command: "pm grant" }] }),
    );
    const steps: unknown[] = [];
    const live: unknown[] = [];
    const taken = await bridgeDeviceAdapter(bridge).takeRun(
      (e) => steps.push(e),
      (e) => live.push(e),
    );
    expect(bridge.log).toEqual([
      "listen provision://step",
      "listen provision://progress",
      'invoke provision_run {"wait":false}',
      'invoke provision_run {"wait":true}',
      "unlisten provision://progress",
      "unlisten provision://step",
    ]);
    expect(steps).toEqual([early, late]);
    expect(live).toEqual([{ serial: "a", step: "grant", command: "pm grant" }]);
    expect(taken?.outcomes).toEqual([]);
  });

  it("fails before the call when a subscription fails, undoing the ones made", async () => {
    const bridge = new FakeBridge();
    bridge.listenFails.add("provision://progress");
    const call = bridgeDeviceAdapter(bridge).provisionBatch(
      [],
      1,
      () => {},
      () => {},
    );
    await expect(call).rejects.toBe("listen refused");
    expect(bridge.log).toEqual(["listen provision://step", "unlisten provision://step"]);
  });

  it("hands each workspace outcome to the callback", async () => {
    const bridge = new FakeBridge();
    const outcomes: unknown[] = [];
    bridge.answers.set("workspace_batch", () => {
      bridge.emit("workspace://action", { outcome: { serial: "a", status: "ok" } });
      return [{ serial: "a", status: "ok" }];
    });
    await bridgeDeviceAdapter(bridge).batch(["a"], { type: "uninstall" }, 2, (o) => outcomes.push(o));
    expect(outcomes).toEqual([{ serial: "a", status: "ok" }]);
    expect(bridge.log[1]).toBe(
      'invoke workspace_batch {"serials":["a"],"action":{"type":"uninstall"},"concurrency":2}',
    );
    expect(bridge.listeners()).toBe(0);
  });
});

describe("busy tracker", () => {
  it("stays running until every overlapping tracked call has settled, failures included", async () => {
    const tracker = new BusyTracker();
    let notes = 0;
    tracker.subscribe(() => notes++);
    let endA!: () => void;
    let failB!: (e: unknown) => void;
    const a = tracker.track(() => new Promise<void>((r) => (endA = r)));
    const b = tracker.track(() => new Promise<void>((_, j) => (failB = j)));
    expect(tracker.running()).toBe(true);
    endA();
    await a;
    expect(tracker.running()).toBe(true);
    failB("boom");
    await expect(b).rejects.toBe("boom");
    expect(tracker.running()).toBe(false);
    expect(notes).toBe(4);
  });

  it("tracks exactly the long operations of the wrapped adapter", async () => {
    const tracker = new BusyTracker();
    const seen: string[] = [];
    const demo = new DemoDeviceAdapter(async () => {
      seen.push(tracker.running() ? "busy" : "idle");
    });
    const adapter = trackedAdapter(demo, tracker);
    await adapter.setLauncher("USB-TV-0001", true);
    await adapter.uninstallApp("USB-TV-0001");
    await adapter.list();
    await adapter.remoteKey("USB-TV-0001", "ok");
    expect(seen).toEqual(["busy", "busy", "idle", "idle"]);
    expect(tracker.running()).toBe(false);
  });

  it("fetches a deferred adapter once at its first call, and again after a failed fetch", async () => {
    let loads = 0;
    const adapter = deferredAdapter(async () => {
      loads += 1;
      if (loads === 1) throw new Error("chunk missing");
      return new DemoDeviceAdapter(async () => {});
    });
    expect(loads).toBe(0);
    await expect(adapter.list()).rejects.toThrow("chunk missing");
    const [info, devices] = await Promise.all([adapter.platformInfo(), adapter.list()]);
    expect(info.platform).toBe("browser");
    expect(devices.map((d) => d.serial)).toContain("USB-TV-0001");
    await expect(adapter.pair("192.168.1.20", 37000, "000000")).rejects.toBe("wrong_code");
    expect(loads).toBe(2);
  });
});

describe("shared operations", () => {
  it.each<[unknown, string]>([
    ["invalid_code", "wrong_code"],
    ["auth_pending", "auth_pending"],
    ["connect_refused", "connect_refused"],
    ["adb_too_old", "adb_too_old"],
    ["generic", "generic"],
    ["timeout", "generic"],
    ["adb_missing", "generic"],
    ["failed", "generic"],
    ["adb not ready", "generic"],
    [new Error("tls"), "tls"],
    [{ code: "wrong_code" }, "generic"],
    [undefined, "generic"],
  ])("normalises %j to %s", (failure, code) => {
    expect(normalizePairingError(failure)).toBe(code);
  });

  it("gives the installer version text", async () => {
    const bridge = new FakeBridge();
    bridge.answers.set("app_version", () => ({ versionName: "0.1.6", versionCode: 1006 }));
    expect(await installerVersionText(bridge)).toBe("0.1.6");
    bridge.answers.set("app_version", () => {
      throw "boom";
    });
    expect(await installerVersionText(bridge)).toBe("unknown");
    expect(await installerVersionText(null)).toBe("web");
  });

  it("chooses the adapter by the presence of the bridge object", async () => {
    const bridge = new FakeBridge();
    bridge.answers.set("platform_info", () => ({ platform: "windows", usb: true, adbReady: false }));
    expect((await createDeviceLayer({ __QELVO__: bridge }).adapter.platformInfo()).platform).toBe("windows");
    expect((await createDeviceLayer({}).adapter.platformInfo()).platform).toBe("browser");
    expect(createDeviceLayer({}).bridge).toBeNull();
  });
});
