import { describe, expect, it } from "vitest";
import type { ReleaseRecord } from "../api/types";
import type { DeviceOverview } from "../device/types";
import {
  BatchRun,
  addressLine,
  entryIdentity,
  foundTvsGuide,
  remoteTextValid,
  sizeText,
  versionLabel,
  versionRelation,
} from "./logic";

const release = (version_code: number, version_name: string | null = null): ReleaseRecord => ({
  version_code,
  version_name,
  channel: "stable",
  size_bytes: 1,
  sha256: "a".repeat(64),
  url: "https://x/a.apk",
});
const overview = (o: Partial<DeviceOverview> = {}): DeviceOverview => ({
  serial: "TV1",
  name: "Lobby TV",
  model: "M55",
  androidVersion: "11",
  sdk: 30,
  ip: "10.0.0.5",
  installed: null,
  launcher: { current: null, isOurs: false, recorded: null, deviceOwner: false },
  ...o,
});

describe("remote text rule", () => {
  it.each([
    ["Room 101!", true],
    ["~ok ()-_=+[]{};:,.<>/?", true],
    ["", false],
    ["it's", false],
    ['say "hi"', false],
    ["back\\slash", false],
    ["back`tick", false],
    ["café", false],
    ["tab\there", false],
    ["x".repeat(200), true],
    ["x".repeat(201), false],
  ])("%j -> %s", (text, ok) => expect(remoteTextValid(text)).toBe(ok));
});

describe("sizes, versions and the address line", () => {
  it.each([
    [4294967296, "4.0 GB"],
    [1073741824, "1.0 GB"],
    [536870912, "512 MB"],
    [0, "0 MB"],
  ])("%d bytes read %s", (b, text) => expect(sizeText(b)).toBe(text));

  it("labels a release by name or code with its code in brackets", () => {
    expect(versionLabel(release(10500, "1.5.0"))).toBe("1.5.0 (10500)");
    expect(versionLabel(release(10500))).toBe("10500 (10500)");
  });

  it.each([
    [null, release(10300), "not_installed"],
    [{ versionName: "1.5.0", versionCode: 10500 }, release(10300), "tv_newer"],
    [{ versionName: "1.3.0", versionCode: 10300 }, release(10300), "same"],
    [{ versionName: null, versionCode: 10200 }, release(10300), "update_available"],
    [{ versionName: null, versionCode: 10200 }, null, null],
  ])("installed %j against the release: %s", (installed, rel, want) =>
    expect(versionRelation(installed, rel)).toBe(want),
  );

  it("writes the serial alone for network serials, else serial and ip", () => {
    expect(addressLine(overview())).toBe("TV1 · 10.0.0.5 · Android 11");
    expect(addressLine(overview({ ip: null }))).toBe("TV1 · Android 11");
    expect(addressLine(overview({ serial: "10.0.0.5:5555" }))).toBe("10.0.0.5:5555 · Android 11");
  });
});

describe("history identity of an outcome", () => {
  const devices = [{ serial: "TV1", transport: "usb" as const, state: "device" as const, model: "M55" }];
  it.each([
    ["the overview's name and ip when it is that TV's", overview(), "TV1", { deviceName: "Lobby TV", ip: "10.0.0.5" }],
    ["the model when the overview is another TV's", overview({ serial: "TV2" }), "TV1", { deviceName: "M55", ip: "" }],
    [
      "the serial and its address part when only the serial is known",
      null,
      "192.168.1.21:5555",
      { deviceName: "192.168.1.21:5555", ip: "192.168.1.21" },
    ],
  ] as const)("%s", (_n, ov, serial, want) => {
    expect(entryIdentity({ serial, status: "ok" }, ov, devices)).toEqual({ serial, ...want });
  });
});

describe("several-TVs run", () => {
  it("takes each TV once, from events first, then the answer, and ignores strangers", () => {
    const run = new BatchRun(["A", "B", "C"]);
    expect(run.report({ serial: "B", status: "ok" })).toBe(true);
    expect(run.report({ serial: "B", status: "fail" })).toBe(false);
    expect(run.report({ serial: "Z", status: "ok" })).toBe(false);
    const rest = run.unreported([
      { serial: "A", status: "warn", code: "home_not_set" },
      { serial: "B", status: "fail" },
      { serial: "C", status: "ok" },
    ]);
    expect(rest.map((o) => `${o.serial}:${o.status}`)).toEqual(["A:warn", "C:ok"]);
  });

  it("a refused run fails every TV that has not reported", () => {
    const run = new BatchRun(["A", "B"]);
    run.report({ serial: "A", status: "ok" });
    expect(run.unreported(null)).toEqual([{ serial: "B", status: "fail", code: "unknown" }]);
    const busy = new BatchRun(["A", "B"]);
    expect(busy.unreported(null, "tv_busy").map((o) => o.code)).toEqual(["tv_busy", "tv_busy"]);
  });
});

describe("guide for found TVs", () => {
  const row = (status: string) => ({ ip: "1.1.1.1", os: "android", status }) as never;
  it.each([
    [["ready", "unsupported"], false, undefined],
    [["needs_debug_auth", "ready"], true, "allow"],
    [["needs_pairing_code", "needs_pairing_code"], true, "wireless"],
    [["needs_pairing_code", "dev_mode_off"], true, undefined],
  ])("%j", (statuses, show, place) => expect(foundTvsGuide(statuses.map(row))).toEqual({ show, place }));
});
