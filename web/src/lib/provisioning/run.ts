// One install run: register each TV, provision them all in one batch with
// live events, report each registered TV's steps, record each TV's result.
import { ApiError, type ApiClient } from "../api/client";
import { releaseVersionText } from "../api/release";
import type { KeptRun } from "../commands";
import type { DeviceAdapter } from "../device/adapter";
import type {
  DeviceInfo,
  ProvisionJob,
  ProvisionOutcome,
  ProvisionProgressEvent,
  ProvisionStepEvent,
  StepResult,
} from "../device/types";
import { registerFailureText, type RecentErrors } from "../diagnostics/log";
import { uuidv4 } from "../uuid";
import {
  assignedRoomNumber,
  connectedDevices,
  freshRun,
  type DeviceRun,
  type Registration,
  type RunFailure,
  type RunRecord,
  type WizardAction,
  type WizardState,
} from "../wizard/state";
import { batchFailure } from "./failures";
import { stepSummary } from "./summary";

/** The command that runs on a TV right now, as the last progress event told. */
export interface LiveEntry {
  step: string;
  command: string;
  since: number;
}

export interface RunDeps {
  api: Pick<ApiClient, "provision" | "report">;
  adapter: Pick<DeviceAdapter, "props" | "provisionBatch" | "takeRun">;
  dispatch: (action: WizardAction) => void;
  errors: Pick<RecentErrors, "record">;
  /** Sets (or with null clears) a TV's live entry; `serial` null clears them all. */
  live: (serial: string | null, entry: LiveEntry | null) => void;
  /** Monotonic milliseconds for durations. */
  monotonic?: () => number;
  /** Wall-clock milliseconds for the live line. */
  wallClock?: () => number;
  newId?: () => string;
}

/** Connected TVs that have no installable room of the property assigned. */
export function tvsWithoutRoom(s: WizardState, serials: string[] = connectedDevices(s).map((d) => d.serial)): string[] {
  return serials.filter((serial) => {
    const roomId = s.assignments[serial];
    return !s.rooms.some((r) => r.id === roomId && r.installable);
  });
}

/** The TVs of the runs that ended without an outcome: the ones a retry covers. */
export function retryableSerials(runs: Record<string, DeviceRun>): string[] {
  return Object.entries(runs)
    .filter(([, r]) => r.done && r.failure !== null)
    .map(([serial]) => serial);
}

/** How the run stands: TVs done well (warnings count as done), done failed, and still running. */
export function runTally(runs: Record<string, DeviceRun>): { ok: number; failed: number; running: number } {
  const all = Object.values(runs);
  const ok = all.filter((r) => r.done && r.ok).length;
  const failed = all.filter((r) => r.done && !r.ok).length;
  return { ok, failed, running: all.length - ok - failed };
}

/**
 * While the unfinished TVs are still being registered one after the other:
 * the position of the TV being registered and their number; null otherwise.
 */
export function registrationProgress(runs: Record<string, DeviceRun>): { n: number; total: number } | null {
  const open = Object.values(runs).filter((r) => !r.done);
  const registered = open.filter((r) => r.steps.some((s) => s.id === "register")).length;
  return registered < open.length ? { n: registered + 1, total: open.length } : null;
}

/**
 * The TV being registered right now: the first unfinished TV, in run order,
 * without a registration result (TVs are registered one after the other in
 * that order); null once all have one.
 */
export function registeringSerial(runs: Record<string, DeviceRun>): string | null {
  const next = Object.entries(runs).find(([, r]) => !r.done && !r.steps.some((s) => s.id === "register"));
  return next ? next[0] : null;
}

export function buildJob(s: WizardState, serial: string, registration: Registration | null): ProvisionJob {
  const roomId = s.assignments[serial] ?? "";
  return {
    serial,
    roomId,
    roomNumber: s.rooms.find((r) => r.id === roomId)?.number ?? "",
    apkPath: s.apkPath ?? "",
    activationCode: registration?.code ?? null,
    installId: registration?.installId ?? null,
    apkVersionCode: s.release?.version_code ?? null,
  };
}

function registerResult(status: "ok" | "fail", started: number, now: number, code?: string): StepResult {
  const result: StepResult = { id: "register", status, duration_ms: Math.round(now - started) };
  if (code !== undefined) result.code = code;
  return result;
}

