// The page's one way to the computer and the TVs.
import { releaseVersionText } from "../api/release";
import type { ReleaseRecord } from "../api/types";
import type { ShellBridge, Unlisten } from "../bridge";
import { invokeCommand, type CommandName, type EventName, type EventPayloads, type KeptRun } from "../commands";
import type {
  ActionOutcome,
  BatchAction,
  ConnectProgress,
  ControlAction,
  DeviceDetails,
  DeviceEntry,
  DeviceInfo,
  DeviceOverview,
  NetworkInfo,
  PairResult,
  PlatformInfo,
  PrecheckResult,
  ProvisionJob,
  ProvisionOutcome,
  ProvisionProgressEvent,
  ProvisionStepEvent,
  RemoteKey,
  SurveyRow,
} from "./types";

export type ProgressCallback = (p: ConnectProgress) => void;

export interface DeviceAdapter {
  platformInfo(): Promise<PlatformInfo>;
  ensureAdb(): Promise<void>;
  list(): Promise<DeviceEntry[]>;
  connect(ip: string, port?: number, onProgress?: ProgressCallback, waitSecs?: number): Promise<DeviceEntry>;
  pair(ip: string, port: number, code: string): Promise<PairResult>;
  findConnectPort(ip: string, guid: string | null): Promise<number | null>;
  wirelessConnect(ip: string, port: number, onProgress?: ProgressCallback, waitSecs?: number): Promise<DeviceEntry>;
  lanScan(): Promise<string[]>;
  networkInfo(): Promise<NetworkInfo>;
  surveyScan(ranges?: string[]): Promise<SurveyRow[]>;
  props(serial: string): Promise<DeviceInfo>;
  precheck(serial: string): Promise<PrecheckResult>;
  fetchApk(release: ReleaseRecord): Promise<string>;
  provisionBatch(
    jobs: ProvisionJob[],
    concurrency: number,
    onStep: (e: ProvisionStepEvent) => void,
    onProgress?: (e: ProvisionProgressEvent) => void,
    /** The page's own record of the run, kept with it in the back end. */
    record?: unknown,
  ): Promise<ProvisionOutcome[]>;
  /** The run the back end keeps, as it stands (null: none). */
  keptRun(): Promise<KeptRun | null>;
  /** Waits for the kept run's end with its events, and takes it: the back end forgets it. */
  takeRun(
    onStep?: (e: ProvisionStepEvent) => void,
    onProgress?: (e: ProvisionProgressEvent) => void,
  ): Promise<KeptRun | null>;
  overview(serial: string): Promise<DeviceOverview>;
  setLauncher(serial: string, on: boolean): Promise<ActionOutcome>;
  installApp(serial: string, apkPath: string, release: ReleaseRecord): Promise<ActionOutcome>;
  uninstallApp(serial: string): Promise<ActionOutcome>;
  remoteKey(serial: string, key: RemoteKey): Promise<ActionOutcome>;
  remoteText(serial: string, text: string): Promise<ActionOutcome>;
  control(serial: string, action: ControlAction): Promise<ActionOutcome>;
  screenshot(serial: string): Promise<string>;
  details(serial: string): Promise<DeviceDetails>;
  batch(
    serials: string[],
    action: BatchAction,
    concurrency: number,
    onOutcome: (o: ActionOutcome) => void,
  ): Promise<ActionOutcome[]>;
}

export const PAIRING_ERROR_CODES = [
  "wrong_code",
  "pair_refused",
  "network",
  "tls",
  "not_paired",
  "connect_refused",
  "tcpip_failed",
  "auth_pending",
  "unauthorized",
  "protocol",
  "key",
  "pair_failed",
  "adb_too_old",
  "invalid_target",
  "generic",
] as const;
export type PairingErrorCode = (typeof PAIRING_ERROR_CODES)[number];

/** A connect or pairing failure as one of the reason codes the page explains. */
export function normalizePairingError(failure: unknown): PairingErrorCode {
  const text = typeof failure === "string" ? failure : failure instanceof Error ? failure.message : "";
  if (text === "invalid_code") return "wrong_code";
  return (PAIRING_ERROR_CODES as readonly string[]).includes(text) ? (text as PairingErrorCode) : "generic";
}

