import { describe, expect, it } from "vitest";
import { ApiError } from "../api/client";
import type { ProvisionBody, ReportBody } from "../api/types";
import type { DeviceAdapter } from "../device/adapter";
import { PROVISION_STEPS, type ProvisionJob, type ProvisionOutcome, type StepResult } from "../device/types";
import { RecentErrors } from "../diagnostics/log";
import type { KeptRun } from "../commands";
import { testRelease } from "../testing/release";
import { initialWizardState, runRecordOf, wizardReducer, type WizardAction, type WizardState } from "../wizard/state";
import { resumeInstall, runInstall, type LiveEntry } from "./run";

const props = (serial: string) => ({
  serial: `SN-${serial}`,
  model: `Model ${serial}`,
  manufacturer: "TCL",
  androidVersion: "11",
  sdk: 30,
});
const okSteps = (over: Record<string, Partial<StepResult>> = {}): StepResult[] =>
  PROVISION_STEPS.map((id) => ({ id, status: "ok", duration_ms: 5, ...over[id] }));

interface Script {
  provision?: (body: ProvisionBody, n: number) => Promise<unknown>;
  report?: () => Promise<void>;
  batch?: (
    jobs: ProvisionJob[],
    onStep: (e: { serial: string; step: StepResult }) => void,
    onProgress: (e: { serial: string; step: string; command: string }) => void,
  ) => Promise<ProvisionOutcome[]>;
  /** What the back end's kept run answers when the page takes it. */
  taken?: (onStep?: (e: { serial: string; step: StepResult }) => void) => Promise<KeptRun | null>;
}

function harness(script: Script = {}, start: Partial<WizardState> = {}) {
  let state: WizardState = {
    ...initialWizardState(),
    step: "install",
    me: { properties: [] },
    property: { id: "p1", name: "Grand" },
    rooms: [
      { id: "r1", number: "101", installable: true, devices: [] },
      { id: "r2", number: "102", installable: true, devices: [] },
      { id: "r3", number: "103", installable: true, devices: [] },
    ],
    devices: ["a", "b", "c"].map((serial) => ({ serial, transport: "tcp" as const, state: "device" as const })),
    assignments: { a: "r1", b: "r2", c: "r3" },
    release: testRelease({ version_name: null }),
    apkPath: "/cache/apk/f.apk",
    ...start,
  };
  const actions: WizardAction[] = [];
  const provisions: { body: ProvisionBody; key: string }[] = [];
  const reports: { id: string; body: ReportBody; key: string }[] = [];
  const jobsSeen: { jobs: ProvisionJob[]; concurrency: number; record: unknown }[] = [];
  const takes: string[] = [];
  const live: [string | null, LiveEntry | null][] = [];
  const errors = new RecentErrors(() => new Date("2026-12-21T10:00:00Z"));
  let ids = 0;
  const adapter: Pick<DeviceAdapter, "props" | "provisionBatch" | "takeRun"> = {
    props: async (serial) => props(serial),
    takeRun: async (onStep) => {
      takes.push(`take after ${reports.length} reports`);
      return script.taken ? script.taken(onStep) : null;
    },
    provisionBatch: async (jobs, concurrency, onStep, onProgress, record) => {
      jobsSeen.push({ jobs, concurrency, record });
      if (script.batch) return script.batch(jobs, onStep, onProgress!);
      return jobs.map((j) => ({ serial: j.serial, props: props(j.serial), steps: okSteps(), ok: true }));
    },
  };
  const api = {
    provision: async (body: ProvisionBody, key: string) => {
      provisions.push({ body, key });
      if (script.provision) return (await script.provision(body, provisions.length)) as never;
      const n = provisions.length;
      return {
        device: { id: `dev-${n}` },
        provision_id: `prov-${n}`,
        activation: { code: `CODE${n}`, install_id: `inst-${n}` },
      };
    },
    report: async (id: string, body: ReportBody, key?: string) => {
      reports.push({ id, body, key: key ?? "" });
      if (script.report) await script.report();
    },
  };
  let clock = 0;
  const deps = {
    api,
    adapter,
    dispatch: (a: WizardAction) => {
      actions.push(a);
      state = wizardReducer(state, a);
    },
    errors,
    live: (serial: string | null, entry: LiveEntry | null) => live.push([serial, entry]),
    monotonic: () => (clock += 7),
    wallClock: () => 1_000_000,
    newId: () => `id-${++ids}`,
  };
  return {
    deps,
    get state() {
      return state;
    },
    actions,
    provisions,
    reports,
    jobsSeen,
    takes,
    live,
    errors,
    run: (concurrency = 2, retry: string[] | null = null) => runInstall(deps, state, concurrency, retry),
  };
}

