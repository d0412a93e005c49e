// Opening the developer-mode guide from anywhere in the page (header, pairing dialog, survey rows).
import { createContext, type ComponentChildren } from "preact";
import { useContext } from "preact/hooks";

export interface GuideControl {
  /** Opens the guide at its start, or at the given step. */
  open: (step?: string) => void;
}

const GuideContext = createContext<GuideControl>({ open: () => {} });

export function GuideProvider({ children }: { children: ComponentChildren }) {
  return <GuideContext.Provider value={{ open: () => {} }}>{children}</GuideContext.Provider>;
}

export function useGuide(): GuideControl {
  return useContext(GuideContext);
}
