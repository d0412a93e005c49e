import { describe, expect, it } from "vitest";
import type { ReleaseRecord, RoomRecord } from "../api/types";
import type { DeviceEntry, StepResult } from "../device/types";
import {
  canGoForward,
  freshRun,
  initialWizardState,
  registeredDeviceIds,
  roomsFreeFor,
  wizardReducer,
  type WizardAction,
  type WizardState,
  type WizardStep,
} from "./state";

const dev = (serial: string, state: DeviceEntry["state"] = "device"): DeviceEntry => ({
  serial,
  transport: "tcp",
  state,
});
const room = (id: string, installable = true): RoomRecord => ({
  id,
  number: id.toUpperCase(),
  installable,
  devices: [],
});
const release = (sha256: string, code = 1): ReleaseRecord => ({
  version_name: "1.0",
  version_code: code,
  channel: "stable",
  size_bytes: 1,
  sha256,
  url: "https://x/a.apk",
});
const step = (id: string, status: StepResult["status"] = "ok"): StepResult => ({ id, status, duration_ms: 1 });
const me = { properties: [] };
const prop = { id: "p1", name: "Grand", property_type: "hotel" };

function state(over: Partial<WizardState> = {}): WizardState {
  return { ...initialWizardState(), me, property: prop, ...over };
}

function run(s: WizardState, ...actions: WizardAction[]): WizardState {
  return actions.reduce(wizardReducer, s);
}

describe("moving", () => {
  it.each<[string, Partial<WizardState>, "next" | "back", WizardStep]>([
    ["login with me goes on", { step: "login" }, "next", "hotel"],
    ["login without me stays", { step: "login", me: null }, "next", "login"],
    ["hotel without property stays", { step: "hotel", property: null }, "next", "hotel"],
    ["hotel with property goes on", { step: "hotel" }, "next", "survey"],
    ["survey may always be skipped", { step: "survey" }, "next", "connect"],
    [
      "connect with only an unauthorized TV stays",
      { step: "connect", devices: [dev("a", "unauthorized")] },
      "next",
      "connect",
    ],
    [
      "connect with a connected TV goes on",
      { step: "connect", devices: [dev("a", "unauthorized"), dev("b")] },
      "next",
      "release",
    ],
    ["release without release stays", { step: "release" }, "next", "release"],
    ["release with release goes on", { step: "release", release: release("x") }, "next", "rooms"],
    [
      "rooms with an unassigned connected TV stays",
      { step: "rooms", devices: [dev("a"), dev("b")], assignments: { a: "r1" } },
      "next",
      "rooms",
    ],
    [
      "rooms ignores unconnected TVs",
      { step: "rooms", devices: [dev("a"), dev("b", "offline")], assignments: { a: "r1" } },
      "next",
      "install",
    ],
    ["rooms with no connected TV stays", { step: "rooms", devices: [dev("b", "offline")] }, "next", "rooms"],
    ["install without runs stays", { step: "install" }, "next", "install"],
    [
      "install while installing stays",
      { step: "install", installing: true, runs: { a: { ...freshRun(), done: true } } },
      "next",
      "install",
    ],
    [
      "install with an unfinished run stays",
      { step: "install", runs: { a: { ...freshRun(), done: true }, b: freshRun() } },
      "next",
      "install",
    ],
    [
      "install with all runs done goes on",
      { step: "install", runs: { a: { ...freshRun(), done: true } } },
      "next",
      "apps",
    ],
    ["report never goes on", { step: "report" }, "next", "report"],
    ["hotel never goes back into login", { step: "hotel" }, "back", "hotel"],
    ["report never goes back", { step: "report" }, "back", "report"],
    ["connect goes back to survey", { step: "connect" }, "back", "survey"],
    ["no going back while installing", { step: "install", installing: true }, "back", "install"],
    ["login cannot go back", { step: "login" }, "back", "login"],
    ["apps goes back before queueing", { step: "apps" }, "back", "install"],
    [
      "apps cannot go back after a finished queue",
      { step: "apps", appsQueue: { status: "done", error: null, byDevice: {} } },
      "back",
      "apps",
    ],
  ])("%s", (_n, over, type, expected) => {
    expect(run(state(over), { type }).step).toBe(expected);
  });

  const okRun = { ...freshRun(), done: true, ok: true, deviceId: "d1" };
  it.each<[string, Partial<WizardState>, boolean]>([
    ["no app selected", { selectedApps: [], runs: { a: okRun } }, true],
    ["no registered TV", { selectedApps: ["x"], runs: { a: { ...okRun, deviceId: null } } }, true],
    ["apps and TVs but not queued", { selectedApps: ["x"], runs: { a: okRun } }, false],
    ["sending", { selectedApps: [], appsQueue: { status: "sending", error: null, byDevice: {} } }, false],
    [
      "queued",
      { selectedApps: ["x"], runs: { a: okRun }, appsQueue: { status: "done", error: null, byDevice: {} } },
      true,
    ],
    [
      "failed",
      { selectedApps: ["x"], runs: { a: okRun }, appsQueue: { status: "failed", error: "failed", byDevice: {} } },
      true,
    ],
  ])("apps may go forwards with %s: %s", (_n, over, ok) => {
    expect(canGoForward(state({ step: "apps", ...over }))).toBe(ok);
  });
});

