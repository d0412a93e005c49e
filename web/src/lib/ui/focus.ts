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
