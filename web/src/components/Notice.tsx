// Status lines and alerts: a status line is announced politely, an alert at once.
import type { ComponentChildren } from "preact";

export type NoticeTone = "info" | "success" | "warning" | "danger";

/** A line that tells what happened or what runs (role "status"). */
export function StatusLine({
  children,
  tone = "info",
  class: cls,
}: {
  children: ComponentChildren;
  tone?: NoticeTone;
  class?: string;
}) {
  return (
    <p role="status" class={`notice notice-${tone}${cls ? ` ${cls}` : ""}`}>
      {children}
    </p>
  );
}

/** A failure the technician must see (role "alert"). */
export function Alert({ children, class: cls }: { children: ComponentChildren; class?: string }) {
  return (
    <p role="alert" class={`notice notice-danger${cls ? ` ${cls}` : ""}`}>
      {children}
    </p>
  );
}
