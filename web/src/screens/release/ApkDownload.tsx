// The wizard's download of the release APK into the verified cache, as the
// release step and the install step offer it.
import { useState } from "preact/hooks";
import { Download, ShieldAlert } from "lucide-preact";
import type { DeviceAdapter } from "../../lib/device/adapter";
import { interpolate, type TranslationTable } from "../../lib/i18n";
import { useLang } from "../../lib/i18n/context";
import { downloadFailure, type FetchFailure } from "../../lib/provisioning/failures";
import { useViewTask } from "../../lib/ui/task";
import type { WizardAction, WizardState } from "../../lib/wizard/state";
import { Notice, Spinner } from "../install/ui";

export interface ApkDownload {
  downloading: boolean;
  failed: FetchFailure | null;
  /** Starts the download of the wizard's release unless one runs. */
  start: () => Promise<void>;
}

export function useApkDownload(
  state: WizardState,
  dispatch: (a: WizardAction) => void,
  adapter: DeviceAdapter,
): ApkDownload {
  const task = useViewTask<"download">();
  const [failed, setFailed] = useState<FetchFailure | null>(null);
  const release = state.release;
  const start = async () => {
    if (release === null) return;
    setFailed(null);
    await task.run(
      "download",
      async () => {
        const path = await adapter.fetchApk(release);
        // The reducer drops a file of a release that was replaced meanwhile.
        dispatch({ type: "apkReady", path, sha256: release.sha256 });
      },
      { failed: (e) => setFailed(downloadFailure(e)) },
    );
  };
  return { downloading: task.busy === "download", failed, start };
}

function failureLine(t: TranslationTable, f: FetchFailure): string {
  if (f.kind === "checksum") return t.release.mismatch;
  const reason =
    f.kind === "http"
      ? interpolate(t.run.fetch.http, { status: f.status })
      : f.kind === "bad_release"
        ? t.run.fetch.badRelease
        : t.run.fetch[f.kind];
  return interpolate(t.run.fetchFailed, { reason });
}

export function ApkDownloadButton({ download }: { download: ApkDownload }) {
  const { t } = useLang();
  return (
    <button type="button" class="btn btn-primary" disabled={download.downloading} onClick={() => void download.start()}>
      {download.downloading ? <Spinner /> : <Download size={16} aria-hidden="true" />}
      {download.downloading ? t.release.downloading : t.release.download}
    </button>
  );
}

export function ApkDownloadFailure({ download }: { download: ApkDownload }) {
  const { t } = useLang();
  if (download.failed === null) return null;
  return (
    <Notice kind="error" icon={<ShieldAlert size={18} aria-hidden="true" />}>
      <p>{failureLine(t, download.failed)}</p>
    </Notice>
  );
}
