// Small pieces the install road's screens share: spinner, notice and the
// diagnostics copy button.
import type { ComponentChildren } from "preact";
import { useState } from "preact/hooks";
import { LoaderCircle } from "lucide-preact";
import { installerVersionText } from "../../lib/device/adapter";
import type { ShellBridge } from "../../lib/bridge";
import { copyDiagnostics } from "../../lib/diagnostics/copy";
import { wizardDiagnostics } from "../../lib/diagnostics/builders";
import { diagnosticsText, recentErrors } from "../../lib/diagnostics/log";
import { useLang } from "../../lib/i18n/context";
import type { WizardState } from "../../lib/wizard/state";
import "./install.css";

export function Spinner({ label, size = 16 }: { label?: string; size?: number }) {
  return (
    <span class="qi-spinner" role="status" aria-label={label} data-spinner="true">
      <LoaderCircle size={size} aria-hidden="true" />
    </span>
  );
}

export type NoticeKind = "info" | "success" | "error" | "warning";

export function Notice({ kind, icon, children }: { kind: NoticeKind; icon?: ComponentChildren; children: ComponentChildren }) {
  return (
    <div class={`qi-notice qi-notice-${kind}`} role={kind === "error" ? "alert" : "status"} data-notice={kind}>
      {icon ? <span class="qi-notice-icon">{icon}</span> : null}
      <div class="qi-notice-body">{children}</div>
    </div>
  );
}

/** Copies the wizard's diagnostics text; shows it for copying by hand when the clipboard refuses. */
export function CopyDiagnosticsButton({ state, bridge }: { state: WizardState; bridge: ShellBridge | null }) {
  const { t } = useLang();
  const [result, setResult] = useState<{ copied: boolean; text: string } | null>(null);
  const press = async () => {
    const installerVersion = await installerVersionText(bridge);
    const text = diagnosticsText(
      wizardDiagnostics(state, {
        installerVersion,
        userAgent: globalThis.navigator?.userAgent ?? null,
        errors: recentErrors.list(),
        now: new Date(),
      }),
    );
    setResult(await copyDiagnostics(() => text));
  };
  return (
    <div class="qi-diag">
      <button type="button" class="qi-button" onClick={() => void press()}>
        {t.diag.copy}
      </button>
      {result?.copied ? <p class="qi-muted">{t.diag.copied}</p> : null}
      {result && !result.copied ? (
        <>
          <p class="qi-muted">{t.diag.copyFailed}</p>
          <textarea class="qi-mono" rows={8} readOnly aria-label={t.diag.copy} value={result.text} onFocus={(e) => (e.currentTarget as HTMLTextAreaElement).select()} />
        </>
      ) : null}
    </div>
  );
}
