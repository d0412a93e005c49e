import type { ReleaseRecord } from "../api/types";

/** A verified release as the wizard holds it once its APK is in the cache. */
export function testRelease(over: Partial<ReleaseRecord> = {}): ReleaseRecord {
  return {
    version_name: "1.5.0",
    version_code: 10500,
    channel: "stable",
    size_bytes: 1,
    sha256: "f".repeat(64),
    url: "https://x/a.apk",
    ...over,
  };
}
