// Keeping the keyboard focus somewhere useful when the control that held it goes away.

/** True when no element holds the focus (it fell back to the document's body). */
export function focusLost(): boolean {
  const active = document.activeElement;
  return active === null || active === document.body || !active.isConnected;
}

/** Gives `el` the focus when the focus was lost, without scrolling the page. */
export function focusIfLost(el: HTMLElement | null | undefined): void {
  if (el && focusLost()) el.focus({ preventScroll: true });
}

/**
 * The disabled state of a button that starts a piece of work. While its own
 * work runs it stays focusable and is only marked as unavailable, so that the
 * keyboard focus stays on it (a disabled button would drop the focus to the
 * page's body); its handler ignores presses meanwhile. Otherwise `disabled`.
 */
export function busyButton(own: boolean, disabled: boolean): { disabled: boolean; "aria-disabled"?: "true" } {
  return own ? { disabled: false, "aria-disabled": "true" } : { disabled };
}