async function register(
  deps: Required<RunDeps>,
  s: WizardState,
  serial: string,
): Promise<{ registration: Registration | null; result: StepResult }> {
  const started = deps.monotonic();
  try {
    const props: DeviceInfo = await deps.adapter.props(serial);
    const answer = await deps.api.provision(
      {
        property_id: s.property!.id,
        room_id: s.assignments[serial] ?? "",
        install_id: deps.newId(),
        device: {
          serial: props.serial,
          model: props.model,
          android_version: props.androidVersion,
          app_version: releaseVersionText(s.release),
        },
      },
      deps.newId(),
    );
    const registration: Registration = {
      deviceId: answer.device.id,
      provisionId: answer.provision_id,
      code: answer.activation.code,
      installId: answer.activation.install_id,
    };
    return { registration, result: registerResult("ok", started, deps.monotonic()) };
  } catch (e) {
    deps.errors.record("register", registerFailureText(e));
    const code = e instanceof ApiError && e.status === 409 ? "room_not_contracted" : "register_failed";
    return { registration: null, result: registerResult("fail", started, deps.monotonic(), code) };
  }
}

/**
 * Runs the install for `serials` (all connected TVs on a first start, the
 * unfinished ones on a retry). Every TV ends done: with its outcome, or failed
 * with the reason when the batch gave it none.
 */
function withDefaults(given: RunDeps): Required<RunDeps> {
  return { monotonic: () => performance.now(), wallClock: () => Date.now(), newId: uuidv4, ...given };
}

/** One batch's TVs with what the page knows of them: the part that its answer completes. */
class BatchEnd {
  readonly registrations = new Map<string, Registration | null>();
  readonly registerResults = new Map<string, StepResult>();
  private readonly handled = new Set<string>();

  constructor(
    private readonly deps: Required<RunDeps>,
    private readonly release: WizardState["release"],
    readonly serials: string[],
  ) {}

  /** Every TV not handled yet ends failed with `failure`. */
  endWithout(failure: RunFailure): void {
    for (const serial of this.serials) {
      if (this.handled.has(serial)) continue;
      this.handled.add(serial);
      this.deps.dispatch({
        type: "deviceDone",
        serial,
        ok: false,
        props: null,
        deviceId: this.registrations.get(serial)?.deviceId ?? null,
        pairingCode: null,
        failure,
      });
    }
  }

  /** The batch's answer: each registered TV's report to the cloud, then each TV's result. */
  async outcomes(outcomes: ProvisionOutcome[]): Promise<void> {
    const { deps } = this;
    for (const outcome of outcomes) {
      if (!this.serials.includes(outcome.serial) || this.handled.has(outcome.serial)) continue;
      const registration = this.registrations.get(outcome.serial) ?? null;
      const register = this.registerResults.get(outcome.serial);
      const steps = register ? [...outcome.steps, register] : outcome.steps;
      if (registration) {
        try {
          await deps.api.report(
            registration.deviceId,
            {
              provision_id: registration.provisionId,
              steps: stepSummary(steps),
              app_version: releaseVersionText(this.release),
            },
            deps.newId(),
          );
        } catch {
          // a lost report changes nothing for the TV
        }
      }
      this.handled.add(outcome.serial);
      deps.dispatch({
        type: "deviceDone",
        serial: outcome.serial,
        ok: !steps.some((x) => x.status === "fail"),
        props: outcome.props,
        deviceId: registration?.deviceId ?? null,
        pairingCode: registration?.code ?? null,
      });
    }
    const missing = this.serials.filter((serial) => !this.handled.has(serial));
    if (missing.length > 0) deps.errors.record("install", `no result for ${missing.join(", ")}`);
    this.endWithout("no_outcome");
  }
}

/** The wizard's record of a batch as it starts, kept with the batch in the back end. */
function runRecord(s: WizardState, end: BatchEnd): RunRecord | null {
  if (s.property === null || s.release === null || s.apkPath === null) return null;
  const runs: Record<string, DeviceRun> = { ...s.runs };
  for (const serial of end.serials) {
    const register = end.registerResults.get(serial);
    runs[serial] = {
      ...(s.runs[serial] ?? freshRun()),
      done: false,
      ok: false,
      failure: null,
      props: null,
      roomNumber: assignedRoomNumber(s, serial),
      appVersion: releaseVersionText(s.release),
      registration: end.registrations.get(serial) ?? null,
      steps: register ? [register] : [],
    };
  }
  return {
    property: s.property,
    rooms: s.rooms,
    devices: s.devices,
    release: s.release,
    apkPath: s.apkPath,
    assignments: s.assignments,
    runs,
  };
}

