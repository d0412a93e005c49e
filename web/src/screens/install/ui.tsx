// The shared pieces as the install road's screens use them: a spinner that
// tests and styles can find, a notice that holds several lines and buttons,
// and the diagnostics button fed with the wizard's diagnostics.
import type { ComponentChildren } from "preact";
import { memo } from "preact/compat";
import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { CopyDiagnosticsButton as CopyButton } from "../../components/CopyDiagnosticsButton";
import { Spinner as Ring } from "../../components/Spinner";
import type { ShellBridge } from "../../lib/bridge";
import { installerVersionText } from "../../lib/device/adapter";
import { wizardDiagnostics } from "../../lib/diagnostics/builders";
import { diagnosticsText, recentErrors } from "../../lib/diagnostics/log";
import { useViewTask } from "../../lib/ui/task";
import type { WizardState } from "../../lib/wizard/state";
import "./install.css";

export function Spinner({ size = 16 }: { size?: number }) {
  return (
    <span class="qi-spinner" data-spinner="true">
      <Ring size={size} />
    </span>
  );
}

export type NoticeKind = "info" | "success" | "error" | "warning";

const TONE: Record<NoticeKind, string> = { info: "info", success: "success", error: "danger", warning: "warning" };

export function Notice({
  kind,
  icon,
  children,
}: {
  kind: NoticeKind;
  icon?: ComponentChildren;
  children: ComponentChildren;
}) {
  return (
    <div
      class={`notice notice-${TONE[kind]} qi-notice`}
      role={kind === "error" ? "alert" : "status"}
      data-notice={kind}
    >
      {icon ? <span class="qi-notice-icon">{icon}</span> : null}
      <div class="qi-notice-body">{children}</div>
    </div>
  );
}

const Copy = memo(CopyButton);

/**
 * The copy button with the wizard's diagnostics, built afresh at each press
 * from the wizard as it stands then (so a change of the wizard redraws nothing).
 */
export function CopyDiagnosticsButton({ state, bridge }: { state: WizardState; bridge: ShellBridge | null }) {
  const [installerVersion, setInstallerVersion] = useState("unknown");
  const latest = useRef(state);
  latest.current = state;
  const { view } = useViewTask();
  useEffect(() => {
    void installerVersionText(bridge).then((v) => view(() => setInstallerVersion(v)));
  }, [bridge, view]);
  const build = useCallback(
    () =>
      diagnosticsText(
        wizardDiagnostics(latest.current, {
          installerVersion,
          userAgent: globalThis.navigator?.userAgent ?? null,
          errors: recentErrors.list(),
          now: new Date(),
        }),
      ),
    [installerVersion],
  );
  return <Copy build={build} />;
}
