import { describe, expect, it } from "vitest";
import type { RoomRecord } from "../api/types";
import type { StepResult } from "../device/types";
import { en } from "../i18n";
import { freshRun, initialWizardState, type DeviceRun, type WizardState } from "../wizard/state";
import { batchFailure, fetchFailure } from "./failures";
import { appSizeText, clampConcurrency, elapsedSeconds, releaseSizeText } from "./format";
import { runHintCode, stepHintCode } from "./hints";
import {
  byDeviceFrom,
  installCsv,
  installFileName,
  installReportRows,
  sortByRoom,
  type InstallReportRow,
} from "./report";
import { retryableSerials, tvsWithoutRoom } from "./run";
import { stepSummary } from "./summary";

const st = (id: string, status: StepResult["status"], more: Partial<StepResult> = {}): StepResult => ({
  id,
  status,
  duration_ms: 10,
  ...more,
});

describe("number texts", () => {
  it.each([
    [52_428_800, "52.4 MB"],
    [999_999, "1.0 MB"],
    [0, "0.0 MB"],
  ])("release size %d reads %s", (bytes, text) => expect(releaseSizeText(bytes)).toBe(text));

  it.each([
    [4_500_000, "4.5 MB"],
    [9_990_000, "10.0 MB"],
    [10_000_000, "10 MB"],
    [25_600_000, "26 MB"],
  ])("app size %d reads %s", (bytes, text) => expect(appSizeText(bytes)).toBe(text));

  it.each<[string | number, number]>([
    ["12", 8],
    ["", 1],
    ["abc", 1],
    ["0", 1],
    ["-3", 1],
    ["3.7", 3],
    ["5", 5],
    [8, 8],
  ])("concurrency entry %j holds %d", (entry, n) => expect(clampConcurrency(entry)).toBe(n));

  it("counts whole seconds, never below zero", () => {
    expect(elapsedSeconds(1000, 3999)).toBe(2);
    expect(elapsedSeconds(5000, 4000)).toBe(0);
  });
});

describe("hint codes", () => {
  it.each<[StepResult, string | null]>([
    [st("install", "ok"), null],
    [st("grant", "skipped"), null],
    [st("grant", "warn", { code: "grant_failed" }), "grant_failed"],
    [st("install", "fail"), "unknown"],
    [st("install", "fail", { code: "no_such_code" }), "unknown"],
    [st("launch", "fail", { code: "timeout" }), "timeout"],
  ])("%j gives %s", (step, code) => expect(stepHintCode(step)).toBe(code));

  it("takes the first failure in arrival order, else the first warning", () => {
    const register = st("register", "fail", { code: "register_failed" });
    expect(runHintCode([register, st("install", "fail", { code: "install_failed" })])).toBe("register_failed");
    expect(
      runHintCode([st("grant", "warn", { code: "grant_failed" }), st("verify", "fail", { code: "offline" })]),
    ).toBe("offline");
    expect(
      runHintCode([st("grant", "warn", { code: "grant_failed" }), st("verify", "warn", { code: "home_not_set" })]),
    ).toBe("grant_failed");
    expect(runHintCode([st("props", "ok")])).toBeNull();
  });
});

