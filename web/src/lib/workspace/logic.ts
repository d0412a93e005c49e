// Small pure rules of the device workspace: address and text checks, sizes,
// versions, history fields of an outcome and the several-TVs run book-keeping.
import { releaseVersionText } from "../api/release";
import type { ReleaseRecord } from "../api/types";
import type { ActionOutcome, DeviceEntry, DeviceOverview, InstalledApp, SurveyRow } from "../device/types";

export const REMOTE_TEXT_MAX = 200;

/** Text the TV can be sent: 1 to 200 printable ASCII characters without quotes, backslash or backquote. */
export function remoteTextValid(text: string): boolean {
  return text.length >= 1 && text.length <= REMOTE_TEXT_MAX && /^[\x20-\x7e]+$/.test(text) && !/["'\\`]/.test(text);
}

/** Bytes as "4.0 GB" from one GiB upward, else whole "512 MB". */
export function sizeText(bytes: number): string {
  const gib = bytes / 1073741824;
  if (gib >= 1) return `${gib.toFixed(1)} GB`;
  return `${Math.round(bytes / 1048576)} MB`;
}

/** The release's name (or code) and its code in brackets: "1.5.0 (10500)". */
export function versionLabel(release: ReleaseRecord): string {
  return `${releaseVersionText(release)} (${release.version_code})`;
}

export type VersionRelation = "not_installed" | "same" | "update_available" | "tv_newer";

/** How the TV's installed app stands to the chosen release; null without a release. */
export function versionRelation(installed: InstalledApp | null, release: ReleaseRecord | null): VersionRelation | null {
  if (!release) return null;
  if (!installed) return "not_installed";
  if (installed.versionCode === release.version_code) return "same";
  return installed.versionCode < release.version_code ? "update_available" : "tv_newer";
}

/** The summary card's address line. */
export function addressLine(ov: DeviceOverview): string {
  const where = ov.serial.includes(":") || !ov.ip ? ov.serial : `${ov.serial} · ${ov.ip}`;
  return `${where} · Android ${ov.androidVersion}`;
}

export type HistoryResult = "ok" | "warn" | "failed";

export function resultOf(status: ActionOutcome["status"]): HistoryResult {
  return status === "fail" ? "failed" : status === "warn" ? "warn" : "ok";
}

/** Who an outcome was for, as the history writes it down. */
export function entryIdentity(outcome: ActionOutcome, overview: DeviceOverview | null, devices: DeviceEntry[]) {
  const serial = outcome.serial;
  const own = overview && overview.serial === serial ? overview : null;
  const deviceName = own?.name || devices.find((d) => d.serial === serial)?.model || serial;
  const ip = own?.ip ? own.ip : serial.includes(":") ? serial.slice(0, serial.indexOf(":")) : "";
  return { serial, deviceName, ip };
}

/** A call that failed outright counts as this outcome. */
export function failedCall(serial: string, code = "unknown"): ActionOutcome {
  return { serial, status: "fail", code };
}

/** A TV's state in one several-TVs run: waiting, or its outcome. */
export type RunStatus = "pending" | ActionOutcome;

/**
 * One several-TVs run: every TV of the run starts pending, and each TV's
 * outcome is taken once, whether it comes as an event, in the answer or as
 * the refusal of the whole run.
 */
export class BatchRun {
  readonly statuses = new Map<string, RunStatus>();

  constructor(readonly serials: readonly string[]) {
    for (const s of serials) this.statuses.set(s, "pending");
  }

  /** Takes an outcome; answers false when it is not for a TV of the run or that TV already reported. */
  report(outcome: ActionOutcome): boolean {
    if (this.statuses.get(outcome.serial) !== "pending") return false;
    this.statuses.set(outcome.serial, outcome);
    return true;
  }

  /** The outcomes still missing after the answer (or for a refused run: failures), in run order. */
  unreported(answer: ActionOutcome[] | null, refusal = "unknown"): ActionOutcome[] {
    const out: ActionOutcome[] = [];
    for (const serial of this.serials) {
      if (this.statuses.get(serial) !== "pending") continue;
      const o = answer?.find((a) => a.serial === serial) ?? failedCall(serial, refusal);
      if (!out.some((x) => x.serial === serial)) out.push(o);
    }
    return out;
  }
}

export type GuidePlace = "allow" | "wireless" | undefined;

const NEEDS_HELP = new Set(["dev_mode_off", "needs_debug_auth", "needs_pairing_code"]);

/** Whether found TVs call for the guide, and at which place. */
export function foundTvsGuide(rows: SurveyRow[]): { show: boolean; place: GuidePlace } {
  const needing = rows.filter((r) => NEEDS_HELP.has(r.status));
  if (needing.length === 0) return { show: false, place: undefined };
  if (needing.every((r) => r.status === "needs_debug_auth")) return { show: true, place: "allow" };
  if (needing.every((r) => r.status === "needs_pairing_code")) return { show: true, place: "wireless" };
  return { show: true, place: undefined };
}
