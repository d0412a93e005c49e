// The language state every view reads: the current code, its table and the switch.
// The Indonesian table comes with the page; the English one is fetched when the
// page asks for it ahead (once its first screen is up) or at the first switch.
import { createContext, type ComponentChildren } from "preact";
import { useCallback, useContext, useEffect, useMemo, useState } from "preact/hooks";
import { id } from "./id";
import { DEFAULT_LANGUAGE, type Language, type TranslationTable } from "./index";

export interface LanguageState {
  lang: Language;
  t: TranslationTable;
  setLang: (lang: Language) => void;
}

const loaded: Partial<Record<Language, TranslationTable>> = { id };
const loading: Partial<Record<Language, Promise<TranslationTable>>> = {};

/** The table of a language, fetched at most once. */
export function loadLanguage(lang: Language): Promise<TranslationTable> {
  const have = loaded[lang];
  if (have) return Promise.resolve(have);
  return (loading[lang] ??= import("./en").then((m) => (loaded.en = m.en)));
}

/** Makes a table known without fetching it (tests that start in English). */
export function provideLanguage(lang: Language, table: TranslationTable): void {
  loaded[lang] = table;
}

const LanguageContext = createContext<LanguageState>({
  lang: DEFAULT_LANGUAGE,
  t: id,
  setLang: () => {},
});

/** Holds the language for its children. Starts at `initial` (Indonesian unless told); never stored. */
export function LanguageProvider({
  initial = DEFAULT_LANGUAGE,
  children,
}: {
  initial?: Language;
  children: ComponentChildren;
}) {
  const [lang, setCurrent] = useState<Language>(() => (loaded[initial] ? initial : DEFAULT_LANGUAGE));
  const setLang = useCallback((next: Language) => {
    if (loaded[next]) setCurrent(next);
    else void loadLanguage(next).then(() => setCurrent(next));
  }, []);
  const value = useMemo(() => ({ lang, t: loaded[lang]!, setLang }), [lang, setLang]);
  useEffect(() => {
    if (!loaded[initial]) setLang(initial);
  }, [initial, setLang]);
  return <LanguageContext.Provider value={value}>{children}</LanguageContext.Provider>;
}

export function useLang(): LanguageState {
  return useContext(LanguageContext);
}
