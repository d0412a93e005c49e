import { fireEvent, screen, waitFor, within } from "@testing-library/preact";
import { describe, expect, it, vi } from "vitest";
import type { ShellBridge } from "../../lib/bridge";
import {
  HISTORY_KEY,
  historyBookFor,
  loadHistory,
  newHistoryEntry,
  type HistoryEntry,
} from "../../lib/workspace/history";
import { MemoryStorage, overview, renderWorkspace, scriptedAdapter, tv } from "./testkit";

const at = (iso: string) => new Date(iso);
const entries: HistoryEntry[] = [
  newHistoryEntry(
    { serial: "TV2", deviceName: "Bar", ip: "10.0.0.2", action: "reboot", result: "warn", code: "timeout" },
    at("2024-05-01T10:00:00.000Z"),
  ),
  newHistoryEntry(
    { serial: "TV1", deviceName: "Lobby", ip: "", action: "install", result: "ok", version: "1.5.0 (10500)" },
    at("2024-05-01T09:00:00.000Z"),
  ),
  newHistoryEntry(
    { serial: "TV1", deviceName: "Lobby", ip: "", action: "uninstall", result: "failed", code: "uninstall_failed" },
    at("2024-05-01T08:00:00.000Z"),
  ),
];
const withHistory = (list: unknown) => {
  const s = new MemoryStorage();
  s.setItem(HISTORY_KEY, typeof list === "string" ? list : JSON.stringify(list));
  return s;
};
const bridge = (answer: () => Promise<unknown>) => {
  const invoke = vi.fn((_name: string, _args?: Record<string, unknown>) => answer());
  return { invoke, listen: async () => async () => {} } satisfies ShellBridge;
};

