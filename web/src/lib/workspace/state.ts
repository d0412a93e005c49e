// The device workspace's state record and its pure reducer.
import type { DeviceEntry } from "../device/types";

export const WORKSPACE_TABS = ["tv", "install", "remote", "control", "history"] as const;
export type WorkspaceTab = (typeof WORKSPACE_TABS)[number];
export type WorkspaceMode = "single" | "multi";

export interface WorkspaceState {
  tab: WorkspaceTab;
  mode: WorkspaceMode;
  devices: DeviceEntry[];
  active: string | null;
  selected: string[];
}

export type WorkspaceAction =
  | { type: "tab"; tab: WorkspaceTab }
  | { type: "mode"; mode: WorkspaceMode }
  | { type: "deviceConnected"; device: DeviceEntry }
  | { type: "devicesListed"; devices: DeviceEntry[] }
  | { type: "deviceRemoved"; serial: string }
  | { type: "activate"; serial: string }
  | { type: "toggleSelected"; serial: string }
  | { type: "selectAll"; on: boolean }
  | { type: "reset" };

export function initialWorkspaceState(): WorkspaceState {
  return { tab: "tv", mode: "single", devices: [], active: null, selected: [] };
}

export function isReady(d: DeviceEntry): boolean {
  return d.state === "device";
}

function findReady(s: WorkspaceState, serial: string): DeviceEntry | undefined {
  const d = s.devices.find((e) => e.serial === serial);
  return d && isReady(d) ? d : undefined;
}

/** Keeps `active` and `selected` pointing into the device list. */
function normalise(s: WorkspaceState, devices: DeviceEntry[]): WorkspaceState {
  const has = (serial: string) => devices.some((d) => d.serial === serial);
  const active = s.active !== null && has(s.active) ? s.active : (devices.find(isReady)?.serial ?? null);
  return { ...s, devices, active, selected: s.selected.filter(has) };
}

export function workspaceReducer(s: WorkspaceState, a: WorkspaceAction): WorkspaceState {
  switch (a.type) {
    case "tab":
      return { ...s, tab: a.tab };
    case "mode": {
      const selected = a.mode === "multi" && s.selected.length === 0 && s.active !== null ? [s.active] : s.selected;
      return { ...s, mode: a.mode, selected };
    }
    case "deviceConnected": {
      const hadActive = s.active !== null;
      const devices = [...s.devices.filter((d) => d.serial !== a.device.serial), a.device];
      const next = normalise(s, devices);
      return !hadActive && isReady(a.device) ? { ...next, active: a.device.serial } : next;
    }
    case "devicesListed": {
      // A listing without a model (adb prints none for an offline TV) keeps the model known so far.
      const devices = s.devices.map((d) => {
        const n = a.devices.find((x) => x.serial === d.serial);
        return n ? { ...n, model: n.model ?? d.model } : d;
      });
      for (const n of a.devices) if (!devices.some((d) => d.serial === n.serial)) devices.push(n);
      return normalise(s, devices);
    }
    case "deviceRemoved":
      return normalise(
        s,
        s.devices.filter((d) => d.serial !== a.serial),
      );
    case "activate":
      return findReady(s, a.serial) ? { ...s, active: a.serial } : s;
    case "toggleSelected": {
      // A chosen TV that is no longer ready can still be taken out; only ready TVs are added.
      if (s.selected.includes(a.serial)) return { ...s, selected: s.selected.filter((x) => x !== a.serial) };
      return findReady(s, a.serial) ? { ...s, selected: [...s.selected, a.serial] } : s;
    }
    case "selectAll":
      return { ...s, selected: a.on ? s.devices.filter(isReady).map((d) => d.serial) : [] };
    case "reset":
      return initialWorkspaceState();
  }
}

/** The ready TVs, in list order. */
export function readyDevices(s: WorkspaceState): DeviceEntry[] {
  return s.devices.filter(isReady);
}

/** Select-all is ticked when there is a ready TV and every ready TV is chosen; TVs that are not ready never count. */
export function allReadySelected(s: WorkspaceState): boolean {
  const ready = readyDevices(s);
  return ready.length > 0 && ready.every((d) => s.selected.includes(d.serial));
}
