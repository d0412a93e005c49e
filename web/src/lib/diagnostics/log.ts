// The ten latest errors and the diagnostics text that a technician copies for support.
import { ApiError } from "../api/client";
import type { StepResult } from "../device/types";
import { redact } from "./redact";

const MAX_ERRORS = 10;

function cutChars(text: string, n: number): string {
  const chars = Array.from(text);
  return chars.length <= n ? text : chars.slice(0, n).join("");
}

/** A failure as text: an error's message, a text itself, anything else as JSON. */
export function failureAsText(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  if (typeof failure === "string") return failure;
  try {
    return JSON.stringify(failure) ?? String(failure);
  } catch {
    return String(failure);
  }
}

/** The register context's message: status and code of an ApiError, else the failure. */
export function registerFailureText(failure: unknown): string {
  return failure instanceof ApiError ? `${failure.status} ${failure.code}` : failureAsText(failure);
}

function utcTime(d: Date): string {
  const p = (n: number) => String(n).padStart(2, "0");
  return `${p(d.getUTCHours())}:${p(d.getUTCMinutes())}:${p(d.getUTCSeconds())}`;
}

export class RecentErrors {
  private entries: string[] = [];

  constructor(private readonly now: () => Date = () => new Date()) {}

  record(context: string, failure: unknown): void {
    const message = cutChars(redact(failureAsText(failure)), 300);
    this.entries.push(`${utcTime(this.now())} ${context}: ${message}`);
    if (this.entries.length > MAX_ERRORS) this.entries.splice(0, this.entries.length - MAX_ERRORS);
  }

  list(): string[] {
    return [...this.entries];
  }
}

/** The page's one error list. */
export const recentErrors = new RecentErrors();

/** Printable ASCII only, trimmed, cut; empty becomes "-". */
export function cleanField(value: string | null | undefined, max = 60): string {
  const kept = (value ?? "")
    .replace(/[^\x20-\x7e]/g, "")
    .trim()
    .slice(0, max);
  return kept === "" ? "-" : kept;
}

export function platformWord(userAgent: string | null | undefined): string {
  if (!userAgent) return "unknown";
  if (userAgent.includes("Android")) return "android";
  if (userAgent.includes("Windows")) return "windows";
  return "desktop";
}

export function systemName(userAgent: string | null | undefined): string {
  const ua = userAgent ?? "";
  const android = /Android ([0-9.]+)/.exec(ua);
  if (android) return `Android ${android[1]}`;
  if (ua.includes("Windows NT")) return "Windows";
  if (ua.includes("Mac OS X")) return "macOS";
  return "unknown";
}

export interface DiagnosticsTv {
  serial: string | null;
  model: string | null;
  androidVersion: string | null;
  appVersion: string | null;
  steps: StepResult[];
}

export interface DiagnosticsInput {
  installerVersion: string;
  userAgent: string | null;
  context: "wizard" | "workspace";
  tvs: DiagnosticsTv[];
  notes: string[];
  errors: string[];
  now: Date;
}

export function stepLine(s: StepResult): string {
  const parts = [`  ${s.id}`, s.status];
  if (s.code) parts.push(cleanField(s.code, 40));
  parts.push(`${(s.duration_ms / 1000).toFixed(1)} s`);
  if (s.command) parts.push(`[${cleanField(s.command, 60)}]`);
  if (s.timeout_secs !== undefined && s.timeout_secs !== null) parts.push(`(timeout ${s.timeout_secs} s)`);
  let line = parts.join(" ");
  if (s.detail && s.status !== "ok") line += ` — ${cutChars(redact(s.detail).replace(/\s+/g, " "), 200)}`;
  return line;
}

export function diagnosticsText(input: DiagnosticsInput): string {
  const lines = [
    "Qelvo Installer diagnostics",
    `time: ${input.now.toISOString()}`,
    `installer: ${cleanField(input.installerVersion, 20)} (${cleanField(platformWord(input.userAgent), 20)})`,
    `phone/pc: ${systemName(input.userAgent)}`,
    `context: ${input.context}`,
    `tvs: ${input.tvs.length}`,
  ];
  input.tvs.forEach((tv, i) => {
    lines.push(
      `TV ${i + 1}: ${cleanField(tv.serial, 80)} · ${cleanField(tv.model, 60)} · Android ${cleanField(tv.androidVersion, 12)} · app ${cleanField(tv.appVersion, 20)}`,
    );
    for (const s of tv.steps) lines.push(stepLine(s));
  });
  if (input.notes.length > 0) {
    lines.push("recent:");
    for (const note of input.notes) lines.push(`  ${cutChars(redact(note), 200)}`);
  }
  if (input.errors.length === 0) lines.push("errors: none");
  else {
    lines.push("errors:");
    for (const e of input.errors) lines.push(`  ${redact(e)}`);
  }
  return lines.join("\n");
}
