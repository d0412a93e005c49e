// Component-test kit for the workspace: a scripted device adapter, a cloud stand-in and a harness
// that keeps the workspace and wizard state the way the page shell does.
import { cleanup } from "@testing-library/preact";
import { useReducer, useState } from "preact/hooks";
import { afterEach, vi, type Mock } from "vitest";
import type { ApiClient } from "../../lib/api/client";
import type { MeResponse, ReleaseRecord } from "../../lib/api/types";
import type { ShellBridge } from "../../lib/bridge";
import type { DeviceLayer } from "../../lib/device";
import { ADAPTER_OPERATIONS, BusyTracker, trackedAdapter, type DeviceAdapter } from "../../lib/device/adapter";
import type { DeviceEntry, DeviceOverview, DeviceState } from "../../lib/device/types";
import type { Language } from "../../lib/i18n";
import { renderWithLang } from "../../lib/testing/render";
export { deferred } from "../../lib/testing/deferred";
import { initialWizardState, wizardReducer, type WizardAction, type WizardState } from "../../lib/wizard/state";
import type { HistoryStorage } from "../../lib/workspace/history";
import { initialWorkspaceState, workspaceReducer, type WorkspaceState } from "../../lib/workspace/state";
import { Workspace } from "./Workspace";

afterEach(() => cleanup());

export const tv = (serial: string, state: DeviceState = "device", model?: string): DeviceEntry => ({
  serial,
  transport: "tcp",
  state,
  model,
});

export const overview = (serial: string, o: Partial<DeviceOverview> = {}): DeviceOverview => ({
  serial,
  name: `Name ${serial}`,
  model: "M55",
  androidVersion: "11",
  sdk: 30,
  ip: null,
  installed: null,
  launcher: { current: null, isOurs: false, recorded: null, deviceOwner: false },
  ...o,
});

export const release = (version_code: number, version_name: string | null = null): ReleaseRecord => ({
  version_code,
  version_name,
  channel: "stable",
  size_bytes: 10,
  sha256: `${version_code}`.padEnd(64, "a"),
  url: "https://cloud.test/a.apk",
});

/** An adapter whose every operation is a mock; unscripted ones reject "not scripted". */
export type ScriptedAdapter = { [K in keyof DeviceAdapter]: Mock<DeviceAdapter[K]> };

export function scriptedAdapter(overrides: Partial<DeviceAdapter> = {}): ScriptedAdapter {
  const base: Partial<DeviceAdapter> = {
    platformInfo: async () => ({ platform: "linux", usb: false, adbReady: true }),
    overview: async (serial) => overview(serial),
    details: async () => ({
      name: "n",
      manufacturer: "Acme",
      model: "M55",
      androidVersion: "11",
      sdk: 30,
      storageFreeBytes: 4294967296,
      storageTotalBytes: 8589934592,
      ip: "10.0.0.5",
      mac: "a4:4e:31:0b:22:17",
    }),
  };
  const names = ADAPTER_OPERATIONS;
  const out: Record<string, ReturnType<typeof vi.fn>> = {};
  for (const n of names) {
    const impl =
      (overrides as Record<string, unknown>)[n] ??
      (base as Record<string, unknown>)[n] ??
      (() => Promise.reject("not scripted"));
    out[n] = vi.fn(impl as (...a: unknown[]) => unknown);
  }
  return out as unknown as ScriptedAdapter;
}

export class MemoryStorage implements HistoryStorage {
  data = new Map<string, string>();
  getItem(k: string) {
    return this.data.has(k) ? this.data.get(k)! : null;
  }
  setItem(k: string, v: string) {
    this.data.set(k, v);
  }
  removeItem(k: string) {
    this.data.delete(k);
  }
  key(i: number) {
    return [...this.data.keys()][i] ?? null;
  }
  get length() {
    return this.data.size;
  }
}

export interface HarnessOptions {
  adapter?: ScriptedAdapter;
  ws?: Partial<WorkspaceState>;
  wizard?: Partial<WizardState>;
  api?: Partial<ApiClient>;
  bridge?: ShellBridge | null;
  storage?: HistoryStorage | null;
  lang?: Language;
  onOpenWizard?: () => void;
}

export const ME: MeResponse = {
  properties: [
    { id: "p1", name: "Grand Hotel" },
    { id: "p2", name: "Sea View" },
  ],
};

export function renderWorkspace(o: HarnessOptions = {}) {
  const adapter = o.adapter ?? scriptedAdapter();
  const busy = new BusyTracker();
  const layer: DeviceLayer = { bridge: o.bridge ?? null, adapter: trackedAdapter(adapter, busy), busy };
  const api = (o.api ?? {}) as ApiClient;
  const storage: HistoryStorage | null = o.storage === undefined ? new MemoryStorage() : o.storage;
  const handle: { ws: WorkspaceState; wizard: WizardState; wizardActions: WizardAction[]; leave: () => void } = {
    ws: initialWorkspaceState(),
    wizard: initialWizardState(),
    wizardActions: [],
    leave: () => {},
  };
  function Harness() {
    const [ws, wsDispatch] = useReducer(workspaceReducer, { ...initialWorkspaceState(), ...o.ws });
    const [wizard, dispatch] = useReducer(
      (s: WizardState, a: WizardAction) => {
        handle.wizardActions.push(a);
        return wizardReducer(s, a);
      },
      { ...initialWizardState(), step: "hotel", me: ME, ...o.wizard },
    );
    // Taking the view away (call inside act) keeps both states, as a switch to the wizard does.
    const [shown, setShown] = useState(true);
    handle.ws = ws;
    handle.wizard = wizard;
    handle.leave = () => setShown(false);
    if (!shown) return null;
    return (
      <Workspace
        ws={ws}
        wsDispatch={wsDispatch}
        state={wizard}
        dispatch={dispatch}
        api={api}
        devices={layer}
        onOpenWizard={o.onOpenWizard ?? (() => {})}
        historyStorage={storage}
      />
    );
  }
  const view = renderWithLang(<Harness />, o.lang ?? "en");
  return { ...view, adapter, busy, storage, handle };
}
