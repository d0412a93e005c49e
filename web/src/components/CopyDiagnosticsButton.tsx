// "Copy diagnostic log": the clipboard first; when that is not possible the
// text is shown under the button for copying by hand.
import { Copy } from "lucide-preact";
import { useState } from "preact/hooks";
import { useViewTask } from "../lib/ui/task";
import { copyDiagnostics, type CopyEnvironment, type CopyResult } from "../lib/diagnostics/copy";
import { useLang } from "../lib/i18n/context";

export interface CopyDiagnosticsButtonProps {
  /** Builds the diagnostics text afresh at each press. */
  build: () => string;
  /** The clipboard and document to use; the page's own unless a test says otherwise. */
  env?: CopyEnvironment;
}

type Shown = { kind: "none" } | { kind: "copied" } | { kind: "failed"; text: string };

export function CopyDiagnosticsButton({ build, env }: CopyDiagnosticsButtonProps) {
  const { t } = useLang();
  const [shown, setShown] = useState<Shown>({ kind: "none" });
  const { view } = useViewTask();

  const press = async () => {
    let result: CopyResult;
    try {
      result = await copyDiagnostics(build, env);
    } catch (e) {
      // building never fails by design; if it does, show what there is
      result = { copied: false, text: e instanceof Error ? e.message : String(e) };
    }
    view(() => setShown(result.copied ? { kind: "copied" } : { kind: "failed", text: result.text }));
  };

  return (
    <div class="copy-diagnostics">
      <button type="button" class="btn btn-secondary" onClick={press}>
        <Copy size={18} aria-hidden="true" />
        <span>{t.diag.copy}</span>
      </button>
      {shown.kind === "copied" && (
        <p role="status" class="notice notice-success">
          {t.diag.copied}
        </p>
      )}
      {shown.kind === "failed" && (
        <>
          <p role="status" class="notice notice-warning">
            {t.diag.copyFailed}
          </p>
          <textarea
            class="field mono copy-diagnostics-text"
            readOnly
            rows={8}
            aria-label={t.diag.copy}
            value={shown.text}
            onFocus={(e) => (e.currentTarget as HTMLTextAreaElement).select()}
          />
        </>
      )}
    </div>
  );
}
