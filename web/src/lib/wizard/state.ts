// The provisioning wizard's one state record and its pure reducer.
import { releaseVersionText } from "../api/release";
import type { MeResponse, PropertyRecord, ReleaseRecord, RoomRecord } from "../api/types";
import type { KeptRun } from "../commands";
import type { DeviceEntry, DeviceInfo, StepResult } from "../device/types";

export const WIZARD_STEPS = [
  "login",
  "hotel",
  "survey",
  "connect",
  "release",
  "rooms",
  "install",
  "apps",
  "report",
] as const;
export type WizardStep = (typeof WIZARD_STEPS)[number];

/** What the cloud answered when a TV was registered for its room. */
export interface Registration {
  deviceId: string;
  provisionId: string;
  code: string;
  installId: string;
}

/** Why a TV ended without a provisioning outcome (the batch failed, or left it out). */
export type RunFailure = "apk_missing" | "adb_not_ready" | "tv_busy" | "batch_failed" | "no_outcome";

export interface DeviceRun {
  steps: StepResult[];
  props: DeviceInfo | null;
  deviceId: string | null;
  pairingCode: string | null;
  done: boolean;
  ok: boolean;
  /** Room number and app version as they stood when the run started; later changes leave them. */
  roomNumber: string;
  appVersion: string;
  registration: Registration | null;
  failure: RunFailure | null;
}

export type AppsQueueError = "not_available" | "failed";

export type AppsQueueStatus = "idle" | "sending" | "done" | "failed";

export interface AppsQueue {
  status: AppsQueueStatus;
  /** Why queueing failed: the cloud no longer offers an app, or any other failure; null otherwise. */
  error: AppsQueueError | null;
  byDevice: Record<string, string[]>;
}

export interface AppRecord {
  package: string;
  [field: string]: unknown;
}

export interface WizardState {
  step: WizardStep;
  me: MeResponse | null;
  property: PropertyRecord | null;
  rooms: RoomRecord[];
  devices: DeviceEntry[];
  release: ReleaseRecord | null;
  apkPath: string | null;
  assignments: Record<string, string>;
  runs: Record<string, DeviceRun>;
  installing: boolean;
  apps: AppRecord[] | null;
  selectedApps: string[];
  installNow: boolean;
  appsQueue: AppsQueue;
  /** A run that the back end kept, taken up by the install screen once it shows. */
  resumed: KeptRun | null;
}

/**
 * What the page hands the back end to keep with a provisioning batch: the wizard's record as the
 * batch started, with each TV's registration, so that a page loaded anew can take the run up.
 */
export interface RunRecord {
  property: PropertyRecord;
  rooms: RoomRecord[];
  devices: DeviceEntry[];
  release: ReleaseRecord;
  apkPath: string;
  assignments: Record<string, string>;
  runs: Record<string, DeviceRun>;
}

/** The record kept with a run, when it is one this page wrote. */
export function runRecordOf(kept: KeptRun): RunRecord | null {
  const page = kept.page as Partial<RunRecord> | null;
  if (!page || typeof page !== "object" || !page.property || !page.release || !page.runs) return null;
  return page as RunRecord;
}

export type WizardAction =
  | { type: "loggedIn"; me: MeResponse }
  | { type: "logout" }
  | { type: "selectProperty"; property: PropertyRecord; rooms: RoomRecord[] }
  | { type: "addDevice"; device: DeviceEntry }
  | { type: "removeDevice"; serial: string }
  | { type: "selectRelease"; release: ReleaseRecord; propertyId?: string }
  | { type: "apkReady"; path: string; sha256?: string }
  | { type: "apkLost" }
  | { type: "assignRoom"; serial: string; roomId: string | null }
  | { type: "installStarted"; serials?: string[] }
  | { type: "registered"; serial: string; registration: Registration }
  | { type: "stepResult"; serial: string; step: StepResult }
  | {
      type: "deviceDone";
      serial: string;
      ok: boolean;
      props: DeviceInfo | null;
      deviceId: string | null;
      pairingCode: string | null;
      failure?: RunFailure;
    }
  | { type: "installFinished" }
  | { type: "runResumed"; kept: KeptRun; record: RunRecord }
  | { type: "resumeTaken" }
  | { type: "appsLoaded"; apps: AppRecord[]; propertyId?: string }
  | { type: "toggleApp"; pkg: string }
  | { type: "selectAllApps"; on: boolean }
  | { type: "setInstallNow"; on: boolean }
  | { type: "appsSending" }
  | { type: "appsQueued"; byDevice: Record<string, string[]> }
  | { type: "appsFailed"; error: AppsQueueError }
  | { type: "pickFromSurvey"; devices: DeviceEntry[] }
  | { type: "preselectDevices"; devices: DeviceEntry[] }
  | { type: "openSurvey" }
  | { type: "next" }
  | { type: "back" };

export function idleAppsQueue(): AppsQueue {
  return { status: "idle", error: null, byDevice: {} };
}

