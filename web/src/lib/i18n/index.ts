// The page's two languages. Indonesian is the default; nothing falls back
// from one language to the other.
import { en } from "./en";
import { id } from "./id";

export { en, id };
export type TranslationTable = typeof en;

export type Language = "id" | "en";
export const DEFAULT_LANGUAGE: Language = "id";
export const tables: Record<Language, TranslationTable> = { id, en };

/** A text chosen now and put into words when drawn, so that it follows a switch of language. */
export type Say = (t: TranslationTable) => string;

export type InterpolationValues = Record<string, string | number | undefined | null>;

const PLACEHOLDER = /\{(\w+)\}/g;

/** Fills `{name}` placeholders; unknown names stay in the text as written. */
export function interpolate(text: string, values: InterpolationValues = {}): string {
  return text.replace(PLACEHOLDER, (whole, name: string) => {
    if (!Object.prototype.hasOwnProperty.call(values, name)) return whole;
    const v = values[name];
    if (v === undefined || v === null) return whole;
    return typeof v === "number" ? String(v) : v;
  });
}

/** A text about `n` things: `one` for exactly 1, else `many`; `{n}` and the other `values` filled in. */
export function countText(n: number, one: string, many: string, values: InterpolationValues = {}): string {
  return interpolate(n === 1 ? one : many, { ...values, n });
}

/** Placeholder names of one text, in order of first appearance. */
export function placeholders(text: string): string[] {
  const seen: string[] = [];
  for (const m of text.matchAll(PLACEHOLDER)) if (!seen.includes(m[1])) seen.push(m[1]);
  return seen;
}

interface CodedArea {
  codes: { unknown: string } & Record<string, string>;
}

/** The area's text for a failure code, or its `codes.unknown` text. */
export function codeMessage(area: CodedArea, code?: string | null): string {
  if (code && Object.prototype.hasOwnProperty.call(area.codes, code)) {
    const text = area.codes[code];
    if (typeof text === "string") return text;
  }
  return area.codes.unknown;
}

/** Text under a dotted key path, or undefined when the path does not lead to a text. */
export function lookup(table: TranslationTable, path: string): string | undefined {
  let node: unknown = table;
  for (const part of path.split(".")) {
    if (node === null || typeof node !== "object" || Array.isArray(node)) return undefined;
    node = (node as Record<string, unknown>)[part];
  }
  return typeof node === "string" ? node : undefined;
}

/** Every leaf key path of a table (list-valued leaves count as one key). */
export function keyPaths(table: object, prefix = ""): string[] {
  const out: string[] = [];
  for (const [k, v] of Object.entries(table)) {
    const path = prefix ? `${prefix}.${k}` : k;
    if (v !== null && typeof v === "object" && !Array.isArray(v)) out.push(...keyPaths(v, path));
    else out.push(path);
  }
  return out;
}
