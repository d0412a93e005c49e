// Back-end failure texts of the release download and the install batch, as
// the codes whose texts the screens show.
import { failureText } from "../bridge";
import { recentErrors } from "../diagnostics/log";
import type { RunFailure } from "../wizard/state";

/** Why an APK download failed. */
export type FetchFailure =
  | { kind: "checksum" }
  | { kind: "http"; status: string }
  | { kind: "network" }
  | { kind: "insecure" }
  | { kind: "size" }
  | { kind: "disk" }
  | { kind: "bad_release" }
  | { kind: "other" };

const HTTP_STATUS = /^download failed: HTTP status (?:client|server) error \(([^)]*)\)/;

export function fetchFailure(failure: unknown): FetchFailure {
  const text = failureText(failure);
  if (text === "checksum mismatch") return { kind: "checksum" };
  const http = HTTP_STATUS.exec(text);
  if (http) return { kind: "http", status: http[1] };
  if (text.startsWith("download failed")) return { kind: "network" };
  if (text === "only https URLs are allowed") return { kind: "insecure" };
  if (text.startsWith("size mismatch")) return { kind: "size" };
  if (text.startsWith("io: ")) return { kind: "disk" };
  if (text === "invalid sha256") return { kind: "bad_release" };
  return { kind: "other" };
}

/** A failed APK download: recorded in RecentErrors, then classified. */
export function downloadFailure(failure: unknown): FetchFailure {
  recentErrors.record("download", failure);
  return fetchFailure(failure);
}

/** Whether a batch was refused because another batch still works on one of its TVs. */
export function isBusyRefusal(failure: unknown): boolean {
  return failureText(failure).startsWith("tv busy");
}

/** Why the whole provisioning batch was refused. */
export function batchFailure(failure: unknown): RunFailure {
  const text = failureText(failure);
  if (text === "apk missing" || text === "apk outside the verified cache") return "apk_missing";
  if (text === "adb not ready") return "adb_not_ready";
  if (isBusyRefusal(failure)) return "tv_busy";
  return "batch_failed";
}