describe("step summary", () => {
  const ok7 = ["props", "precheck", "install", "device_owner", "grant", "launch"].map((id) => st(id, "ok"));

  it("starts with download and leaves precheck out", () => {
    const s = stepSummary([...ok7, st("verify", "ok"), st("register", "ok")]);
    expect(s[0]).toEqual({ step: "download", result: "ok" });
    expect(s.map((x) => x.step)).toEqual([
      "download",
      "connect",
      "install",
      "device_owner",
      "permissions",
      "set_home",
      "pair",
    ]);
    expect(s.every((x) => x.result === "ok")).toBe(true);
  });

  it("marks a group failed for a warning and names its code", () => {
    const s = stepSummary([...ok7, st("verify", "warn", { code: "home_not_set" }), st("register", "ok")]);
    expect(s.find((x) => x.step === "set_home")).toEqual({
      step: "set_home",
      result: "failed",
      detail: "home_not_set",
      duration_ms: 20,
    });
  });

  it("reports a failed props step with the later steps skipped", () => {
    const steps = [
      st("props", "fail", { code: "offline", detail: "device offline" }),
      ...["precheck", "install", "device_owner", "grant", "launch", "verify"].map((id) =>
        st(id, "skipped", { duration_ms: 0 }),
      ),
      st("register", "ok"),
    ];
    expect(stepSummary(steps)).toEqual([
      { step: "download", result: "ok" },
      { step: "connect", result: "failed", detail: "offline", duration_ms: 10 },
      { step: "install", result: "skipped", duration_ms: 0 },
      { step: "device_owner", result: "skipped", duration_ms: 0 },
      { step: "permissions", result: "skipped", duration_ms: 0 },
      { step: "set_home", result: "skipped", duration_ms: 0 },
      { step: "pair", result: "ok", duration_ms: 10 },
    ]);
  });

  it("caps durations, cuts details, joins codes and uses details only without a code", () => {
    const capped = stepSummary([
      st("launch", "ok", { duration_ms: 3_000_000 }),
      st("verify", "ok", { duration_ms: 700_000 }),
    ]);
    expect(capped[1]).toMatchObject({ step: "set_home", duration_ms: 3_600_000 });
    const long = stepSummary([st("install", "fail", { detail: "x".repeat(600) })]);
    expect(long[1].detail).toHaveLength(500);
    const two = stepSummary([
      st("launch", "fail", { code: "launch_failed" }),
      st("verify", "warn", { code: "home_not_set" }),
    ]);
    expect(two[1].detail).toBe("launch_failed; home_not_set");
    const okDetail = stepSummary([st("install", "ok", { detail: "Success" })]);
    expect(okDetail[1]).not.toHaveProperty("detail");
  });
});

describe("back-end failure texts", () => {
  it.each([
    ["checksum mismatch", { kind: "checksum" }],
    ["download failed: HTTP status client error (404 Not Found)", { kind: "http", status: "404 Not Found" }],
    ["download failed: error sending request: Could not resolve host", { kind: "network" }],
    ["only https URLs are allowed", { kind: "insecure" }],
    ["size mismatch: expected 10, got 9", { kind: "size" }],
    ["io: No space left on device (os error 28)", { kind: "disk" }],
    ["invalid sha256", { kind: "bad_release" }],
    ["something else", { kind: "other" }],
  ])("apk_fetch %s", (text, kind) => expect(fetchFailure(text)).toEqual(kind));

  it.each([
    ["apk missing", "apk_missing"],
    ["apk outside the verified cache", "apk_missing"],
    ["adb not ready", "adb_not_ready"],
    ["tv busy: TV1, TV2", "tv_busy"],
    ["state poisoned", "batch_failed"],
    [new Error("invalid args `jobs`"), "batch_failed"],
  ])("provision_batch %s", (failure, code) => expect(batchFailure(failure)).toBe(code));
});

const room = (id: string, number: string, installable = true): RoomRecord => ({ id, number, installable, devices: [] });

describe("rooms before a run", () => {
  it("names connected TVs without an installable room", () => {
    const s: WizardState = {
      ...initialWizardState(),
      devices: [
        { serial: "a", transport: "tcp", state: "device" },
        { serial: "b", transport: "tcp", state: "device" },
        { serial: "c", transport: "tcp", state: "device" },
        { serial: "d", transport: "tcp", state: "offline" },
      ],
      rooms: [room("r1", "101"), room("r2", "102", false)],
      assignments: { a: "r1", b: "r2", c: "gone" },
    };
    expect(tvsWithoutRoom(s)).toEqual(["b", "c"]);
  });

  it("retries only the TVs that ended without an outcome", () => {
    const runs: Record<string, DeviceRun> = {
      a: { ...freshRun(), done: true, ok: true },
      b: { ...freshRun(), done: true, failure: "no_outcome" },
      c: { ...freshRun(), done: true },
    };
    expect(retryableSerials(runs)).toEqual(["b"]);
  });
});

