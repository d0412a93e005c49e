// Texts of a release record shared by the screens and the device layer.
import type { ReleaseRecord } from "./types";

/** The release's version text: its version name, else its version code in decimal; "" without a release. */
export function releaseVersionText(release: ReleaseRecord | null): string {
  if (release === null) return "";
  return release.version_name ?? String(release.version_code);
}