describe("an install run", () => {
  it("registers each TV, provisions all with its registration, reports and finishes them", async () => {
    const h = harness();
    await h.run(2);
    expect(h.provisions.map((p) => p.body)).toEqual(
      ["a", "b", "c"].map((s, i) => ({
        property_id: "p1",
        room_id: `r${i + 1}`,
        install_id: `id-${2 * i + 1}`,
        device: { serial: `SN-${s}`, model: `Model ${s}`, android_version: "11", app_version: "10500" },
      })),
    );
    expect(new Set(h.provisions.map((p) => p.key)).size).toBe(3);
    expect(h.jobsSeen[0].concurrency).toBe(2);
    expect(h.jobsSeen[0].jobs[1]).toEqual({
      serial: "b",
      roomId: "r2",
      roomNumber: "102",
      apkPath: "/cache/apk/f.apk",
      activationCode: "CODE2",
      installId: "inst-2",
      apkVersionCode: 10500,
    });
    expect(h.reports.map((r) => r.id)).toEqual(["dev-1", "dev-2", "dev-3"]);
    expect(h.reports[0].body.provision_id).toBe("prov-1");
    expect(h.reports[0].body.app_version).toBe("10500");
    expect(h.reports[0].body.steps.at(-1)).toEqual({ step: "pair", result: "ok", duration_ms: 7 });
    expect(h.state.installing).toBe(false);
    expect(h.state.runs.a).toMatchObject({
      done: true,
      ok: true,
      deviceId: "dev-1",
      pairingCode: "CODE1",
      roomNumber: "101",
      appVersion: "10500",
    });
    expect(h.state.runs.a.steps[0]).toEqual({ id: "register", status: "ok", duration_ms: 7 });
    expect(h.actions.at(-1)).toEqual({ type: "installFinished" });
    expect(h.live.at(-1)).toEqual([null, null]);
    // The page takes the kept run before it reports, so that no page reports its TVs again.
    expect(h.takes).toEqual(["take after 0 reports"]);
  });

  it("a page loaded anew takes up the kept run: its rows, then each registered TV's report once", async () => {
    const first = harness();
    await first.run(2);
    const kept: KeptRun = {
      running: true,
      serials: ["a", "b", "c"],
      steps: [{ serial: "a", step: { id: "connect", status: "ok", duration_ms: 3 } }],
      live: [{ serial: "b", step: "install", command: "adb install" }],
      outcomes: null,
      page: first.jobsSeen[0].record,
    };
    const record = runRecordOf(kept)!;
    expect(record.runs.b.registration).toEqual({
      deviceId: "dev-2",
      provisionId: "prov-2",
      code: "CODE2",
      installId: "inst-2",
    });
    const outcomes = ["a", "b", "c"].map((s) => ({ serial: s, props: props(s), steps: okSteps(), ok: true }));
    const h = harness(
      {
        taken: async (onStep) => {
          onStep!({ serial: "c", step: { id: "connect", status: "fail", duration_ms: 1 } });
          return { ...kept, running: false, live: [], outcomes, steps: [...kept.steps] };
        },
      },
      { ...initialWizardState(), step: "hotel", me: { properties: [] } },
    );
    h.deps.dispatch({ type: "runResumed", kept, record });
    expect(h.state).toMatchObject({ step: "install", installing: true, resumed: kept });
    expect(h.state.runs.a.steps).toEqual([{ id: "register", status: "ok", duration_ms: 7 }]);
    await resumeInstall(h.deps, kept, record);
    expect(h.live[0]).toEqual(["b", { step: "install", command: "adb install", since: 1_000_000 }]);
    expect(h.provisions).toEqual([]);
    expect(h.reports.map((r) => [r.id, r.body.provision_id])).toEqual([
      ["dev-1", "prov-1"],
      ["dev-2", "prov-2"],
      ["dev-3", "prov-3"],
    ]);
    expect(h.takes).toEqual(["take after 0 reports"]);
    expect(h.state.runs.a).toMatchObject({ done: true, ok: true, deviceId: "dev-1", pairingCode: "CODE1" });
    expect(h.state.runs.c.steps.find((s) => s.id === "connect")).toMatchObject({ status: "fail" });
    expect(h.state.installing).toBe(false);
    expect(h.actions.at(-1)).toEqual({ type: "installFinished" });

    // A run that another page took meanwhile ends its TVs without reports.
    const late = harness({ taken: async () => null }, { ...initialWizardState(), step: "hotel" });
    late.deps.dispatch({ type: "runResumed", kept, record });
    await resumeInstall(late.deps, kept, record);
    expect(late.reports).toEqual([]);
    expect(Object.values(late.state.runs).map((r) => r.failure)).toEqual(["no_outcome", "no_outcome", "no_outcome"]);
  });

  it.each([
    [new ApiError(409, "ROOM_NOT_CONTRACTED", "room"), "room_not_contracted", "register: 409 ROOM_NOT_CONTRACTED"],
    [new ApiError(401, "SESSION_EXPIRED", "Session expired"), "register_failed", "register: 401 SESSION_EXPIRED"],
    [new Error("offline"), "register_failed", "register: offline"],
  ])("a failed registration (%s) still provisions the TV, without code and report", async (failure, code, logged) => {
    const h = harness({
      provision: async (_b, n) =>
        n === 2
          ? Promise.reject(failure)
          : { device: { id: `dev-${n}` }, provision_id: "p", activation: { code: "C", install_id: "i" } },
    });
    await h.run();
    expect(h.state.runs.b.steps.find((s) => s.id === "register")).toMatchObject({ status: "fail", code });
    expect(h.jobsSeen[0].jobs[1]).toMatchObject({ serial: "b", activationCode: null, installId: null });
    expect(h.reports.map((r) => r.id)).toEqual(["dev-1", "dev-3"]);
    expect(h.state.runs.b).toMatchObject({ done: true, ok: false, deviceId: null, pairingCode: null });
    expect(h.errors.list()[0]).toContain(logged);
  });

  it("turns events into rows and live entries; a warning keeps the TV ok; a lost report changes nothing", async () => {
    const h = harness({
      report: () => Promise.reject(new Error("down")),
      batch: async (jobs, onStep, onProgress) => {
        onProgress({ serial: "a", step: "install", command: "pm install" });
        onStep({ serial: "a", step: { id: "grant", status: "warn", code: "grant_failed", duration_ms: 3 } });
        return jobs.map((j) => ({
          serial: j.serial,
          props: props(j.serial),
          steps: okSteps(j.serial === "a" ? { grant: { status: "warn", code: "grant_failed" } } : {}),
          ok: true,
        }));
      },
    });
    await h.run();
    expect(h.live[0]).toEqual(["a", { step: "install", command: "pm install", since: 1_000_000 }]);
    expect(h.actions).toContainEqual({
      type: "stepResult",
      serial: "a",
      step: { id: "grant", status: "warn", code: "grant_failed", duration_ms: 3 },
    });
    expect(h.state.runs.a).toMatchObject({ done: true, ok: true });
    expect(h.reports).toHaveLength(3);
    expect(h.errors.list()).toEqual([]);
  });

  it.each([
    ["apk missing", "apk_missing", null],
    ["adb not ready", "adb_not_ready", "/cache/apk/f.apk"],
    ["state poisoned", "batch_failed", "/cache/apk/f.apk"],
  ])("a batch that fails as a whole (%s) ends every TV as failed with its reason", async (text, failure, apkPath) => {
    const h = harness({ batch: () => Promise.reject(text) });
    await h.run();
    for (const serial of ["a", "b", "c"])
      expect(h.state.runs[serial]).toMatchObject({ done: true, ok: false, failure, deviceId: expect.any(String) });
    expect(h.state.installing).toBe(false);
    expect(h.state.apkPath).toBe(apkPath);
    expect(h.reports).toEqual([]);
    expect(h.errors.list()).toEqual([`10:00:00 install: ${text}`]);
  });

  it("a TV left out of the answer ends failed, is recorded, and can be retried with its registration", async () => {
    let calls = 0;
    const h = harness({
      batch: async (jobs) => {
        calls++;
        return jobs
          .filter((j) => calls > 1 || j.serial !== "b")
          .map((j) => ({ serial: j.serial, props: props(j.serial), steps: okSteps(), ok: true }));
      },
    });
    await h.run();
    expect(h.state.runs.b).toMatchObject({ done: true, ok: false, failure: "no_outcome", deviceId: "dev-2" });
    expect(h.errors.list()).toEqual(["10:00:00 install: no result for b"]);
    expect(h.state.runs.a.ok).toBe(true);

    await h.run(2, ["b"]);
    expect(h.provisions).toHaveLength(3);
    expect(h.jobsSeen[1].jobs).toEqual([
      expect.objectContaining({ serial: "b", activationCode: "CODE2", installId: "inst-2" }),
    ]);
    expect(h.state.runs.b).toMatchObject({
      done: true,
      ok: true,
      failure: null,
      deviceId: "dev-2",
      pairingCode: "CODE2",
    });
    expect(h.state.runs.a).toMatchObject({ done: true, ok: true, deviceId: "dev-1" });
    expect(h.reports.map((r) => r.id)).toEqual(["dev-1", "dev-3", "dev-2"]);
  });

  it("a retry registers again a TV whose registration had failed", async () => {
    let first = true;
    const h = harness({
      provision: async (_b, n) => {
        if (n === 1) throw new Error("offline");
        return { device: { id: `dev-${n}` }, provision_id: "p", activation: { code: "C", install_id: "i" } };
      },
      batch: async (jobs) => {
        if (first) {
          first = false;
          throw "apk missing";
        }
        return jobs.map((j) => ({ serial: j.serial, props: props(j.serial), steps: okSteps(), ok: true }));
      },
    });
    await h.run();
    expect(h.state.apkPath).toBeNull();
    h.deps.dispatch({ type: "apkReady", path: "/cache/apk/f.apk" });
    await h.run(2, ["a", "b", "c"]);
    expect(h.provisions.map((p) => p.body.room_id)).toEqual(["r1", "r2", "r3", "r1"]);
    expect(h.state.runs.a).toMatchObject({ ok: true, deviceId: "dev-4" });
    expect(h.state.runs.b.steps.filter((s) => s.id === "register")).toHaveLength(1);
  });

  it("does nothing without a property, release or APK", async () => {
    const h = harness({}, { apkPath: null });
    await h.run();
    expect(h.actions).toEqual([]);
  });
});
