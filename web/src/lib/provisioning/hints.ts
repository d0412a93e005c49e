// Hint codes: the failure codes the page explains to the technician.
import type { StepResult } from "../device/types";

export const HINT_CODES = [
  "accounts_present",
  "users_present",
  "other_owner",
  "already_provisioned",
  "unauthorized",
  "offline",
  "insufficient_storage",
  "version_downgrade",
  "install_failed",
  "grant_failed",
  "launch_failed",
  "home_not_set",
  "register_failed",
  "room_not_contracted",
  "timeout",
  "unknown",
] as const;
export type HintCode = (typeof HINT_CODES)[number];

const KNOWN: ReadonlySet<string> = new Set(HINT_CODES);

/** None for "ok" and "skipped"; else the result's code, "unknown" when it has none or an unknown one. */
export function stepHintCode(step: StepResult): HintCode | null {
  if (step.status === "ok" || step.status === "skipped") return null;
  return step.code !== undefined && KNOWN.has(step.code) ? (step.code as HintCode) : "unknown";
}

/** A TV's hint: the first failed result in arrival order decides, else the first warning. */
export function runHintCode(steps: StepResult[]): HintCode | null {
  const chosen = steps.find((s) => s.status === "fail") ?? steps.find((s) => s.status === "warn");
  return chosen ? stepHintCode(chosen) : null;
}
