// The step summary sent to the cloud with a TV's provision report.
import type { ReportStep, ReportStepName, ReportStepResult } from "../api/types";
import type { StepResult } from "../device/types";

const GROUPS: [ReportStepName, string[]][] = [
  ["connect", ["props"]],
  ["install", ["install"]],
  ["device_owner", ["device_owner"]],
  ["permissions", ["grant"]],
  ["set_home", ["launch", "verify"]],
  ["pair", ["register"]],
];

export const SUMMARY_DETAIL_MAX = 500;
export const SUMMARY_DURATION_MAX_MS = 3_600_000;

function mapped(status: StepResult["status"]): ReportStepResult {
  return status === "ok" || status === "skipped" ? status : "failed";
}

function piece(step: StepResult): string {
  if (step.code) return step.code;
  return step.status === "ok" ? "" : (step.detail ?? "");
}

/** "download" first, then one entry per group that has a result; "precheck" is not reported. */
export function stepSummary(steps: StepResult[]): ReportStep[] {
  const out: ReportStep[] = [{ step: "download", result: "ok" }];
  for (const [name, ids] of GROUPS) {
    const members = steps.filter((s) => ids.includes(s.id));
    if (members.length === 0) continue;
    const results = members.map((s) => mapped(s.status));
    const result: ReportStepResult = results.includes("failed")
      ? "failed"
      : results.every((r) => r === "skipped")
        ? "skipped"
        : "ok";
    const entry: ReportStep = { step: name, result };
    const detail = Array.from(
      members
        .map(piece)
        .filter((p) => p !== "")
        .join("; "),
    )
      .slice(0, SUMMARY_DETAIL_MAX)
      .join("");
    if (detail !== "") entry.detail = detail;
    entry.duration_ms = Math.min(
      SUMMARY_DURATION_MAX_MS,
      members.reduce((sum, s) => sum + s.duration_ms, 0),
    );
    out.push(entry);
  }
  return out;
}
