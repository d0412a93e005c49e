// Step "release": the property's current release and its verified download.
import { useEffect, useRef, useState } from "preact/hooks";
import { ShieldCheck } from "lucide-preact";
import { releaseVersionText } from "../../lib/api/release";
import { recentErrors } from "../../lib/diagnostics/log";
import { useLang } from "../../lib/i18n/context";
import { releaseSizeText } from "../../lib/provisioning/format";
import { focusIfLost } from "../../lib/ui/focus";
import { useViewTask } from "../../lib/ui/task";
import { Notice, Spinner } from "../install/ui";
import type { WizardScreenProps } from "../types";
import { ApkDownloadButton, ApkDownloadFailure, useApkDownload } from "./ApkDownload";

export function ReleaseScreen({ state, dispatch, api, devices }: WizardScreenProps) {
  const { t } = useLang();
  const [loadFailed, setLoadFailed] = useState(false);
  const [attempt, setAttempt] = useState(0);
  const { view } = useViewTask();
  const download = useApkDownload(state, dispatch, devices.adapter);
  const verified = useRef<HTMLDivElement>(null);

  const propertyId = state.property?.id;
  const release = state.release;
  useEffect(() => {
    if (release !== null || propertyId === undefined) return;
    let current = true;
    setLoadFailed(false);
    api.currentRelease(propertyId, "stable").then(
      (answer) => {
        // The wizard's, also after the step was left; the reducer drops an answer for a property no longer chosen.
        dispatch({ type: "selectRelease", release: answer, propertyId });
      },
      (e) => {
        // Nothing is chosen; the step asks again when entered again or on Retry.
        recentErrors.record("release", e);
        view(() => {
          if (current) setLoadFailed(true);
        });
      },
    );
    return () => {
      current = false;
    };
  }, [api, dispatch, view, propertyId, release, attempt]);

  // The download button goes away once the APK is verified: the focus moves on to the notice.
  const hadApk = useRef(state.apkPath !== null);
  useEffect(() => {
    if (state.apkPath !== null && !hadApk.current) focusIfLost(verified.current);
    hadApk.current = state.apkPath !== null;
  }, [state.apkPath]);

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
        <div tabIndex={-1} ref={verified} class="qi-focus-target">
          <Notice kind="success" icon={<ShieldCheck size={18} aria-hidden="true" />}>
            <p>{t.release.verified}</p>
          </Notice>
        </div>
      ) : (
        <div class="qi-actions">
          <ApkDownloadButton download={download} />
          <p class="qi-muted">{t.run.downloadFirst}</p>
        </div>
      )}
      <ApkDownloadFailure download={download} />
    </section>
  );
}
