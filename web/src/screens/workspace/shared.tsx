// Views that several workspace tabs share: summary card, confirmation, outcome notice, section card.
import type { ComponentChildren } from "preact";
import { useLayoutEffect, useRef } from "preact/hooks";
import { LoaderCircle, Tv } from "lucide-preact";
import type { Say } from "../../lib/i18n";
import { useLang } from "../../lib/i18n/context";
import { useModal } from "../../lib/ui/modal";
import { addressLine } from "../../lib/workspace/logic";
import type { WorkspaceServices } from "./services";

export function Spinner({ label }: { label?: string }) {
  return (
    <span
      class="ws-spinner"
      role={label ? "status" : undefined}
      aria-label={label}
      aria-hidden={label ? undefined : "true"}
    >
      <LoaderCircle size={16} />
    </span>
  );
}

export function SummaryCard({ svc }: { svc: WorkspaceServices }) {
  const { t } = useLang();
  const ov = svc.overview;
  if (ov) {
    return (
      <div class="ws-summary" data-testid="ws-summary">
        <span class="ws-summary-icon">
          <Tv size={28} />
          <span class="ws-online-dot" role="img" aria-label={t.ws.online} />
        </span>
        <div>
          <div class="ws-summary-name">{ov.name}</div>
          <div class="ws-summary-line">{addressLine(ov)}</div>
        </div>
      </div>
    );
  }
  const loading = svc.overviewStatus === "loading";
  return (
    <div class="ws-summary ws-summary-empty" data-testid="ws-summary">
      <span class="ws-summary-icon ws-dim">
        <Tv size={28} />
      </span>
      <div class="ws-summary-body">
        {loading ? (
          <Spinner label={t.common.loading} />
        ) : (
          <>
            <div>{svc.overviewStatus === "error" ? t.ws.loadFailed : t.ws.noDevice}</div>
            <button type="button" class="btn btn-light" onClick={() => svc.wsDispatch({ type: "tab", tab: "tv" })}>
              {t.ws.goTv}
            </button>
          </>
        )}
      </div>
    </div>
  );
}

export interface ConfirmProps {
  title: string;
  body?: string;
  confirmLabel: string;
  destructive?: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}

export function ConfirmDialog({ title, body, confirmLabel, destructive, onCancel, onConfirm }: ConfirmProps) {
  const { t } = useLang();
  const box = useRef<HTMLDivElement>(null);
  const cancel = useRef<HTMLButtonElement>(null);
  // Shown only while open: the focus stays inside, Escape cancels, and the opener gets the focus back.
  useModal(true, box, onCancel);
  useLayoutEffect(() => cancel.current?.focus(), []);
  return (
    <div class="ws-modal">
      <button type="button" class="ws-modal-backdrop" aria-label={t.common.close} onClick={onCancel} />
      <div class="ws-dialog" role="dialog" aria-modal="true" aria-label={title} ref={box}>
        <h2 class="ws-dialog-title">{title}</h2>
        {body ? <p>{body}</p> : null}
        <div class="ws-dialog-actions">
          <button type="button" class="btn" onClick={onCancel} ref={cancel}>
            {t.common.cancel}
          </button>
          <button type="button" class={destructive ? "btn btn-danger" : "btn btn-primary"} onClick={onConfirm}>
            {confirmLabel}
          </button>
        </div>
      </div>
    </div>
  );
}

export interface Notice {
  kind: "ok" | "error";
  /** The notice's text, put into words in the language shown. */
  text: Say;
  /** The back end's own words, shown as they came. */
  detail?: string;
}

export function OutcomeNotice({ notice }: { notice: Notice | null }) {
  const { t } = useLang();
  if (!notice) return null;
  return (
    <div class={`ws-notice ws-notice-${notice.kind}`} role={notice.kind === "error" ? "alert" : "status"}>
      <div>{notice.text(t)}</div>
      {notice.detail ? <div class="ws-notice-detail">{notice.detail}</div> : null}
    </div>
  );
}

export function SectionCard({
  label,
  heading,
  children,
  class: cls,
}: {
  label: string;
  heading?: ComponentChildren;
  children: ComponentChildren;
  class?: string;
}) {
  return (
    <section class={`ws-card ${cls ?? ""}`} aria-label={label}>
      {heading}
      {children}
    </section>
  );
}
