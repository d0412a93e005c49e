// "Copy diagnostic log": builds the text at each press, copies it, or shows it for copying by hand.
import { useState } from "preact/hooks";
import { copyText } from "../../lib/diagnostics/copy";
import { useLang } from "../../lib/i18n/context";

export function CopyDiagnosticsButton({ build }: { build: () => string | Promise<string> }) {
  const { t } = useLang();
  const [state, setState] = useState<{ copied: boolean; text: string } | null>(null);
  const press = async () => {
    const text = await build();
    setState({ copied: await copyText(text), text });
  };
  return (
    <div class="ws-copy-diag">
      <button type="button" class="btn" onClick={() => void press()}>
        {t.diag.copy}
      </button>
      {state?.copied ? <p role="status">{t.diag.copied}</p> : null}
      {state && !state.copied ? (
        <>
          <p role="status">{t.diag.copyFailed}</p>
          <textarea
            class="ws-mono"
            rows={8}
            readOnly
            aria-label={t.diag.copy}
            value={state.text}
            onFocus={(e) => (e.currentTarget as HTMLTextAreaElement).select()}
          />
        </>
      ) : null}
    </div>
  );
}
