// Component-test helper: renders a view inside the language state.
import { render, type RenderResult } from "@testing-library/preact";
import type { ComponentChildren } from "preact";
import { LanguageProvider } from "../i18n/context";
import type { Language } from "../i18n";

export function renderWithLang(ui: ComponentChildren, lang: Language = "en"): RenderResult {
  return render(<LanguageProvider initial={lang}>{ui}</LanguageProvider>);
}
