// The language state every view reads: the current code, its table and the switch.
import { createContext, type ComponentChildren } from "preact";
import { useContext, useMemo, useState } from "preact/hooks";
import { DEFAULT_LANGUAGE, tables, type Language, type TranslationTable } from "./index";

export interface LanguageState {
  lang: Language;
  t: TranslationTable;
  setLang: (lang: Language) => void;
}

const LanguageContext = createContext<LanguageState>({
  lang: DEFAULT_LANGUAGE,
  t: tables[DEFAULT_LANGUAGE],
  setLang: () => {},
});

/** Holds the language for its children. Starts at `initial` (Indonesian unless told); never stored. */
export function LanguageProvider({ initial = DEFAULT_LANGUAGE, children }: { initial?: Language; children: ComponentChildren }) {
  const [lang, setLang] = useState<Language>(initial);
  const value = useMemo(() => ({ lang, t: tables[lang], setLang }), [lang]);
  return <LanguageContext.Provider value={value}>{children}</LanguageContext.Provider>;
}

export function useLang(): LanguageState {
  return useContext(LanguageContext);
}
