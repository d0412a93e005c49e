// Step "release": the property's current release and its verified download.
import { useEffect, useRef, useState } from "preact/hooks";
import { Download, ShieldAlert, ShieldCheck } from "lucide-preact";
import { releaseVersionText } from "../../lib/api/release";
import { recentErrors } from "../../lib/diagnostics/log";
import { interpolate, type TranslationTable } from "../../lib/i18n";
import { useLang } from "../../lib/i18n/context";
import { downloadFailure, type FetchFailure } from "../../lib/provisioning/failures";
import { releaseSizeText } from "../../lib/provisioning/format";
import { useLive } from "../../lib/ui/live";
import { Notice, Spinner } from "../install/ui";
import type { WizardScreenProps } from "../types";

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

export function ReleaseScreen({ state, dispatch, api, devices }: WizardScreenProps) {
  const { t } = useLang();
  const [downloading, setDownloading] = useState(false);
  const [failed, setFailed] = useState<FetchFailure | null>(null);
  const [loadFailed, setLoadFailed] = useState(false);
  const [attempt, setAttempt] = useState(0);
  const running = useRef(false);
  const alive = useLive();

  const propertyId = state.property?.id;
  const release = state.release;
  useEffect(() => {
    if (release !== null || propertyId === undefined) return;
    let current = true;
    setLoadFailed(false);
    api.currentRelease(propertyId, "stable").then(
      (answer) => {
        // The reducer drops an answer for a property that is no longer chosen.
        if (current) dispatch({ type: "selectRelease", release: answer, propertyId });
      },
      (e) => {
        // Nothing is chosen; the step asks again when entered again or on Retry.
        recentErrors.record("release", e);
        if (current) setLoadFailed(true);
      },
    );
    return () => {
      current = false;
    };
  }, [api, dispatch, propertyId, release, attempt]);

  const download = async () => {
    if (release === null || running.current) return;
    running.current = true;
    setDownloading(true);
    setFailed(null);
    try {
      const path = await devices.adapter.fetchApk(release);
      // The reducer drops a file of a release that was replaced meanwhile.
      dispatch({ type: "apkReady", path, sha256: release.sha256 });
    } catch (e) {
      const failure = downloadFailure(e);
      if (alive.current) setFailed(failure);
    } finally {
      running.current = false;
      if (alive.current) setDownloading(false);
    }
  };

  if (release === null && loadFailed) {
    return (
      <section class="qi-screen" data-screen="release">
        <Notice kind="error">
          <p>{t.run.releaseFailed}</p>
        </Notice>
        <div class="qi-actions">
          <button type="button" class="btn btn-secondary" onClick={() => setAttempt((n) => n + 1)}>
            {t.common.retry}
          </button>
        </div>
      </section>
    );
  }
  if (release === null) {
    return (
      <section class="qi-screen" data-screen="release">
        <Spinner />
        <span class="qi-muted">{t.common.loading}</span>
      </section>
    );
  }
  return (
    <section class="qi-screen" data-screen="release">
      <div class="qi-card">
        <dl class="qi-rows">
          <dt>{t.release.version}</dt>
          <dd>
            <span data-field="version">{releaseVersionText(release)}</span>
            <span class="qi-badge">{release.channel}</span>
          </dd>
          <dt>{t.release.size}</dt>
          <dd data-field="size">{releaseSizeText(release.size_bytes)}</dd>
          <dt>SHA-256</dt>
          <dd class="qi-mono" data-field="sha256">{`${release.sha256.slice(0, 16)}…`}</dd>
        </dl>
      </div>
      {state.apkPath !== null ? (
        <Notice kind="success" icon={<ShieldCheck size={18} aria-hidden="true" />}>
          <p>{t.release.verified}</p>
        </Notice>
      ) : (
        <div class="qi-actions">
          <button type="button" class="btn btn-primary" disabled={downloading} onClick={() => void download()}>
            {downloading ? <Spinner /> : <Download size={16} aria-hidden="true" />}
            {downloading ? t.release.downloading : t.release.download}
          </button>
        </div>
      )}
      {failed !== null ? (
        <Notice kind="error" icon={<ShieldAlert size={18} aria-hidden="true" />}>
          <p>{failureLine(t, failed)}</p>
        </Notice>
      ) : null}
    </section>
  );
}
