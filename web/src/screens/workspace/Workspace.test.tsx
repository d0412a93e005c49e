import { act, fireEvent, screen, waitFor, within } from "@testing-library/preact";
import { describe, expect, it } from "vitest";
import { recentErrors } from "../../lib/diagnostics/log";
import type { ActionOutcome } from "../../lib/device/types";
import { HISTORY_KEY, historyBookFor } from "../../lib/workspace/history";
import { MemoryStorage, deferred, overview, renderWorkspace, scriptedAdapter, tv } from "./testkit";

const summary = () => screen.getByTestId("ws-summary");

describe("workspace start-up and overview", () => {
  it("asks the platform, prepares adb, lists USB TVs and shows the first ready TV's overview", async () => {
    const calls: string[] = [];
    const adapter = scriptedAdapter({
      platformInfo: async () => (calls.push("platform"), { platform: "linux", usb: true, adbReady: false }),
      ensureAdb: async () => void calls.push("ensure"),
      list: async () => (calls.push("list"), [tv("A", "offline"), tv("B"), tv("C")]),
      overview: async (s) => overview(s, { name: "Lobby", ip: "10.0.0.9" }),
    });
    const { handle } = renderWorkspace({ adapter, ws: { tab: "remote" } });
    await waitFor(() => expect(within(summary()).getByText("Lobby")).toBeTruthy());
    expect(calls).toEqual(["platform", "ensure", "list"]);
    expect(handle.ws.active).toBe("B");
    expect(within(summary()).getByText("B · 10.0.0.9 · Android 11")).toBeTruthy();
    expect(within(summary()).getByRole("img", { name: "Online" })).toBeTruthy();
    expect(adapter.overview).toHaveBeenCalledWith("B");
  });

  it("records a start-up failure under adb and keeps the device list", async () => {
    const adapter = scriptedAdapter({
      platformInfo: async () => ({ platform: "linux", usb: true, adbReady: true }),
      list: async () => Promise.reject("adb not ready"),
    });
    const { handle } = renderWorkspace({ adapter, ws: { devices: [tv("A")], active: "A" } });
    await waitFor(() => expect(recentErrors.list().some((e) => e.endsWith("adb: adb not ready"))).toBe(true));
    expect(handle.ws.devices).toEqual([tv("A")]);
  });

  it("TVs listed after the view has gone still reach the workspace", async () => {
    const listed = deferred<ReturnType<typeof tv>[]>();
    const adapter = scriptedAdapter({
      platformInfo: async () => ({ platform: "linux", usb: true, adbReady: true }),
      list: () => listed.promise,
    });
    const { handle } = renderWorkspace({ adapter });
    await waitFor(() => expect(adapter.list).toHaveBeenCalled());
    act(() => handle.leave());
    await act(async () => listed.resolve([tv("A"), tv("B")]));
    expect(handle.ws.devices.map((d) => d.serial)).toEqual(["A", "B"]);
  });

  it("with no active TV shows no-TV text and the way to the TV tab", async () => {
    const { handle } = renderWorkspace({ ws: { tab: "control" } });
    expect(within(summary()).getByText("No TV connected yet.")).toBeTruthy();
    fireEvent.click(within(summary()).getByRole("button", { name: "Connect a TV" }));
    await waitFor(() => expect(handle.ws.tab).toBe("tv"));
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("TV");
  });

  it("drops a late overview of the TV that is no longer active and keeps the card until the new one comes", async () => {
    const answers: Record<string, ReturnType<typeof deferred<ReturnType<typeof overview>>>> = {
      A: deferred(),
      B: deferred(),
    };
    const adapter = scriptedAdapter({ overview: (s) => answers[s].promise });
    renderWorkspace({ adapter, ws: { tab: "tv", devices: [tv("A"), tv("B")], active: "A" } });
    await waitFor(() => expect(adapter.overview).toHaveBeenCalledWith("A"));
    fireEvent.click(screen.getByRole("button", { name: "Use" }));
    await waitFor(() => expect(adapter.overview).toHaveBeenCalledWith("B"));
    fireEvent.click(screen.getByRole("button", { name: "Install" }));
    await act(async () => answers.A.resolve(overview("A", { name: "TV A" })));
    expect(within(summary()).getByRole("status", { name: "Loading…" })).toBeTruthy();
    expect(screen.queryByText("TV A")).toBeNull();
    await act(async () => answers.B.resolve(overview("B", { name: "TV B" })));
    expect(within(summary()).getByText("TV B")).toBeTruthy();
  });

  it("keeps the overview shown while the next TV loads, and shows the load-failed text when it fails", async () => {
    const b = deferred<ReturnType<typeof overview>>();
    const adapter = scriptedAdapter({
      overview: (s) => (s === "A" ? Promise.resolve(overview("A", { name: "TV A" })) : b.promise),
    });
    renderWorkspace({ adapter, ws: { tab: "remote", devices: [tv("A"), tv("B")], active: "A" } });
    await waitFor(() => expect(within(summary()).getByText("TV A")).toBeTruthy());
    fireEvent.click(screen.getByRole("button", { name: "TV" }));
    fireEvent.click(await screen.findByRole("button", { name: "Use" }));
    fireEvent.click(screen.getByRole("button", { name: "Remote" }));
    expect(within(summary()).getByText("TV A")).toBeTruthy();
    await act(async () => b.reject("offline"));
    expect(within(summary()).getByText("Could not read the TV. Check the connection and refresh.")).toBeTruthy();
  });

  it("removing the active TV makes the first ready TV of the rest active and reads it", async () => {
    const adapter = scriptedAdapter();
    const { handle } = renderWorkspace({
      adapter,
      ws: { devices: [tv("A"), tv("B", "unauthorized"), tv("C")], active: "A" },
    });
    const rowA = (await screen.findByText("A", { selector: ".ws-row-title" })).closest("li")!;
    fireEvent.click(within(rowA as HTMLElement).getByRole("button", { name: "Remove A" }));
    await waitFor(() => expect(adapter.overview).toHaveBeenCalledWith("C"));
    expect(handle.ws.active).toBe("C");
  });

  it("marks the current tab in a tab bar named Devices, and a shown-again view reads everything again", async () => {
    const adapter = scriptedAdapter();
    const first = renderWorkspace({
      adapter,
      ws: { tab: "install", mode: "multi", devices: [tv("A")], active: "A", selected: ["A"] },
    });
    const bar = screen.getByRole("navigation", { name: "Devices" });
    expect(
      within(bar)
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["TV", "Install", "Remote", "Control", "History"]);
    expect(within(bar).getByRole("button", { name: "Install" }).getAttribute("aria-current")).toBe("page");
    await waitFor(() => expect(adapter.overview).toHaveBeenCalledTimes(1));
    const kept = first.handle.ws;
    first.unmount();
    renderWorkspace({ adapter, ws: kept });
    await waitFor(() => expect(adapter.overview).toHaveBeenCalledTimes(2));
    expect(adapter.platformInfo).toHaveBeenCalledTimes(2);
    expect(screen.getByRole("button", { name: "Several TVs" }).getAttribute("aria-pressed")).toBe("true");
  });

  it("an action that ends after the view was left is kept next to the entries of the view shown again", async () => {
    const late = deferred<ActionOutcome>();
    const adapter = scriptedAdapter({
      control: (serial, action) => (action === "reboot" ? late.promise : Promise.resolve({ serial, status: "ok" })),
    });
    const storage = new MemoryStorage();
    const first = renderWorkspace({ adapter, storage, ws: { tab: "control", devices: [tv("A")], active: "A" } });
    await screen.findByText("Acme M55");
    fireEvent.click(screen.getByRole("button", { name: "Restart" }));
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Restart" }));
    first.unmount();
    renderWorkspace({ adapter, storage, ws: { tab: "control", devices: [tv("A")], active: "A" } });
    await act(async () => late.resolve({ serial: "A", status: "ok" }));
    await screen.findByText("Acme M55");
    const b = screen.getByRole("button", { name: "Force stop" }) as HTMLButtonElement;
    await waitFor(() => expect(b.disabled).toBe(false));
    fireEvent.click(b);
    await screen.findByText("Command sent.");
    historyBookFor(storage).flush();
    expect(JSON.parse(storage.getItem(HISTORY_KEY)!).map((e: { action: string }) => e.action)).toEqual([
      "force_stop",
      "reboot",
    ]);
  });
});
