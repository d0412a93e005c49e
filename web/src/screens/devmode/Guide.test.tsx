import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/preact";
import { useState } from "preact/hooks";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { DeviceAdapter } from "../../lib/device/adapter";
import { en } from "../../lib/i18n";
import { renderWithLang } from "../../lib/testing/render";
import { PairDialog } from "../connect/PairDialog";
import { GuideButton } from "./GuideButton";
import { GUIDE_HISTORY_KEY, GuideProvider, GuideView, normalizePlace, useGuide, type GuidePlace } from "./GuideContext";

let scrolled: string[] = [];

// The guide opens at once, as it does once the page has fetched it.
beforeAll(() => GuideView.preload(), 60_000);

/** The window's history as a browser keeps it: entries, a position, popstate after a back step. */
class HistoryStandIn {
  entries: unknown[] = [{ page: "wizard" }];
  at = 0;
  backs = 0;
  get length() {
    return this.entries.length;
  }
  get state() {
    return this.entries[this.at];
  }
  pushState(state: unknown) {
    this.entries = [...this.entries.slice(0, this.at + 1), structuredClone(state)];
    this.at += 1;
  }
  replaceState(state: unknown) {
    this.entries[this.at] = structuredClone(state);
  }
  back() {
    this.backs += 1;
    setTimeout(() => {
      if (this.at === 0) return;
      this.at -= 1;
      window.dispatchEvent(new PopStateEvent("popstate", { state: this.state }));
    }, 0);
  }
}

beforeEach(() => {
  Object.defineProperty(window, "history", { value: new HistoryStandIn(), configurable: true });
  scrolled = [];
  vi.spyOn(HTMLElement.prototype, "scrollIntoView").mockImplementation(function (this: HTMLElement) {
    scrolled.push(this.id);
  });
  document.body.style.overflow = "auto";
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function Opener({ place }: { place?: GuidePlace | string }) {
  const guide = useGuide();
  return <button onClick={() => guide.open(place)}>opener</button>;
}

function renderGuide(place?: GuidePlace | string) {
  renderWithLang(
    <GuideProvider>
      <p>page underneath</p>
      <Opener place={place} />
    </GuideProvider>,
  );
  const opener = screen.getByText("opener");
  opener.focus();
  fireEvent.click(opener);
  return opener;
}

function guideShown(): boolean {
  return screen.queryByRole("dialog", { name: en.devmode.title }) !== null;
}

function backButtons(): HTMLElement[] {
  return screen.getAllByRole("button", { name: en.devmode.back });
}

async function historySettled() {
  await act(async () => {
    await new Promise((r) => setTimeout(r, 20));
  });
}

describe("opening the guide", () => {
  it.each([
    [5, "devmode-step-5"],
    ["5", "devmode-step-5"],
    [2, "devmode-step-2"],
    ["wireless", "devmode-wireless"],
    [1, null],
    [undefined, null],
  ] as [GuidePlace | string | undefined, string | null][])(
    "at %j scrolls %j to the top and focuses Back",
    async (place, target) => {
      renderGuide(place);
      expect(guideShown()).toBe(true);
      await waitFor(() => expect(document.activeElement).toBe(backButtons()[0]));
      expect(scrolled).toEqual(target ? [target] : []);
    },
  );

  it("shows the six steps, the variants, the five wireless steps and the closing section", () => {
    renderGuide();
    for (let n = 1; n <= 6; n++)
      expect(document.getElementById(`devmode-step-${n}`)?.textContent).toContain(`Step ${n} of 6`);
    for (let n = 1; n <= 5; n++)
      expect(document.getElementById(`devmode-wireless-${n}`)?.textContent).toContain(`Wireless ${n} of 5`);
    expect(screen.getByRole("img", { name: "Allow debugging" })).toBeTruthy();
    expect(screen.getByText(en.devmode.variantsTitle)).toBeTruthy();
    expect(screen.getByText(en.devmode.afterBody)).toBeTruthy();
  });

  it.each([
    ["wireless", "wireless"],
    ["3", 3],
    [6, 6],
    [7, undefined],
    ["0", undefined],
    ["allow", undefined],
    [undefined, undefined],
  ] as [GuidePlace | string | undefined, GuidePlace | undefined][])("place %j reads as %j", (given, want) => {
    expect(normalizePlace(given)).toBe(want);
  });
});

describe("closing the guide", () => {
  it("Back leaves the browser history as it was before the opening", async () => {
    const length = window.history.length;
    renderGuide(5);
    expect(window.history.length).toBe(length + 1);
    expect((window.history.state as Record<string, unknown>)[GUIDE_HISTORY_KEY]).toBe(true);
    fireEvent.click(backButtons()[1]);
    expect(guideShown()).toBe(false);
    await historySettled();
    expect(window.history.state).toEqual({ page: "wizard" });
    expect((window.history as unknown as HistoryStandIn).backs).toBe(1);
  });

  it("a browser back step closes it and the page underneath stays", async () => {
    renderGuide();
    window.history.back();
    await historySettled();
    expect(guideShown()).toBe(false);
    expect(screen.getByText("page underneath")).toBeTruthy();
    expect(window.history.state).toEqual({ page: "wizard" });
    expect((window.history as unknown as HistoryStandIn).backs).toBe(1);
  });

  it("Escape closes it and the focus returns to the button that opened it", async () => {
    const opener = renderGuide(5);
    await waitFor(() => expect(document.activeElement).toBe(backButtons()[0]));
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(guideShown()).toBe(false);
    expect(document.activeElement).toBe(opener);
  });

  it("the page underneath does not scroll while it is open, and scrolls as before afterwards", () => {
    renderGuide();
    expect(document.body.style.overflow).toBe("hidden");
    fireEvent.click(backButtons()[0]);
    expect(document.body.style.overflow).toBe("auto");
  });

  it("the open button opens the guide at its place", async () => {
    renderWithLang(
      <GuideProvider>
        <GuideButton place={5} />
      </GuideProvider>,
    );
    fireEvent.click(screen.getByRole("button", { name: en.devmode.open }));
    expect(guideShown()).toBe(true);
    await waitFor(() => expect(scrolled).toEqual(["devmode-step-5"]));
  });
});

describe("guide from the pairing dialog", () => {
  it("closes the dialog first and shows the wireless section; closing the guide returns focus to the dialog's opener", async () => {
    function Owner() {
      const [open, setOpen] = useState(false);
      return (
        <div>
          <button onClick={() => setOpen(true)}>open pairing</button>
          <PairDialog open={open} adapter={{} as DeviceAdapter} onClose={() => setOpen(false)} onConnected={() => {}} />
        </div>
      );
    }
    renderWithLang(
      <GuideProvider>
        <Owner />
      </GuideProvider>,
    );
    const opener = screen.getByText("open pairing");
    opener.focus();
    fireEvent.click(opener);
    fireEvent.click(screen.getByRole("button", { name: en.pairing.guide }));
    expect(screen.queryByRole("dialog", { name: en.pairing.title })).toBeNull();
    expect(guideShown()).toBe(true);
    await waitFor(() => expect(scrolled).toEqual(["devmode-wireless"]));
    await waitFor(() => expect(document.activeElement).toBe(backButtons()[0]));
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(document.activeElement).toBe(opener);
  });
});
