// CSV text shared by every export, and handing a finished file over for saving.
import { shellBridge, type ShellBridge } from "../bridge";
import { invokeCommand } from "../commands";

const FORMULA_START = /^[=+\-@\t\r]/;

/**
 * One written field of a data line: formula guard, then quoting. A semicolon
 * is quoted too: spreadsheets set to Indonesian and most European locales split
 * on it, and an unquoted "a;=cmd" would there become a cell that starts with "=".
 */
export function csvField(value: string | number | boolean | null | undefined): string {
  let text = value === null || value === undefined ? "" : String(value);
  if (FORMULA_START.test(text)) text = `'${text}`;
  if (/[",;\r\n]/.test(text)) return `"${text.replace(/"/g, '""')}"`;
  return text;
}

/** Byte-order mark, header line and data lines, each ended by CR LF. */
export function csvFile(columns: string[], rows: (string | number | boolean | null | undefined)[][]): string {
  const lines = [columns.join(","), ...rows.map((row) => row.map(csvField).join(","))];
  return `\uFEFF${lines.join("\r\n")}\r\n`;
}

/** The longest slug a file name carries, far below the file systems' 255-byte names. */
export const SLUG_MAX = 80;

/**
 * A property name for a file name: lower case, runs of other characters as one
 * "-", at most SLUG_MAX characters (all ASCII, so a cut never splits a character).
 */
export function slug(name: string): string {
  return name
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-/, "")
    .slice(0, SLUG_MAX)
    .replace(/-$/, "");
}

/** The UTC date as YYYY-MM-DD. */
export function dateText(now: Date = new Date()): string {
  const p = (n: number, w = 2) => String(n).padStart(w, "0");
  return `${p(now.getUTCFullYear(), 4)}-${p(now.getUTCMonth() + 1)}-${p(now.getUTCDate())}`;
}

/** The name used in file names when no property is chosen. */
export function propertyNameForFile(name: string | null | undefined): string {
  return name ?? "property";
}

export interface SaveEnvironment {
  bridge?: ShellBridge | null;
  document?: Document | null;
  createObjectURL?: (blob: Blob) => string;
  revokeObjectURL?: (url: string) => void;
}

function browserDownload(fileName: string, contents: string, env: SaveEnvironment): string {
  const doc = env.document ?? (globalThis as { document?: Document }).document;
  if (!doc) throw new Error("no document to download from");
  const create = env.createObjectURL ?? ((b: Blob) => URL.createObjectURL(b));
  const revoke = env.revokeObjectURL ?? ((u: string) => URL.revokeObjectURL(u));
  const url = create(new Blob([contents], { type: "text/csv;charset=utf-8" }));
  const link = doc.createElement("a");
  link.href = url;
  link.download = fileName;
  link.style.display = "none";
  doc.body.appendChild(link);
  try {
    link.click();
  } finally {
    link.remove();
    setTimeout(() => revoke(url), 0);
  }
  return fileName;
}

/**
 * Saves a CSV file: through report_save inside the shell (the file lands in
 * Downloads), as a browser download otherwise.
 */
export async function saveFile(fileName: string, contents: string, env: SaveEnvironment = {}): Promise<unknown> {
  const bridge = env.bridge === undefined ? shellBridge() : env.bridge;
  if (bridge) return invokeCommand(bridge, "report_save", { fileName, contents });
  return browserDownload(fileName, contents, env);
}
