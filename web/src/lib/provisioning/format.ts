// Number texts of the release, apps and install screens.

/** A release size in decimal megabytes with one decimal: 52,428,800 bytes read "52.4 MB". */
export function releaseSizeText(bytes: number): string {
  return `${(bytes / 1_000_000).toFixed(1)} MB`;
}

/** An app size: one decimal below 10,000,000 bytes, whole megabytes (rounded) from there on. */
export function appSizeText(bytes: number): string {
  const mb = bytes / 1_000_000;
  return `${bytes < 10_000_000 ? mb.toFixed(1) : Math.round(mb).toFixed(0)} MB`;
}

export const MIN_CONCURRENCY = 1;
export const MAX_CONCURRENCY = 8;
export const DEFAULT_CONCURRENCY = 4;

/** What the "TVs at once" field holds after an entry: a whole number within 1..8; empty or not a number is 1. */
export function clampConcurrency(entry: string | number): number {
  const n = typeof entry === "number" ? entry : entry.trim() === "" ? Number.NaN : Number(entry);
  if (!Number.isFinite(n)) return MIN_CONCURRENCY;
  return Math.min(MAX_CONCURRENCY, Math.max(MIN_CONCURRENCY, Math.trunc(n)));
}

/** Whole seconds from `since` to `now`, never below 0. */
export function elapsedSeconds(since: number, now: number): number {
  return Math.max(0, Math.floor((now - since) / 1000));
}
