import { cleanup, fireEvent, screen, waitFor } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { en as EN } from "../lib/i18n";
import { renderWithLang } from "../lib/testing/render";
import { CopyDiagnosticsButton } from "./CopyDiagnosticsButton";

afterEach(cleanup);

function documentWithCopy(works: boolean | "throws"): Document {
  const doc = document.implementation.createHTMLDocument("copy");
  doc.execCommand = () => {
    if (works === "throws") throw new Error("no copy command");
    return works;
  };
  return doc;
}

describe("CopyDiagnosticsButton", () => {
  it.each([
    { name: "the clipboard service", clipboard: async () => {}, copy: false as const, copied: true },
    {
      name: "the copy command when the clipboard fails",
      clipboard: async () => Promise.reject(new Error("denied")),
      copy: true as const,
      copied: true,
    },
    { name: "neither way", clipboard: null, copy: false as const, copied: false },
    { name: "a throwing copy command", clipboard: null, copy: "throws" as const, copied: false },
  ])("copies with $name", async ({ clipboard, copy, copied }) => {
    let builds = 0;
    const written: string[] = [];
    const env = {
      clipboard: clipboard ? { writeText: async (t: string) => (written.push(t), clipboard()) } : null,
      document: documentWithCopy(copy),
    };
    renderWithLang(<CopyDiagnosticsButton build={() => `log ${++builds}`} env={env} />);
    const button = screen.getByRole("button", { name: EN.diag.copy });
    fireEvent.click(button);
    if (copied) {
      expect((await screen.findByRole("status")).textContent).toBe(EN.diag.copied);
      expect(screen.queryByRole("textbox")).toBeNull();
    } else {
      expect((await screen.findByRole("status")).textContent).toBe(EN.diag.copyFailed);
      const area = screen.getByRole("textbox", { name: EN.diag.copy }) as HTMLTextAreaElement;
      expect([area.value, area.readOnly, area.getAttribute("rows")]).toEqual(["log 1", true, "8"]);
    }
    // a second press builds the text afresh and replaces what the first left
    fireEvent.click(button);
    await waitFor(() => expect(builds).toBe(2));
    if (!copied) await waitFor(() => expect((screen.getByRole("textbox") as HTMLTextAreaElement).value).toBe("log 2"));
    expect(screen.getAllByRole("status")).toHaveLength(1);
  });
});
