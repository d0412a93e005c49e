import { fireEvent, screen } from "@testing-library/preact";
import { describe, expect, it } from "vitest";
import { LanguageProvider, useLang } from "./context";
import { render } from "@testing-library/preact";

function Toggle() {
  const { lang, t, setLang } = useLang();
  return <button onClick={() => setLang(lang === "id" ? "en" : "id")}>{t.common.next}</button>;
}

describe("LanguageProvider", () => {
  it("starts in Indonesian and switches both ways", () => {
    render(
      <LanguageProvider>
        <Toggle />
      </LanguageProvider>,
    );
    const b = screen.getByRole("button");
    const first = b.textContent;
    fireEvent.click(b);
    expect(b.textContent).toBe("Next");
    fireEvent.click(b);
    expect(b.textContent).toBe(first);
    expect(first).not.toBe("Next");
  });
});
