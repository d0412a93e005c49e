// Keyboard behaviour of a modal view: the focus stays inside it, Escape asks
// it to close, and the focus goes back to the element that had it before.
import type { RefObject } from "preact";
import { useLayoutEffect, useRef } from "preact/hooks";

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

export function focusableIn(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE));
}

export interface ModalFocus {
  /** Gives the focus back to the element that had it when the view opened; the view is closing. */
  restoreFocus: () => void;
}

/**
 * While `open`, keeps Tab and the focus inside `root` and calls `onEscape` on
 * the Escape key. When the view closes and the focus was left inside it (or
 * nowhere), the element that had the focus before the opening gets it back.
 */
export function useModal(open: boolean, root: RefObject<HTMLElement | null>, onEscape: () => void): ModalFocus {
  const opener = useRef<HTMLElement | null>(null);
  const released = useRef(false);
  const escape = useRef(onEscape);
  escape.current = onEscape;

  useLayoutEffect(() => {
    if (!open) return;
    released.current = false;
    const dialog = root.current;
    const active = document.activeElement;
    opener.current = active instanceof HTMLElement && active !== document.body ? active : null;

    const onKey = (e: KeyboardEvent) => {
      const box = root.current;
      if (!box) return;
      if (e.key === "Escape") {
        e.preventDefault();
        e.stopPropagation();
        escape.current();
        return;
      }
      if (e.key !== "Tab") return;
      const items = focusableIn(box);
      if (items.length === 0) {
        e.preventDefault();
        return;
      }
      const first = items[0];
      const last = items[items.length - 1];
      const now = document.activeElement;
      if (e.shiftKey && (now === first || !box.contains(now))) {
        e.preventDefault();
        last.focus();
      } else if (!e.shiftKey && (now === last || !box.contains(now))) {
        e.preventDefault();
        first.focus();
      }
    };
    const onFocusIn = (e: FocusEvent) => {
      const box = root.current;
      if (released.current) return;
      if (box && e.target instanceof Node && !box.contains(e.target)) focusableIn(box)[0]?.focus();
    };
    document.addEventListener("keydown", onKey, true);
    document.addEventListener("focusin", onFocusIn);
    return () => {
      document.removeEventListener("keydown", onKey, true);
      document.removeEventListener("focusin", onFocusIn);
      const now = document.activeElement;
      const leftInside =
        now === null || now === document.body || (dialog !== null && dialog.contains(now)) || !now.isConnected;
      if (leftInside && opener.current?.isConnected) opener.current.focus();
    };
  }, [open, root]);

  return {
    restoreFocus: () => {
      released.current = true;
      if (opener.current?.isConnected) opener.current.focus();
    },
  };
}
