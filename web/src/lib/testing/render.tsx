// Component-test helper: renders a view inside the language state.
import { act, render, type RenderResult } from "@testing-library/preact";
import type { ComponentChildren } from "preact";
import { LanguageProvider, useLang } from "../i18n/context";
import type { Language } from "../i18n";

export interface LangRender extends RenderResult {
  /** Switches the language as the header's button does. */
  switchLang: (lang: Language) => Promise<void>;
}

export function renderWithLang(ui: ComponentChildren, lang: Language = "en"): LangRender {
  let set: (lang: Language) => void = () => {};
  function Switch() {
    set = useLang().setLang;
    return null;
  }
  const rendered = render(
    <LanguageProvider initial={lang}>
      <Switch />
      {ui}
    </LanguageProvider>,
  );
  const switchLang = async (next: Language) => {
    await act(async () => {
      set(next);
      for (let i = 0; i < 5; i++) await Promise.resolve();
    });
  };
  return { ...rendered, switchLang };
}
