// Diagnostics input from the wizard state and from the device workspace.
import type { DeviceEntry, DeviceOverview } from "../device/types";
import type { WizardState } from "../wizard/state";
import type { DiagnosticsInput, DiagnosticsTv } from "./log";

export interface DiagnosticsBase {
  installerVersion: string;
  userAgent: string | null;
  errors: string[];
  now: Date;
}

export function wizardDiagnostics(state: WizardState, base: DiagnosticsBase): DiagnosticsInput {
  const tvs: DiagnosticsTv[] = state.devices.map((d) => {
    const run = state.runs[d.serial];
    return {
      serial: d.serial,
      model: run?.props?.model ?? d.model ?? null,
      androidVersion: run?.props?.androidVersion ?? null,
      appVersion: null,
      steps: run?.steps ?? [],
    };
  });
  const r = state.release;
  const notes = [
    `wizard step: ${state.step}`,
    r ? `release ${r.version_name ?? "-"} (${r.version_code})` : "release -",
  ];
  return { ...base, context: "wizard", tvs, notes };
}

export type WorkspaceTv = Pick<DeviceEntry, "serial" | "state" | "model">;

export interface HistoryNote {
  at: string;
  serial: string;
  action: string;
  result: string;
  code?: string;
}

export function workspaceDiagnostics(
  devices: WorkspaceTv[],
  overview: DeviceOverview | null,
  history: HistoryNote[],
  base: DiagnosticsBase,
): DiagnosticsInput {
  const tvs: DiagnosticsTv[] = devices.map((d) => {
    const serial = `${d.serial} (${d.state})`;
    if (overview && overview.serial === d.serial) {
      const app = overview.installed
        ? `${overview.installed.versionName ?? "-"} (${overview.installed.versionCode})`
        : "not installed";
      return { serial, model: overview.model, androidVersion: overview.androidVersion, appVersion: app, steps: [] };
    }
    return { serial, model: d.model ?? null, androidVersion: null, appVersion: null, steps: [] };
  });
  const notes = history
    .slice(0, 10)
    .map((h) => [h.at, h.serial, h.action, h.result, ...(h.code ? [h.code] : [])].join(" "));
  return { ...base, context: "workspace", tvs, notes };
}
