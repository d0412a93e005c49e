// Opening the developer-mode guide from anywhere in the page (header, pairing
// dialog, survey rows). The provider draws the guide over everything while it
// is open and keeps the browser history and the page's scrolling in step.
import { createContext, type ComponentChildren } from "preact";
import { useCallback, useContext, useEffect, useMemo, useRef, useState } from "preact/hooks";
import { lazyView } from "../../lib/ui/lazy";
import type { DevModeGuideProps } from "./DevModeGuide";

/** The guide's own view: fetched with the views behind the first screen, or when it is first opened. */
export const GuideView = lazyView<DevModeGuideProps>(() => import("./DevModeGuide").then((m) => m.DevModeGuide));

/** A place in the guide: a main step 1 to 6, or the wireless-debugging section. */
export type GuidePlace = number | "wireless";
export const GUIDE_ALLOW: GuidePlace = 5;
export const GUIDE_WIRELESS: GuidePlace = "wireless";

/** The browser-history state key of the entry an opening pushes. */
export const GUIDE_HISTORY_KEY = "qelvoDevModeGuide";

export interface GuideControl {
  /** Opens the guide at its start, or at the given place ("5" counts as 5). */
  open: (place?: GuidePlace | string) => void;
}

const GuideContext = createContext<GuideControl>({ open: () => {} });

export function normalizePlace(place: GuidePlace | string | undefined | null): GuidePlace | undefined {
  if (place === "wireless") return "wireless";
  const n = typeof place === "number" ? place : typeof place === "string" && /^\d+$/.test(place) ? Number(place) : NaN;
  return Number.isInteger(n) && n >= 1 && n <= 6 ? n : undefined;
}

function markedEntry(): boolean {
  try {
    const state = window.history.state as Record<string, unknown> | null;
    return state !== null && typeof state === "object" && state[GUIDE_HISTORY_KEY] === true;
  } catch {
    return false;
  }
}

type Shown = { place: GuidePlace | undefined } | null;

export function GuideProvider({ children }: { children: ComponentChildren }) {
  const [shown, setShown] = useState<Shown>(null);
  const isOpen = useRef(false);

  const open = useCallback((place?: GuidePlace | string) => {
    if (!isOpen.current) {
      try {
        window.history.pushState({ [GUIDE_HISTORY_KEY]: true }, "");
      } catch {
        // no history entry: the guide still opens
      }
    }
    isOpen.current = true;
    setShown({ place: normalizePlace(place) });
  }, []);

  const close = useCallback(() => {
    if (!isOpen.current) return;
    isOpen.current = false;
    setShown(null);
  }, []);

  const dismiss = useCallback(() => {
    if (!isOpen.current) return;
    const marked = markedEntry();
    close();
    if (marked) window.history.back();
  }, [close]);

  // While open: a back step from outside closes the guide, and the page
  // underneath does not scroll.
  const showing = shown !== null;
  useEffect(() => {
    if (!showing) return;
    const onPop = () => close();
    window.addEventListener("popstate", onPop);
    const body = document.body;
    const before = body.style.overflow;
    body.style.overflow = "hidden";
    return () => {
      window.removeEventListener("popstate", onPop);
      body.style.overflow = before;
    };
  }, [showing, close]);

  const control = useMemo(() => ({ open }), [open]);
  return (
    <GuideContext.Provider value={control}>
      {children}
      {shown ? <GuideView place={shown.place} onDismiss={dismiss} /> : null}
    </GuideContext.Provider>
  );
}

export function useGuide(): GuideControl {
  return useContext(GuideContext);
}
