// The survey's rows as every view uses them: order, counts, picks, the
// device column, the CSV file and the guide place.
import { csvFile, dateText, propertyNameForFile, slug } from "../csv/csv";
import type { DeviceEntry, SurveyRow, SurveyStatus } from "../device/types";
import type { TranslationTable } from "../i18n";

export const SURVEY_STATUSES = [
  "ready",
  "needs_debug_auth",
  "needs_pairing_code",
  "dev_mode_off",
  "has_google_account",
  "installed",
  "unsupported",
] as const satisfies readonly SurveyStatus[];

/** The typed range text as the list sent to the survey: split at white space, commas and semicolons. */
export function splitRanges(text: string): string[] {
  return text.split(/[\s,;]+/).filter((piece) => piece !== "");
}

/** Sort key of an IP: each dot-separated part zero-padded to three digits. */
export function ipSortKey(ip: string): string {
  return ip
    .split(".")
    .map((part) => part.padStart(3, "0"))
    .join(".");
}

/** The rows in numeric address order (a new list). */
export function sortRows(rows: readonly SurveyRow[]): SurveyRow[] {
  return [...rows].sort((a, b) => {
    const ka = ipSortKey(a.ip);
    const kb = ipSortKey(b.ip);
    return ka < kb ? -1 : ka > kb ? 1 : 0;
  });
}

export type StatusCounts = Record<SurveyStatus, number>;

export function statusCounts(rows: readonly SurveyRow[]): StatusCounts {
  const counts = Object.fromEntries(SURVEY_STATUSES.map((s) => [s, 0])) as StatusCounts;
  for (const r of rows) if (Object.prototype.hasOwnProperty.call(counts, r.status)) counts[r.status] += 1;
  return counts;
}

/** The upload's summary: the statuses with a count above 0, in status order. */
export function uploadSummary(rows: readonly SurveyRow[]): Record<string, number> {
  const counts = statusCounts(rows);
  const out: Record<string, number> = {};
  for (const s of SURVEY_STATUSES) if (counts[s] > 0) out[s] = counts[s];
  return out;
}

export function readyIps(rows: readonly SurveyRow[]): string[] {
  return rows.filter((r) => r.status === "ready").map((r) => r.ip);
}

/** The TVs picked for the connect step: ready rows in the selection, in row order. */
export function pickTargets(sortedRows: readonly SurveyRow[], selection: ReadonlySet<string>): DeviceEntry[] {
  return sortedRows
    .filter((r) => r.status === "ready" && selection.has(r.ip))
    .map((r) => {
      const entry: DeviceEntry = { serial: `${r.ip}:5555`, transport: "tcp", state: "device" };
      if (r.model) entry.model = r.model;
      return entry;
    });
}

/** The Device column: brand and model, else the name, else a dash. */
export function deviceText(row: SurveyRow): string {
  const made = [row.brand, row.model].filter((p): p is string => typeof p === "string" && p !== "").join(" ");
  if (made !== "") return made;
  if (row.name) return row.name;
  return "—";
}

/**
 * The OS column: "Android" from the tables for android, the tables' word for
 * the other known systems, and any other word with its first letter in capitals.
 */
export function osText(t: TranslationTable, os: string): string {
  if (os === "android") return t.ws.control.android;
  const known = t.survey.osName as Record<string, string>;
  if (Object.prototype.hasOwnProperty.call(known, os)) return known[os];
  return os.charAt(0).toUpperCase() + os.slice(1);
}

export const SURVEY_CSV_COLUMNS = [
  "ip",
  "mac",
  "name",
  "brand",
  "model",
  "android_version",
  "os",
  "status",
  "status_label",
  "our_app_version",
  "device_owner",
  "notes",
  "fix",
];

function known(status: string): status is SurveyStatus {
  return (SURVEY_STATUSES as readonly string[]).includes(status);
}

export function surveyCsv(sortedRows: readonly SurveyRow[], t: TranslationTable): string {
  return csvFile(
    SURVEY_CSV_COLUMNS,
    sortedRows.map((r) => [
      r.ip,
      r.mac,
      r.name,
      r.brand,
      r.model,
      r.android_version,
      r.os,
      r.status,
      known(r.status) ? t.survey.status[r.status] : "",
      r.our_app_version,
      r.device_owner === true ? "yes" : r.device_owner === false ? "no" : "",
      r.notes,
      known(r.status) ? t.survey.fix[r.status] : "",
    ]),
  );
}

export function surveyFileName(propertyName: string | null | undefined, now: Date = new Date()): string {
  return `qelvo-survey-${slug(propertyNameForFile(propertyName))}-${dateText(now)}.csv`;
}

export type GuidePlaceForRows = { place: number | "wireless" | undefined } | null;

/**
 * Where the guide's open button for these rows leads: step 5 when every row
 * that needs TV-side work only needs approval, the wireless section when all
 * need a pairing code, else the top; null (no button) when none needs work.
 */
export function guidePlaceForRows(rows: readonly SurveyRow[]): GuidePlaceForRows {
  const needing = rows.filter(
    (r) => r.status === "dev_mode_off" || r.status === "needs_debug_auth" || r.status === "needs_pairing_code",
  );
  if (needing.length === 0) return null;
  if (needing.every((r) => r.status === "needs_debug_auth")) return { place: 5 };
  if (needing.every((r) => r.status === "needs_pairing_code")) return { place: "wireless" };
  return { place: undefined };
}

const RANGE_REFUSALS = ["invalid range:", "prefix too large:", "not a private address:", "too many hosts"];

/** Whether a survey failure is the back end refusing the typed range text. */
export function isRangeRefusal(failure: unknown): boolean {
  const text = typeof failure === "string" ? failure : failure instanceof Error ? failure.message : "";
  return RANGE_REFUSALS.some((start) => text.startsWith(start));
}
