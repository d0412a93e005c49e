import { describe, expect, it } from "vitest";
import type { ReleaseRecord } from "../api/types";
import type { ConnectProgress, ProvisionStepEvent } from "../device/types";
import { DEMO_STOCK_LAUNCHER, DEMO_SURVEY_ROWS, DEMO_TV_APP_HOME, DemoDeviceAdapter } from "./adapter";

function demo() {
  const delays: number[] = [];
  const adapter = new DemoDeviceAdapter(async (ms) => {
    delays.push(ms);
  });
  return { adapter, delays };
}

const release = (code: number, name: string | null = "1.3.0"): ReleaseRecord => ({
  version_name: name,
  version_code: code,
  channel: "stable",
  size_bytes: 1,
  sha256: "a",
  url: "u",
});

describe("demo adapter", () => {
  it("asks for approval once on 192.168.1.38, then connects and lists the TV", async () => {
    const { adapter, delays } = demo();
    const stages: string[] = [];
    const progress = (p: ConnectProgress) => stages.push(`${p.target} ${p.stage} ${p.waitSecs}`);
    await expect(adapter.connect("192.168.1.38", undefined, progress)).rejects.toBe("auth_pending");
    expect(stages).toEqual(["192.168.1.38:5555 connecting 60", "192.168.1.38:5555 auth_pending 60"]);
    expect(delays).toEqual([300, 600]);
    expect(await adapter.connect("192.168.1.38")).toEqual({
      serial: "192.168.1.38:5555",
      transport: "tcp",
      state: "device",
      model: "Android TV",
    });
    await adapter.connect("192.168.1.38");
    expect((await adapter.list()).map((d) => d.serial)).toEqual([
      "USB-TV-0001",
      "192.168.1.21:5555",
      "192.168.1.38:5555",
    ]);
  });

  it.each<[string, string, unknown]>([
    ["907158", "192.168.1.36", null],
    ["907158", "192.168.1.7", 41234],
  ])("pairing with %s, then the connect port of %s is %j", async (code, ip, port) => {
    const { adapter } = demo();
    expect(await adapter.pair(ip, 37145, code)).toEqual({ guid: "adb-MOCK0001-abc123" });
    expect(await adapter.findConnectPort(ip)).toBe(port);
  });

  it("refuses any other pairing code with wrong_code", async () => {
    await expect(demo().adapter.pair("192.168.1.7", 37145, "123456")).rejects.toBe("wrong_code");
  });

  it("reports tcpip, port_wait and connecting with the caller's target on a wireless connect", async () => {
    const { adapter } = demo();
    const seen: ConnectProgress[] = [];
    const entry = await adapter.wirelessConnect("192.168.1.7", 41234, (p) => seen.push(p));
    expect(seen.map((p) => [p.target, p.stage])).toEqual([
      ["192.168.1.7:41234", "tcpip"],
      ["192.168.1.7:41234", "port_wait"],
      ["192.168.1.7:41234", "connecting"],
    ]);
    expect(entry.serial).toBe("192.168.1.7:5555");
  });

  it("fails device_owner on 192.168.1.33:5555 with accounts_present and still reports all seven steps", async () => {
    const { adapter } = demo();
    const events: ProvisionStepEvent[] = [];
    const progress: string[] = [];
    const job = (serial: string) => ({
      serial,
      roomId: "r",
      roomNumber: "1",
      apkPath: "/a",
      activationCode: null,
      installId: null,
      apkVersionCode: null,
    });
    const outcomes = await adapter.provisionBatch(
      [job("192.168.1.33:5555"), job("USB-TV-0001")],
      4,
      (e) => events.push(e),
      (p) => progress.push(`${p.step}:${p.command}`),
    );
    expect(outcomes.map((o) => o.serial)).toEqual(["192.168.1.33:5555", "USB-TV-0001"]);
    const [bad, good] = outcomes;
    expect(bad.ok).toBe(false);
    expect(bad.steps.map((s) => `${s.id}:${s.status}`)).toEqual([
      "props:ok",
      "precheck:ok",
      "install:ok",
      "device_owner:fail",
      "grant:ok",
      "launch:ok",
      "verify:ok",
    ]);
    expect(bad.steps[3]).toMatchObject({ code: "accounts_present", duration_ms: 250 });
    expect(good.ok).toBe(true);
    expect(events).toHaveLength(14);
    expect(progress.slice(0, 2)).toEqual(["props:getprop", "props:getprop"]);
  });

  it.each<[string, number, object]>([
    [
      "USB-TV-0001",
      10300,
      { status: "fail", code: "version_downgrade", detail: "Failure [INSTALL_FAILED_VERSION_DOWNGRADE]" },
    ],
    ["192.168.1.21:5555", 10300, { status: "ok" }],
    ["10.9.9.9:5555", 1, { status: "ok" }],
  ])("installing %s with version code %i", async (serial, code, outcome) => {
    const { adapter, delays } = demo();
    expect(await adapter.installApp(serial, "/a", release(code))).toEqual({ serial, ...outcome });
    expect(delays).toEqual([900]);
  });

  it("switches the launcher on and off, and uninstalling puts the stock launcher back", async () => {
    const { adapter } = demo();
    const tv = "192.168.1.21:5555";
    expect(await adapter.setLauncher(tv, true)).toEqual({ serial: tv, status: "ok" });
    expect((await adapter.overview(tv)).launcher).toEqual({
      current: DEMO_TV_APP_HOME,
      isOurs: true,
      recorded: DEMO_STOCK_LAUNCHER,
      deviceOwner: false,
    });
    await adapter.setLauncher(tv, false);
    expect((await adapter.overview(tv)).launcher).toMatchObject({ current: DEMO_STOCK_LAUNCHER, recorded: null });

    expect(await adapter.uninstallApp("USB-TV-0001")).toEqual({ serial: "USB-TV-0001", status: "ok" });
    const o = await adapter.overview("USB-TV-0001");
    expect(o).toMatchObject({
      installed: null,
      ip: null,
      name: "Xiaomi TV Box S",
      launcher: { current: DEMO_STOCK_LAUNCHER, recorded: null },
    });
    expect(await adapter.uninstallApp("USB-TV-0001")).toEqual({
      serial: "USB-TV-0001",
      status: "fail",
      code: "not_installed",
    });
    expect(await adapter.setLauncher("new:5555", true)).toEqual({
      serial: "new:5555",
      status: "fail",
      code: "not_installed",
    });
  });

  it("runs a batch over every serial and answers in serial order", async () => {
    const { adapter } = demo();
    const seen: string[] = [];
    const out = await adapter.batch(
      ["USB-TV-0001", "192.168.1.21:5555"],
      { type: "install", apkPath: "/a", sha256: "s", versionCode: 10400 },
      1,
      (o) => seen.push(o.serial),
    );
    expect(out.map((o) => [o.serial, o.status, o.code])).toEqual([
      ["USB-TV-0001", "fail", "version_downgrade"],
      ["192.168.1.21:5555", "ok", undefined],
    ]);
    expect(seen.sort()).toEqual(["192.168.1.21:5555", "USB-TV-0001"]);
    expect((await adapter.overview("192.168.1.21:5555")).installed).toEqual({ versionName: null, versionCode: 10400 });
  });

  it.each<[string, string]>([
    ["hello world", "ok"],
    ["", "fail"],
    ['say "hi"', "fail"],
    ["it's", "fail"],
    ["back\\slash", "fail"],
    ["tick`", "fail"],
    ["caf\u00e9", "fail"],
    ["x".repeat(200), "ok"],
    ["x".repeat(201), "fail"],
  ])("remote text %j gives %s", async (text, status) => {
    expect((await demo().adapter.remoteText("s", text)).status).toBe(status);
  });

  it("answers the fixed records", async () => {
    const { adapter } = demo();
    expect(await adapter.surveyScan()).toEqual(DEMO_SURVEY_ROWS);
    expect(DEMO_SURVEY_ROWS[3]).toEqual({ ip: "192.168.1.34", os: "android", status: "needs_debug_auth" });
    expect(await adapter.networkInfo()).toEqual({
      ip: "192.168.1.23",
      interface: "wlan0",
      range: "192.168.1.1\u2013254",
    });
    expect((await adapter.precheck("192.168.1.33:5555")).accounts).toBe(1);
    expect(await adapter.fetchApk(release(10500))).toBe("/fake/10500.apk");
    expect(await adapter.details("USB-TV-0001")).toMatchObject({
      name: "Android TV",
      ip: "192.168.1.7",
      model: "Xiaomi TV Box S",
    });
    expect((await adapter.details("192.168.1.21:5555")).name).toBe("HiSmart TV");
  });
});