export function freshRun(): DeviceRun {
  return {
    steps: [],
    props: null,
    deviceId: null,
    pairingCode: null,
    done: false,
    ok: false,
    roomNumber: "",
    appVersion: "",
    registration: null,
    failure: null,
  };
}

/** The number of the room assigned to a TV, or "" when it has none or the room is unknown. */
export function assignedRoomNumber(s: WizardState, serial: string): string {
  const roomId = s.assignments[serial];
  if (roomId === undefined) return "";
  return s.rooms.find((r) => r.id === roomId)?.number ?? "";
}

function startedRun(s: WizardState, serial: string): DeviceRun {
  return { ...freshRun(), roomNumber: assignedRoomNumber(s, serial), appVersion: releaseVersionText(s.release) };
}

/** A run started again: fresh, but a registration that worked (and its result) is kept. */
function retriedRun(s: WizardState, serial: string, old: DeviceRun | undefined): DeviceRun {
  const run = startedRun(s, serial);
  if (!old?.registration) return run;
  const register = old.steps.filter((x) => x.id === "register" && x.status === "ok");
  return { ...run, registration: old.registration, steps: register };
}

export function initialWizardState(): WizardState {
  return {
    step: "login",
    me: null,
    property: null,
    rooms: [],
    devices: [],
    release: null,
    apkPath: null,
    assignments: {},
    runs: {},
    installing: false,
    apps: null,
    selectedApps: [],
    installNow: false,
    appsQueue: idleAppsQueue(),
    resumed: null,
  };
}

export function connectedDevices(s: WizardState): DeviceEntry[] {
  return s.devices.filter((d) => d.state === "device");
}

/** Rooms a TV may take: installable and not assigned to another serial. */
export function roomsFreeFor(s: WizardState, serial: string): RoomRecord[] {
  const takenByOthers = new Set(
    Object.entries(s.assignments)
      .filter(([k]) => k !== serial)
      .map(([, v]) => v),
  );
  return s.rooms.filter((r) => r.installable && !takenByOthers.has(r.id));
}

/** Cloud ids of the TVs whose run ended ok and got a device id. */
export function registeredDeviceIds(s: WizardState): string[] {
  return Object.values(s.runs)
    .filter((r) => r.ok && r.deviceId !== null)
    .map((r) => r.deviceId as string);
}

export function stepIndex(step: WizardStep): number {
  return WIZARD_STEPS.indexOf(step);
}

/** Whether the current step may be left forwards. */
export function canGoForward(s: WizardState): boolean {
  switch (s.step) {
    case "login":
      return s.me !== null;
    case "hotel":
      return s.property !== null;
    case "survey":
      return true;
    case "connect":
      return connectedDevices(s).length > 0;
    case "release":
      return s.release !== null;
    case "rooms": {
      const connected = connectedDevices(s);
      return (
        connected.length > 0 && connected.every((d) => Object.prototype.hasOwnProperty.call(s.assignments, d.serial))
      );
    }
    case "install": {
      const runs = Object.values(s.runs);
      return !s.installing && runs.length > 0 && runs.every((r) => r.done);
    }
    case "apps":
      if (s.appsQueue.status === "sending") return false;
      if (s.selectedApps.length === 0 || registeredDeviceIds(s).length === 0) return true;
      return s.appsQueue.status === "done" || s.appsQueue.status === "failed";
    case "report":
      return false;
  }
}

function move(s: WizardState, direction: 1 | -1): WizardState {
  const target = WIZARD_STEPS[stepIndex(s.step) + direction];
  if (target === undefined) return s;
  if (direction === 1 && !canGoForward(s)) return s;
  if (direction === -1) {
    if (s.installing || s.step === "report" || target === "login") return s;
    if (s.step === "apps" && s.appsQueue.status === "done") return s;
  }
  return { ...s, step: target };
}

function appsLocked(s: WizardState): boolean {
  return s.appsQueue.status === "sending" || s.appsQueue.status === "done";
}

function withRun(s: WizardState, serial: string, change: (run: DeviceRun) => DeviceRun): WizardState {
  const run = s.runs[serial] ?? freshRun();
  return { ...s, runs: { ...s.runs, [serial]: change(run) } };
}

function withoutKey<T>(map: Record<string, T>, key: string): Record<string, T> {
  const { [key]: _dropped, ...rest } = map;
  return rest;
}