describe("History tab", () => {
  it("lists entries newest first with badges, versions and code texts", () => {
    renderWorkspace({ ws: { tab: "history" }, storage: withHistory(entries) });
    const items = within(screen.getByRole("region", { name: "History" })).getAllByRole("listitem");
    expect(items.map((li) => li.querySelector("strong")!.textContent)).toEqual([
      "Restart",
      "Install",
      "Remove from TV",
    ]);
    const warn = within(items[0]).getByText("Check");
    expect(warn.className).toContain("ws-badge-warn");
    expect(within(items[0]).getByText(/did not answer in time/).className).toBe("ws-muted");
    expect(items[1].textContent).toContain(" · Lobby ·  · 1.5.0 (10500)");
    expect(within(items[2]).getByText("The app could not be removed. Retry.").className).toBe("ws-error-text");
    expect(items[0].querySelector("time")!.getAttribute("datetime")).toBe("2024-05-01T10:00:00.000Z");
  });

  it.each([["{}"], ["not json"]])("a stored %j shows no history and the next action starts a new list", async (raw) => {
    const storage = withHistory(raw);
    const adapter = scriptedAdapter({ control: async (serial) => ({ serial, status: "ok" }) });
    renderWorkspace({ adapter, ws: { tab: "history", devices: [tv("TV9")], active: "TV9" }, storage });
    expect(screen.getByText("No history yet.")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Export CSV" }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Clear history" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Control" }));
    const b = await screen.findByRole("button", { name: "Clear cache" });
    await screen.findByText("Acme M55");
    await waitFor(() => expect((b as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(b);
    await screen.findByText("Command sent.");
    historyBookFor(storage).flush();
    expect(JSON.parse(storage.getItem(HISTORY_KEY)!).map((e: HistoryEntry) => e.action)).toEqual(["clear_cache"]);
    expect([...storage.data.values()]).toContain(raw);
    fireEvent.click(screen.getByRole("button", { name: "History" }));
    expect(within(screen.getByRole("region", { name: "History" })).getAllByRole("listitem")).toHaveLength(1);
  });

  it("keeps the good entries of a stored list with malformed ones", () => {
    renderWorkspace({ ws: { tab: "history" }, storage: withHistory([entries[0], { id: 1 }, null, entries[1]]) });
    expect(within(screen.getByRole("region", { name: "History" })).getAllByRole("listitem")).toHaveLength(2);
  });

  it("records a TV known only by its serial with that serial as name and its address as ip", async () => {
    const storage = new MemoryStorage();
    const adapter = scriptedAdapter({
      overview: async (s) => overview(s),
      control: async () => ({ serial: "192.168.1.21:5555", status: "ok" }),
    });
    renderWorkspace({ adapter, ws: { tab: "control", devices: [tv("192.168.1.21:5555")], active: null }, storage });
    // The overview describes another TV, so name and ip come from the serial alone.
    adapter.overview.mockImplementation(async () => overview("OTHER"));
    fireEvent.click(screen.getByRole("button", { name: "TV" }));
    fireEvent.click(await screen.findByRole("button", { name: "Use" }));
    fireEvent.click(screen.getByRole("button", { name: "Control" }));
    const b = await screen.findByRole("button", { name: "Open the IPTV app" });
    await waitFor(() => expect((b as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(b);
    await waitFor(() => expect(historyBookFor(storage).list).toHaveLength(1));
    historyBookFor(storage).flush();
    expect(JSON.parse(storage.getItem(HISTORY_KEY)!)[0]).toMatchObject({
      deviceName: "192.168.1.21:5555",
      ip: "192.168.1.21",
      action: "open_app",
    });
  });

  it("exports only the chosen TV's entries in the UI language, named by the UTC day, and shows where it went", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2024-05-01T12:00:00.000Z"));
    try {
      const b = bridge(async () => "/home/tech/Downloads/qelvo-riwayat-2024-05-01.csv");
      renderWorkspace({ ws: { tab: "history" }, storage: withHistory(entries), bridge: b, lang: "id" });
      const select = screen.getByRole("combobox", { name: "Perangkat" });
      expect(
        within(select)
          .getAllByRole("option")
          .map((o) => o.textContent),
      ).toEqual(["Semua TV", "Bar (TV2)", "Lobby (TV1)"]);
      fireEvent.change(select, { target: { value: "TV1" } });
      fireEvent.click(screen.getByRole("button", { name: "Ekspor CSV" }));
      await screen.findByText("Tersimpan: /home/tech/Downloads/qelvo-riwayat-2024-05-01.csv");
      const saves = b.invoke.mock.calls.filter(([name]) => name === "report_save");
      expect(saves).toHaveLength(1);
      const [, args] = saves[0];
      expect(args!.fileName).toBe("qelvo-riwayat-2024-05-01.csv");
      const lines = String(args!.contents).split("\r\n");
      expect(lines).toHaveLength(4);
      expect(lines[1]).toContain(",TV1,Pasang,ok,,1.5.0 (10500)");
      expect(lines[2]).toContain(",TV1,Hapus dari TV,failed,uninstall_failed,");
    } finally {
      vi.useRealTimers();
    }
  });

  it("shows a refused save with its reason", async () => {
    const b = bridge(() => Promise.reject("Permission denied (os error 13)"));
    renderWorkspace({ ws: { tab: "history" }, storage: withHistory(entries), bridge: b });
    fireEvent.click(screen.getByRole("button", { name: "Export CSV" }));
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain("The CSV file could not be saved.");
    expect(alert.textContent).toContain("Permission denied (os error 13)");
  });

  it("clears the whole history after confirmation, whatever TV is chosen", () => {
    const storage = withHistory(entries);
    renderWorkspace({ ws: { tab: "history" }, storage });
    fireEvent.change(screen.getByRole("combobox", { name: "Device" }), { target: { value: "TV2" } });
    fireEvent.click(screen.getByRole("button", { name: "Clear history" }));
    const dialog = screen.getByRole("dialog", { name: "Clear all history on this device?" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Clear history" }));
    expect(loadHistory(storage)).toEqual([]);
    expect(screen.getByText("No history yet.")).toBeTruthy();
    historyBookFor(storage).flush();
    expect(storage.getItem(HISTORY_KEY)).toBeNull();
  });
});