describe("install report", () => {
  const row = (room: string, serial: string): InstallReportRow => ({
    room,
    serial,
    model: "",
    androidVersion: "",
    appVersion: "",
    result: "ok",
    deviceId: "",
    steps: {},
    appsQueued: "",
    hint: "",
  });

  it("sorts rooms as numbers, without a room first, ties in order", () => {
    const sorted = sortByRoom([
      row("101", "a"),
      row("10", "b"),
      row("", "c"),
      row("2", "d"),
      row("10", "e"),
      row("1010", "f"),
    ]);
    expect(sorted.map((r) => r.serial)).toEqual(["c", "d", "b", "e", "a", "f"]);
  });

  function reportState(queue: WizardState["appsQueue"]): WizardState {
    const props = { serial: "SN", model: "43P", manufacturer: "TCL", androidVersion: "11", sdk: 30 };
    return {
      ...initialWizardState(),
      rooms: [],
      apps: [{ package: "com.menu", name: "Hotel menu" }],
      appsQueue: queue,
      runs: {
        good: {
          ...freshRun(),
          done: true,
          ok: true,
          deviceId: "d1",
          props,
          roomNumber: "101",
          appVersion: "1.5.0",
          steps: [st("register", "ok"), st("props", "ok")],
        },
        warn: {
          ...freshRun(),
          done: true,
          ok: true,
          deviceId: "d2",
          roomNumber: "102",
          appVersion: "1.5.0",
          steps: [st("register", "ok"), st("grant", "warn", { code: "grant_failed" })],
        },
        bad: {
          ...freshRun(),
          done: true,
          roomNumber: "103",
          appVersion: "1.5.0",
          steps: [
            st("register", "fail", { code: "register_failed" }),
            st("install", "fail", { code: "install_failed" }),
          ],
        },
        lost: {
          ...freshRun(),
          done: true,
          deviceId: "d4",
          roomNumber: "",
          failure: "no_outcome",
          steps: [st("register", "ok")],
        },
      },
    };
  }

  it("fills the columns from the runs as they started, with queued apps by name", () => {
    const rows = installReportRows(
      reportState({ status: "done", error: null, byDevice: { d1: ["com.menu", "com.other"] } }),
      en,
    );
    expect(rows.map((r) => r.serial)).toEqual(["lost", "good", "warn", "bad"]);
    const [lost, good, warn, bad] = rows;
    expect(good).toMatchObject({
      room: "101",
      model: "43P",
      androidVersion: "11",
      appVersion: "1.5.0",
      result: "ok",
      deviceId: "d1",
      appsQueued: "Hotel menu; com.other",
      hint: "",
    });
    expect(good.steps).toEqual({ register: "ok", props: "ok" });
    expect(warn).toMatchObject({ result: "ok", appsQueued: "", hint: en.hints.grant_failed });
    expect(bad).toMatchObject({ result: "failed", appsQueued: "", hint: en.hints.register_failed });
    expect(lost).toMatchObject({ result: "failed", hint: en.hints.unknown, deviceId: "d4" });
  });

  it("writes seventeen columns, empty for skipped apps and missing steps, Queueing failed for ok TVs", () => {
    const failed = installReportRows(reportState({ status: "failed", error: "failed", byDevice: {} }), en);
    const lines = installCsv(failed)
      .replace(/^\uFEFF/, "")
      .split("\r\n");
    expect(lines[0]).toBe(
      "room,serial,model,android_version,app_version,result,device_id,props,precheck,install,device_owner,grant,launch,verify,register,apps_queued,hint",
    );
    expect(lines[2]).toBe("101,good,43P,11,1.5.0,ok,d1,ok,,,,,,,ok,Queueing failed,");
    expect(lines[4].split(",").slice(0, 16)).toEqual([
      "103",
      "bad",
      "",
      "",
      "1.5.0",
      "failed",
      "",
      "",
      "",
      "fail",
      "",
      "",
      "",
      "",
      "fail",
      "",
    ]);
    expect(lines).toHaveLength(6);
    const skipped = installReportRows(reportState({ status: "idle", error: null, byDevice: {} }), en);
    expect(skipped.every((r) => r.appsQueued === "")).toBe(true);
  });

  it("names the file after the property and the UTC date", () => {
    expect(installFileName("Grand Hotel Bali", new Date("2026-12-21T23:30:00-02:00"))).toBe(
      "qelvo-install-grand-hotel-bali-2026-12-22.csv",
    );
    expect(installFileName(null, new Date("2026-01-02T00:00:00Z"))).toBe("qelvo-install-property-2026-01-02.csv");
  });

  it("keeps the file name of a very long property name within a file system's name length", () => {
    const name = installFileName(`Grand Resort ${"and Spa ".repeat(40)}Bali`, new Date("2026-12-21T12:00:00Z"));
    expect(name).toMatch(/^qelvo-install-grand-resort-and-spa-[a-z0-9-]*[a-z0-9]-2026-12-21\.csv$/);
    expect(name.length).toBeLessThanOrEqual(120);
  });

  it("reads the queue answer per device", () => {
    expect(
      byDeviceFrom({
        devices: [
          { device_id: "d1", queued: [{ package: "a" }, { package: "b" }] },
          { device_id: "d2", queued: [] },
        ],
      }),
    ).toEqual({
      d1: ["a", "b"],
      d2: [],
    });
  });
});