/** A batch's events as rows and live entries. */
function eventHandlers(deps: Required<RunDeps>) {
  return {
    onStep: (e: ProvisionStepEvent) => deps.dispatch({ type: "stepResult", serial: e.serial, step: e.step }),
    onProgress: (e: ProvisionProgressEvent) =>
      deps.live(e.serial, { step: e.step, command: e.command, since: deps.wallClock() }),
  };
}

/** Runs `work`; whatever happens, every TV of `end` ends and the run is over. */
async function toTheEnd(deps: Required<RunDeps>, end: BatchEnd, work: () => Promise<void>): Promise<void> {
  try {
    await work();
  } catch (e) {
    deps.errors.record("install", e);
    end.endWithout("batch_failed");
  } finally {
    deps.live(null, null);
    deps.dispatch({ type: "installFinished" });
  }
}

export async function runInstall(
  given: RunDeps,
  s: WizardState,
  concurrency: number,
  retry: string[] | null = null,
): Promise<void> {
  const deps = withDefaults(given);
  if (s.property === null || s.release === null || s.apkPath === null) return;
  const serials = retry ?? connectedDevices(s).map((d) => d.serial);
  deps.dispatch(retry ? { type: "installStarted", serials } : { type: "installStarted" });

  const end = new BatchEnd(deps, s.release, serials);
  const { registrations, registerResults } = end;
  const { onStep, onProgress } = eventHandlers(deps);

  await toTheEnd(deps, end, async () => {
    for (const serial of serials) {
      const kept = retry ? (s.runs[serial]?.registration ?? null) : null;
      if (kept) {
        registrations.set(serial, kept);
        registerResults.set(
          serial,
          s.runs[serial].steps.find((x) => x.id === "register") ?? registerResult("ok", 0, 0),
        );
        continue;
      }
      const { registration, result } = await register(deps, s, serial);
      registrations.set(serial, registration);
      registerResults.set(serial, result);
      if (registration) deps.dispatch({ type: "registered", serial, registration });
      deps.dispatch({ type: "stepResult", serial, step: result });
    }

    const jobs = serials.map((serial) => buildJob(s, serial, registrations.get(serial) ?? null));
    let outcomes: ProvisionOutcome[];
    try {
      outcomes = await deps.adapter.provisionBatch(jobs, concurrency, onStep, onProgress, runRecord(s, end));
    } catch (e) {
      deps.errors.record("install", e);
      const failure = batchFailure(e);
      if (failure === "apk_missing") deps.dispatch({ type: "apkLost" });
      end.endWithout(failure);
      return;
    }
    // The back end keeps the run until a page takes it: this page has its answer now.
    await deps.adapter.takeRun().catch(() => null);
    await end.outcomes(outcomes);
  });
}

/**
 * Takes up a run that the back end kept for a page that is gone: its steps and live rows
 * again, then, once it has ended, all that its answer would have brought (the reports to the
 * cloud and each TV's result).
 */
export async function resumeInstall(given: RunDeps, kept: KeptRun, record: RunRecord): Promise<void> {
  const deps = withDefaults(given);
  const serials = kept.serials.filter((serial, i, all) => all.indexOf(serial) === i);
  const end = new BatchEnd(deps, record.release, serials);
  for (const serial of serials) {
    const run = record.runs[serial];
    end.registrations.set(serial, run?.registration ?? null);
    const register = run?.steps.find((x) => x.id === "register");
    if (register) end.registerResults.set(serial, register);
  }
  const { onStep, onProgress } = eventHandlers(deps);
  await toTheEnd(deps, end, async () => {
    kept.steps.forEach(onStep);
    kept.live.forEach(onProgress);
    const taken = await deps.adapter.takeRun(onStep, onProgress);
    if (taken === null || taken.outcomes === null) {
      end.endWithout("no_outcome");
      return;
    }
    taken.steps.forEach(onStep); // what came between the first look and the events
    await end.outcomes(taken.outcomes);
  });
}