type Subscription = { [E in EventName]: [E, (payload: EventPayloads[E]) => void] }[EventName];

function subscription<E extends EventName>(event: E, handler: (payload: EventPayloads[E]) => void): Subscription {
  return [event, handler] as Subscription;
}

/** Subscribes to every event first, runs the call, and always unsubscribes. */
async function withEvents<T>(bridge: ShellBridge, subs: Subscription[], call: () => Promise<T>): Promise<T> {
  const unlisteners: Unlisten[] = [];
  const unsubscribeAll = async () => {
    for (const off of unlisteners.splice(0).reverse()) {
      try {
        await off();
      } catch {
        // the listener is gone with the call either way
      }
    }
  };
  try {
    for (const [event, handler] of subs)
      unlisteners.push(await bridge.listen(event, handler as (payload: unknown) => void));
  } catch (e) {
    await unsubscribeAll();
    throw e;
  }
  try {
    return await call();
  } finally {
    await unsubscribeAll();
  }
}

/** The adapter over the shell's command bridge. Answers and failures pass unchanged. */
export function bridgeDeviceAdapter(bridge: ShellBridge): DeviceAdapter {
  const call = <N extends CommandName>(name: N, args: Record<string, unknown> = {}) =>
    invokeCommand(bridge, name, args);

  const connectWithProgress = (
    command: "device_connect" | "device_wireless_connect",
    ip: string,
    port: number,
    onProgress: ProgressCallback | undefined,
    waitSecs: number | undefined,
  ) => {
    const args = { ip, port, waitSecs: waitSecs ?? null };
    if (!onProgress) return call(command, args);
    const target = `${ip}:${port}`;
    return withEvents(
      bridge,
      [
        subscription("device://connect-progress", (payload) => {
          if (payload && typeof payload === "object" && payload.target === target) onProgress(payload);
        }),
      ],
      () => call(command, args),
    );
  };

  return {
    platformInfo: () => call("platform_info"),
    ensureAdb: async () => {
      await call("ensure_adb");
    },
    list: () => call("device_list"),
    connect: (ip, port = 5555, onProgress, waitSecs) =>
      connectWithProgress("device_connect", ip, port, onProgress, waitSecs),
    pair: (ip, port, code) => call("device_pair", { ip, port, code }),
    findConnectPort: (ip, guid) => call("device_find_connect_port", { ip, guid }),
    wirelessConnect: (ip, port, onProgress, waitSecs) =>
      connectWithProgress("device_wireless_connect", ip, port, onProgress, waitSecs),
    lanScan: () => call("lan_scan"),
    networkInfo: () => call("network_info"),
    surveyScan: (ranges) => call("survey_scan", { ranges: ranges && ranges.length > 0 ? ranges : null }),
    props: (serial) => call("device_props", { serial }),
    precheck: (serial) => call("device_precheck", { serial }),
    fetchApk: (release) =>
      call("apk_fetch", {
        url: release.url,
        sha256: release.sha256,
        size: release.size_bytes,
        version: releaseVersionText(release),
      }),
    provisionBatch: (jobs, concurrency, onStep, onProgress, record) => {
      const subs = [subscription("provision://step", onStep)];
      if (onProgress) subs.push(subscription("provision://progress", onProgress));
      return withEvents(bridge, subs, () => call("provision_batch", { jobs, concurrency, page: record ?? null }));
    },
    keptRun: () => call("provision_run", { wait: false }),
    takeRun: (onStep, onProgress) => {
      const subs: Subscription[] = [];
      if (onStep) subs.push(subscription("provision://step", onStep));
      if (onProgress) subs.push(subscription("provision://progress", onProgress));
      return withEvents(bridge, subs, async () => {
        // What came between the caller's first look and the listening: a look once listening.
        if (subs.length > 0) {
          const now = await call("provision_run", { wait: false });
          now?.steps.forEach((e) => onStep?.(e));
          now?.live.forEach((e) => onProgress?.(e));
        }
        return call("provision_run", { wait: true });
      });
    },
    overview: (serial) => call("device_overview", { serial }),
    setLauncher: (serial, on) => call("launcher_set", { serial, on }),
    installApp: (serial, apkPath, release) =>
      call("app_install", { serial, apkPath, sha256: release.sha256, versionCode: release.version_code }),
    uninstallApp: (serial) => call("app_uninstall", { serial }),
    remoteKey: (serial, key) => call("remote_key", { serial, key }),
    remoteText: (serial, text) => call("remote_text", { serial, text }),
    control: (serial, action) => call("device_control", { serial, action }),
    screenshot: (serial) => call("device_screenshot", { serial }),
    details: (serial) => call("device_details", { serial }),
    batch: (serials, action, concurrency, onOutcome) =>
      withEvents(bridge, [subscription("workspace://action", (p) => onOutcome(p.outcome))], () =>
        call("workspace_batch", { serials, action, concurrency }),
      ),
  };
}

