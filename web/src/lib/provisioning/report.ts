// The install report: one row per TV of the run, its sort, its CSV file.
import type { QueueAppsResponse } from "../api/types";
import { csvFile, dateText, propertyNameForFile, slug } from "../csv/csv";
import type { TranslationTable } from "../i18n";
import type { WizardState } from "../wizard/state";
import { runHintCode } from "./hints";

export interface InstallReportRow {
  room: string;
  serial: string;
  model: string;
  androidVersion: string;
  appVersion: string;
  result: "ok" | "failed";
  deviceId: string;
  steps: Record<string, string>;
  appsQueued: string;
  hint: string;
}

export const REPORT_STEP_IDS = [
  "props",
  "precheck",
  "install",
  "device_owner",
  "grant",
  "launch",
  "verify",
  "register",
] as const;

export const INSTALL_CSV_COLUMNS = [
  "room",
  "serial",
  "model",
  "android_version",
  "app_version",
  "result",
  "device_id",
  ...REPORT_STEP_IDS,
  "apps_queued",
  "hint",
];

const collator = new Intl.Collator(undefined, { numeric: true });

/** By room, reading runs of digits as numbers; rows without a room first; ties keep their order. */
export function sortByRoom(rows: InstallReportRow[]): InstallReportRow[] {
  return rows
    .map((row, i) => ({ row, i }))
    .sort((a, b) => {
      const ea = a.row.room === "";
      const eb = b.row.room === "";
      if (ea !== eb) return ea ? -1 : 1;
      return collator.compare(a.row.room, b.row.room) || a.i - b.i;
    })
    .map((x) => x.row);
}

/** The rows of the report, sorted. Room and app version are the ones each run started with. */
export function installReportRows(s: WizardState, t: TranslationTable): InstallReportRow[] {
  const names = new Map<string, string>();
  for (const app of s.apps ?? []) if (typeof app.name === "string") names.set(app.package, app.name);
  const rows = Object.entries(s.runs).map(([serial, run]): InstallReportRow => {
    const steps: Record<string, string> = {};
    for (const step of run.steps) steps[step.id] = step.status;
    let appsQueued = "";
    if (run.ok && run.deviceId !== null) {
      if (s.appsQueue.status === "failed") appsQueued = t.report.appsFailed;
      else appsQueued = (s.appsQueue.byDevice[run.deviceId] ?? []).map((p) => names.get(p) ?? p).join("; ");
    }
    // A TV that ended without an outcome has no failed step to explain it.
    const hintCode = runHintCode(run.steps) ?? (run.failure !== null ? "unknown" : null);
    return {
      room: run.roomNumber,
      serial,
      model: run.props?.model ?? "",
      androidVersion: run.props?.androidVersion ?? "",
      appVersion: run.appVersion,
      result: run.ok ? "ok" : "failed",
      deviceId: run.deviceId ?? "",
      steps,
      appsQueued,
      hint: hintCode ? t.hints[hintCode] : "",
    };
  });
  return sortByRoom(rows);
}

export function installCsv(rows: InstallReportRow[]): string {
  return csvFile(
    INSTALL_CSV_COLUMNS,
    rows.map((r) => [
      r.room,
      r.serial,
      r.model,
      r.androidVersion,
      r.appVersion,
      r.result,
      r.deviceId,
      ...REPORT_STEP_IDS.map((id) => r.steps[id] ?? ""),
      r.appsQueued,
      r.hint,
    ]),
  );
}

export function installFileName(propertyName: string | null | undefined, now: Date = new Date()): string {
  return `qelvo-install-${slug(propertyNameForFile(propertyName))}-${dateText(now)}.csv`;
}

/** The cloud's queue answer as a map from device id to its queued packages. */
export function byDeviceFrom(answer: QueueAppsResponse): Record<string, string[]> {
  const out: Record<string, string[]> = {};
  for (const entry of answer.devices ?? []) out[entry.device_id] = (entry.queued ?? []).map((q) => q.package);
  return out;
}