export function wizardReducer(s: WizardState, a: WizardAction): WizardState {
  switch (a.type) {
    case "loggedIn":
      return { ...initialWizardState(), me: a.me, step: "hotel" };
    case "logout":
      return initialWizardState();
    case "selectProperty":
      if (s.property !== null && s.property.id === a.property.id) return { ...s, property: a.property, rooms: a.rooms };
      return {
        ...s,
        property: a.property,
        rooms: a.rooms,
        assignments: {},
        apps: null,
        release: null,
        apkPath: null,
        selectedApps: [],
      };
    case "addDevice":
      return { ...s, devices: [...s.devices.filter((d) => d.serial !== a.device.serial), a.device] };
    case "removeDevice":
      return {
        ...s,
        devices: s.devices.filter((d) => d.serial !== a.serial),
        assignments: withoutKey(s.assignments, a.serial),
      };
    case "selectRelease": {
      if (a.propertyId !== undefined && a.propertyId !== s.property?.id) return s;
      const keep = s.release !== null && s.release.sha256 === a.release.sha256;
      return { ...s, release: a.release, apkPath: keep ? s.apkPath : null };
    }
    case "apkReady":
      // A file downloaded for a release that was replaced meanwhile is not taken for the new one.
      if (a.sha256 !== undefined && a.sha256 !== s.release?.sha256) return s;
      return { ...s, apkPath: a.path };
    case "apkLost":
      return { ...s, apkPath: null };
    case "assignRoom": {
      if (a.roomId === null) return { ...s, assignments: withoutKey(s.assignments, a.serial) };
      const room = s.rooms.find((r) => r.id === a.roomId);
      if (!room || !room.installable) return s;
      const assignments: Record<string, string> = {};
      for (const [serial, roomId] of Object.entries(s.assignments))
        if (roomId !== a.roomId) assignments[serial] = roomId;
      assignments[a.serial] = a.roomId;
      return { ...s, assignments };
    }
    case "installStarted": {
      if (a.serials !== undefined) {
        const runs = { ...s.runs };
        for (const serial of a.serials) if (runs[serial]) runs[serial] = retriedRun(s, serial, runs[serial]);
        return { ...s, runs, installing: true, appsQueue: idleAppsQueue() };
      }
      const runs: Record<string, DeviceRun> = {};
      for (const d of connectedDevices(s)) runs[d.serial] = startedRun(s, d.serial);
      return { ...s, runs, installing: true, appsQueue: idleAppsQueue() };
    }
    case "registered":
      return withRun(s, a.serial, (run) => ({ ...run, registration: a.registration }));
    case "stepResult":
      return withRun(s, a.serial, (run) => ({
        ...run,
        steps: [...run.steps.filter((x) => x.id !== a.step.id), a.step],
      }));
    case "deviceDone":
      return withRun(s, a.serial, (run) => ({
        ...run,
        done: true,
        ok: a.ok,
        props: a.props,
        deviceId: a.deviceId,
        pairingCode: a.pairingCode,
        failure: a.failure ?? null,
      }));
    case "installFinished":
      return { ...s, installing: false };
    case "runResumed": {
      const r = a.record;
      return {
        ...s,
        property: r.property,
        rooms: r.rooms,
        devices: r.devices,
        release: r.release,
        apkPath: r.apkPath,
        assignments: r.assignments,
        runs: r.runs,
        installing: true,
        appsQueue: idleAppsQueue(),
        step: "install",
        resumed: a.kept,
      };
    }
    case "resumeTaken":
      return { ...s, resumed: null };
    case "appsLoaded": {
      // A list asked for a property that is no longer chosen is dropped.
      if (a.propertyId !== undefined && a.propertyId !== s.property?.id) return s;
      const offered = a.apps.map((x) => x.package);
      const selectedApps = s.apps === null ? offered : s.selectedApps.filter((p) => offered.includes(p));
      return { ...s, apps: a.apps, selectedApps };
    }
    case "toggleApp":
      if (appsLocked(s)) return s;
      return {
        ...s,
        selectedApps: s.selectedApps.includes(a.pkg)
          ? s.selectedApps.filter((p) => p !== a.pkg)
          : [...s.selectedApps, a.pkg],
      };
    case "selectAllApps":
      if (appsLocked(s)) return s;
      return { ...s, selectedApps: a.on ? (s.apps ?? []).map((x) => x.package) : [] };
    case "setInstallNow":
      if (appsLocked(s)) return s;
      return { ...s, installNow: a.on };
    case "appsSending":
      return { ...s, appsQueue: { status: "sending", error: null, byDevice: {} } };
    case "appsQueued":
      return { ...s, appsQueue: { status: "done", error: null, byDevice: a.byDevice } };
    case "appsFailed":
      return { ...s, appsQueue: { status: "failed", error: a.error, byDevice: {} } };
    case "pickFromSurvey": {
      const incoming = new Set(a.devices.map((d) => d.serial));
      return { ...s, devices: [...s.devices.filter((d) => !incoming.has(d.serial)), ...a.devices], step: "connect" };
    }
    case "preselectDevices": {
      if (s.installing || stepIndex(s.step) > stepIndex("rooms")) return s;
      const known = new Set(s.devices.map((d) => d.serial));
      const added: DeviceEntry[] = [];
      for (const d of a.devices) {
        if (d.state === "device" && !known.has(d.serial)) {
          known.add(d.serial);
          added.push(d);
        }
      }
      return added.length === 0 ? s : { ...s, devices: [...s.devices, ...added] };
    }
    case "openSurvey":
      if (s.property === null || s.installing || s.step === "report") return s;
      return { ...s, step: "survey" };
    case "next":
      return move(s, 1);
    case "back":
      return move(s, -1);
  }
}