describe("actions", () => {
  it("loggedIn keeps only me and opens the hotel step; logout resets", () => {
    const busy = state({ step: "report", devices: [dev("a")], release: release("x") });
    const other = { properties: [prop] };
    expect(run(busy, { type: "loggedIn", me: other })).toEqual({ ...initialWizardState(), me: other, step: "hotel" });
    expect(run(busy, { type: "logout" })).toEqual(initialWizardState());
  });

  it("selectProperty keeps the rest for the same property and clears choices for another", () => {
    const s = state({
      assignments: { a: "r1" },
      release: release("x"),
      apkPath: "/apk",
      apps: [{ package: "x" }],
      selectedApps: ["x"],
      devices: [dev("a")],
      installNow: true,
    });
    const same = run(s, { type: "selectProperty", property: { ...prop, name: "Renamed" }, rooms: [room("r1")] });
    expect(same).toEqual({ ...s, property: { ...prop, name: "Renamed" }, rooms: [room("r1")] });
    const other = run(s, { type: "selectProperty", property: { id: "p2", name: "B" }, rooms: [] });
    expect(other).toMatchObject({
      assignments: {},
      release: null,
      apkPath: null,
      apps: null,
      selectedApps: [],
      devices: [dev("a")],
      installNow: true,
    });
  });

  it("addDevice replaces a serial and appends; removeDevice drops its assignment", () => {
    const s = run(
      state(),
      { type: "addDevice", device: dev("a", "unauthorized") },
      { type: "addDevice", device: dev("b") },
      {
        type: "addDevice",
        device: dev("a"),
      },
    );
    expect(s.devices).toEqual([dev("b"), dev("a")]);
    const r = run({ ...s, assignments: { a: "r1", b: "r2" } }, { type: "removeDevice", serial: "a" });
    expect(r.devices).toEqual([dev("b")]);
    expect(r.assignments).toEqual({ b: "r2" });
  });

  it.each<[string, string, string | null]>([
    ["same sha256 keeps the APK", "aa", "/apk"],
    ["another sha256 clears it", "bb", null],
  ])("selectRelease: %s", (_n, sha, path) => {
    const s = state({ release: release("aa"), apkPath: "/apk" });
    expect(run(s, { type: "selectRelease", release: release(sha, 2) }).apkPath).toBe(path);
  });

  it.each<[string, Record<string, string>, WizardAction, Record<string, string>]>([
    ["moves a room from A to B", { A: "r1" }, { type: "assignRoom", serial: "B", roomId: "r1" }, { B: "r1" }],
    ["replaces B's room", { B: "r2" }, { type: "assignRoom", serial: "B", roomId: "r1" }, { B: "r1" }],
    [
      "refuses a room that is not installable",
      { A: "r1" },
      { type: "assignRoom", serial: "B", roomId: "r3" },
      { A: "r1" },
    ],
    ["refuses an unknown room", {}, { type: "assignRoom", serial: "B", roomId: "zz" }, {}],
    [
      "null removes the assignment",
      { A: "r1", B: "r2" },
      { type: "assignRoom", serial: "A", roomId: null },
      { B: "r2" },
    ],
  ])("assignRoom %s", (_n, before, action, after) => {
    const s = state({ rooms: [room("r1"), room("r2"), room("r3", false)], assignments: before });
    expect(run(s, action).assignments).toEqual(after);
  });

  it("rooms free for a TV are installable and not held by another", () => {
    const s = state({ rooms: [room("r1"), room("r2"), room("r3", false)], assignments: { A: "r1", B: "r2" } });
    expect(roomsFreeFor(s, "B").map((r) => r.id)).toEqual(["r2"]);
    expect(roomsFreeFor(s, "C").map((r) => r.id)).toEqual([]);
  });

  it("installStarted makes fresh runs for connected TVs only; stepResult keeps the later entry at the end", () => {
    const s = run(
      state({
        devices: [dev("a"), dev("b", "offline")],
        runs: { old: freshRun() },
        appsQueue: { status: "done", error: null, byDevice: {} },
      }),
      { type: "installStarted" },
    );
    expect(s).toMatchObject({
      runs: { a: freshRun() },
      installing: true,
      appsQueue: { status: "idle", error: null, byDevice: {} },
    });
    const t = run(
      s,
      { type: "stepResult", serial: "a", step: step("props", "fail") },
      { type: "stepResult", serial: "a", step: step("precheck") },
      { type: "stepResult", serial: "a", step: step("props") },
      { type: "stepResult", serial: "x", step: step("props") },
    );
    expect(t.runs.a.steps).toEqual([step("precheck"), step("props")]);
    expect(t.runs.x.steps).toEqual([step("props")]);
    const u = run(
      t,
      { type: "deviceDone", serial: "a", ok: true, props: null, deviceId: "d1", pairingCode: "ABC234" },
      { type: "installFinished" },
    );
    expect(u.runs.a).toMatchObject({ done: true, ok: true, deviceId: "d1", pairingCode: "ABC234" });
    expect(u.installing).toBe(false);
    expect(registeredDeviceIds(u)).toEqual(["d1"]);
  });

  it("appsLoaded selects all the first time and keeps still-offered choices later", () => {
    const s = run(state(), { type: "appsLoaded", apps: [{ package: "a" }, { package: "b" }, { package: "c" }] });
    expect(s.selectedApps).toEqual(["a", "b", "c"]);
    const t = run(
      s,
      { type: "toggleApp", pkg: "b" },
      { type: "appsLoaded", apps: [{ package: "b" }, { package: "c" }] },
    );
    expect(t.selectedApps).toEqual(["c"]);
  });

  it.each<[string, WizardAction, string[], boolean]>([
    ["toggle adds", { type: "toggleApp", pkg: "b" }, ["a", "b"], false],
    ["toggle removes", { type: "toggleApp", pkg: "a" }, [], false],
    ["select all", { type: "selectAllApps", on: true }, ["a", "b"], false],
    ["select none", { type: "selectAllApps", on: false }, [], false],
    ["install now", { type: "setInstallNow", on: true }, ["a"], true],
  ])("%s, refused while sending or done", (_n, action, selected, installNow) => {
    const s = state({ apps: [{ package: "a" }, { package: "b" }], selectedApps: ["a"] });
    expect(run(s, action)).toMatchObject({ selectedApps: selected, installNow });
    for (const status of ["sending", "done"] as const) {
      const locked = { ...s, appsQueue: { status, error: null, byDevice: {} } };
      expect(run(locked, action)).toBe(locked);
    }
  });

  it("the queue moves through sending, done and failed", () => {
    const s = run(state(), { type: "appsSending" });
    expect(s.appsQueue).toEqual({ status: "sending", error: null, byDevice: {} });
    expect(run(s, { type: "appsQueued", byDevice: { d1: ["a"] } }).appsQueue).toEqual({
      status: "done",
      error: null,
      byDevice: { d1: ["a"] },
    });
    expect(run(s, { type: "appsFailed", error: "failed" }).appsQueue).toEqual({
      status: "failed",
      error: "failed",
      byDevice: {},
    });
  });

  it("pickFromSurvey replaces known serials, moves them to the end and opens connect", () => {
    const s = run(state({ step: "survey", devices: [dev("a"), dev("b")] }), {
      type: "pickFromSurvey",
      devices: [dev("a", "unknown"), dev("c")],
    });
    expect(s.devices).toEqual([dev("b"), dev("a", "unknown"), dev("c")]);
    expect(s.step).toBe("connect");
  });

  it.each<[string, Partial<WizardState>, string[]]>([
    ["on connect adds only new connected TVs", { step: "connect", devices: [dev("a")] }, ["a", "c"]],
    ["on install changes nothing", { step: "install", devices: [dev("a")] }, ["a"]],
    ["while installing changes nothing", { step: "rooms", installing: true, devices: [dev("a")] }, ["a"]],
  ])("preselectDevices %s", (_n, over, serials) => {
    const s = state(over);
    const t = run(s, { type: "preselectDevices", devices: [dev("a"), dev("b", "unauthorized"), dev("c")] });
    expect(t.devices.map((d) => d.serial)).toEqual(serials);
  });

  it.each<[string, Partial<WizardState>, WizardStep]>([
    ["from hotel", { step: "hotel" }, "survey"],
    ["from apps", { step: "apps" }, "survey"],
    ["not on report", { step: "report" }, "report"],
    ["not during an install", { step: "install", installing: true }, "install"],
    ["not without a property", { step: "hotel", property: null }, "hotel"],
  ])("openSurvey %s", (_n, over, expected) => {
    expect(run(state(over), { type: "openSurvey" }).step).toBe(expected);
  });

  it("a run keeps the room number and app version it started with", () => {
    const s = state({
      devices: [dev("a"), dev("b")],
      rooms: [room("r1")],
      assignments: { a: "r1" },
      release: release("x"),
    });
    const t = run(
      s,
      { type: "installStarted" },
      { type: "selectProperty", property: { id: "p2", name: "Other" }, rooms: [] },
      { type: "selectRelease", release: { ...release("y"), version_name: "2.0" } },
    );
    expect(t.runs.a).toMatchObject({ roomNumber: "R1", appVersion: "1.0" });
    expect(t.runs.b).toMatchObject({ roomNumber: "", appVersion: "1.0" });
  });

  it("a retry starts only the given runs again and keeps a registration that worked", () => {
    const registration = { deviceId: "d1", provisionId: "p", code: "C", installId: "i" };
    const s = state({
      devices: [dev("a"), dev("b")],
      runs: {
        a: { ...freshRun(), done: true, ok: true, steps: [step("register")] },
        b: {
          ...freshRun(),
          done: true,
          failure: "no_outcome",
          registration,
          steps: [step("register"), step("props", "fail")],
        },
      },
    });
    const t = run(s, { type: "installStarted", serials: ["b"] });
    expect(t.runs.a).toBe(s.runs.a);
    expect(t.runs.b).toMatchObject({ done: false, failure: null, registration, steps: [step("register")] });
    expect(t.installing).toBe(true);
    const u = run(t, { type: "registered", serial: "a", registration }, { type: "apkLost" });
    expect(u.runs.a.registration).toEqual(registration);
    expect(u.apkPath).toBeNull();
  });

  it("drops a release answered for another property", () => {
    const s = state({ release: null });
    expect(run(s, { type: "selectRelease", release: release("x"), propertyId: "p-old" }).release).toBeNull();
    expect(run(s, { type: "selectRelease", release: release("x"), propertyId: "p1" }).release).toEqual(release("x"));
  });
});