/** Counts running long device operations. */
export class BusyTracker {
  private count = 0;
  private readonly listeners = new Set<() => void>();

  running(): boolean {
    return this.count > 0;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  private changed(by: number): void {
    this.count += by;
    for (const l of [...this.listeners]) {
      try {
        l();
      } catch {
        // one listener's fault must not stop the count
      }
    }
  }

  async track<T>(call: () => Promise<T>): Promise<T> {
    this.changed(1);
    try {
      return await call();
    } finally {
      this.changed(-1);
    }
  }
}

/** Every operation of a device adapter, by name. */
export const ADAPTER_OPERATIONS = [
  "platformInfo",
  "ensureAdb",
  "list",
  "connect",
  "pair",
  "findConnectPort",
  "wirelessConnect",
  "lanScan",
  "networkInfo",
  "surveyScan",
  "props",
  "precheck",
  "fetchApk",
  "provisionBatch",
  "keptRun",
  "takeRun",
  "overview",
  "setLauncher",
  "installApp",
  "uninstallApp",
  "remoteKey",
  "remoteText",
  "control",
  "screenshot",
  "details",
  "batch",
] as const satisfies readonly (keyof DeviceAdapter)[];

const TRACKED_OPERATIONS: ReadonlySet<string> = new Set([
  "provisionBatch",
  "installApp",
  "uninstallApp",
  "setLauncher",
  "batch",
]);

/** The adapter with its long operations counted by the tracker; everything else passes through. */
type Operation = (...args: unknown[]) => Promise<unknown>;

/** An adapter whose every operation is made by `make`. */
function adapterOf(make: (name: (typeof ADAPTER_OPERATIONS)[number]) => Operation): DeviceAdapter {
  const out: Record<string, Operation> = {};
  for (const name of ADAPTER_OPERATIONS) out[name] = make(name);
  return out as unknown as DeviceAdapter;
}

export function trackedAdapter(inner: DeviceAdapter, tracker: BusyTracker): DeviceAdapter {
  return adapterOf((name) => {
    const op = (inner[name] as Operation).bind(inner);
    return TRACKED_OPERATIONS.has(name) ? (...args) => tracker.track(() => op(...args)) : op;
  });
}

/** The adapter `load` gives, fetched at the first call; a failed fetch is tried again at the next call. */
export function deferredAdapter(load: () => Promise<DeviceAdapter>): DeviceAdapter {
  let pending: Promise<DeviceAdapter> | null = null;
  const ready = () =>
    (pending ??= load().catch((e: unknown) => {
      pending = null;
      throw e;
    }));
  return adapterOf(
    (name) =>
      (...args) =>
        ready().then((inner) => (inner[name] as Operation).apply(inner, args)),
  );
}

/** The installer version text for the diagnostics log. */
export async function installerVersionText(bridge: ShellBridge | null): Promise<string> {
  if (!bridge) return "web";
  try {
    const answer = await invokeCommand(bridge, "app_version");
    return typeof answer?.versionName === "string" ? answer.versionName : "unknown";
  } catch {
    return "unknown";
  }
}
