import { act, fireEvent, screen, waitFor, within } from "@testing-library/preact";
import { describe, expect, it } from "vitest";
import type { ActionOutcome, DeviceDetails } from "../../lib/device/types";
import { HISTORY_KEY, historyBookFor, type HistoryStorage } from "../../lib/workspace/history";
import { deferred, overview, renderWorkspace, scriptedAdapter, tv } from "./testkit";

const one = { devices: [tv("TV1")], active: "TV1" };
const stored = (storage: HistoryStorage | null) => {
  historyBookFor(storage).flush();
  return JSON.parse(storage?.getItem(HISTORY_KEY) ?? "[]");
};

describe("Remote tab", () => {
  it("sends keys without waiting for earlier ones and shows a failed key's code text", async () => {
    const first = deferred<ActionOutcome>();
    const adapter = scriptedAdapter({
      remoteKey: (_s, key) =>
        key === "up" ? first.promise : Promise.resolve({ serial: "TV1", status: "fail", code: "offline" }),
    });
    renderWorkspace({ adapter, ws: { ...one, tab: "remote" } });
    const up = await screen.findByRole("button", { name: "Up" });
    await waitFor(() => expect((up as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(up);
    fireEvent.click(screen.getByRole("button", { name: "Volume up" }));
    expect(adapter.remoteKey.mock.calls).toEqual([
      ["TV1", "up"],
      ["TV1", "volume_up"],
    ]);
    expect((await screen.findByRole("alert")).textContent).toContain("The TV disconnected.");
    await act(async () => first.resolve({ serial: "TV1", status: "ok" }));
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
    expect(screen.getByRole("group", { name: "D-pad" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "OK" }).textContent).toBe("OK");
  });

  it("disables every key without an overview", () => {
    renderWorkspace({ ws: { tab: "remote" } });
    expect((screen.getByRole("button", { name: "Power" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("applies the text rule before sending and empties the field after a sent text", async () => {
    const adapter = scriptedAdapter({ remoteText: async (serial) => ({ serial, status: "ok" }) });
    renderWorkspace({ adapter, ws: { ...one, tab: "remote" } });
    const box = screen.getByRole("textbox", { name: "Type text on the TV" }) as HTMLInputElement;
    const send = screen.getByRole("button", { name: "Send" }) as HTMLButtonElement;
    expect(box.maxLength).toBe(200);
    await waitFor(() => expect(adapter.overview).toHaveBeenCalled());
    expect(send.disabled).toBe(true);
    expect(screen.queryByText(/max 200 characters/)).toBeNull();
    fireEvent.input(box, { target: { value: "it's" } });
    expect(send.disabled).toBe(true);
    expect(box.getAttribute("aria-invalid")).toBe("true");
    expect(screen.getByText(/no quotes\), max 200 characters/)).toBeTruthy();
    fireEvent.input(box, { target: { value: "x".repeat(201) } });
    expect(box.value).toHaveLength(200);
    fireEvent.input(box, { target: { value: "Room 101!" } });
    await waitFor(() => expect(send.disabled).toBe(false));
    fireEvent.click(send);
    await waitFor(() => expect(box.value).toBe(""));
    expect(adapter.remoteText).toHaveBeenCalledWith("TV1", "Room 101!");
  });

  it("keeps the text and shows the code's text when the TV refuses it", async () => {
    const adapter = scriptedAdapter({
      remoteText: async (serial) => ({ serial, status: "fail", code: "invalid_text" }),
    });
    renderWorkspace({ adapter, ws: { ...one, tab: "remote" } });
    await waitFor(() => expect(adapter.overview).toHaveBeenCalled());
    const box = screen.getByRole("textbox", { name: "Type text on the TV" }) as HTMLInputElement;
    fireEvent.input(box, { target: { value: "abc" } });
    await waitFor(() =>
      expect((screen.getByRole("button", { name: "Send" }) as HTMLButtonElement).disabled).toBe(false),
    );
    fireEvent.click(screen.getByRole("button", { name: "Send" }));
    expect((await screen.findByRole("alert")).textContent).toContain("Text may only contain");
    expect(box.value).toBe("abc");
  });
});

describe("Control tab", () => {
  const detailsOf = (d: Partial<DeviceDetails>): DeviceDetails => ({
    name: "n",
    manufacturer: "Acme",
    model: "M55",
    androidVersion: "11",
    sdk: 30,
    storageFreeBytes: 536870912,
    storageTotalBytes: 4294967296,
    ip: "10.0.0.5",
    mac: "a4:4e:31:0b:22:17",
    ...d,
  });
  const rows = () =>
    Object.fromEntries(
      within(screen.getByRole("region", { name: "Device info" }))
        .queryAllByRole("term")
        .map((dt) => [dt.textContent, dt.nextElementSibling?.textContent]),
    );

  it.each([
    [
      {},
      {
        Model: "Acme M55",
        Android: "11 (SDK 30)",
        "Free storage": "512 MB of 4.0 GB",
        IP: "10.0.0.5",
        MAC: "a4:4e:31:0b:22:17",
      },
    ],
    [
      { storageFreeBytes: null, manufacturer: "", ip: "", mac: null },
      { Model: "M55", "Free storage": "Not readable", IP: "Not readable", MAC: "Not readable" },
    ],
  ])("shows the device details %j", async (d, want) => {
    renderWorkspace({
      adapter: scriptedAdapter({ details: async () => detailsOf(d) }),
      ws: { ...one, tab: "control" },
    });
    await waitFor(() => expect(rows()).toMatchObject(want));
  });

  it("keeps the pressed button focusable while its call runs, so the focus stays on it", async () => {
    const answer = deferred<ActionOutcome>();
    const adapter = scriptedAdapter({ control: () => answer.promise });
    renderWorkspace({ adapter, ws: { ...one, tab: "control" } });
    const open = (await screen.findByRole("button", { name: "Open the IPTV app" })) as HTMLButtonElement;
    await waitFor(() => expect(open.disabled).toBe(false));
    open.focus();
    fireEvent.click(open);
    await waitFor(() => expect(open.getAttribute("aria-disabled")).toBe("true"));
    expect([open.disabled, document.activeElement === open]).toEqual([false, true]);
    expect((screen.getByRole("button", { name: "Force stop" }) as HTMLButtonElement).disabled).toBe(true);
    // A second press while it runs sends nothing more.
    fireEvent.click(open);
    expect(adapter.control).toHaveBeenCalledTimes(1);
    await act(async () => answer.resolve({ serial: "TV1", status: "ok" }));
    await screen.findByText("Command sent.");
    expect([open.getAttribute("aria-disabled"), document.activeElement === open]).toEqual([null, true]);
  });

  it("asks before restarting, then restarts and records reboot with its result", async () => {
    const adapter = scriptedAdapter({
      overview: async (s) => overview(s, { name: "Room 12" }),
      control: async (serial) => ({ serial, status: "ok" }),
    });
    const { storage } = renderWorkspace({ adapter, ws: { ...one, tab: "control" } });
    const restart = await screen.findByRole("button", { name: "Restart" });
    await screen.findByText("Acme M55");
    await waitFor(() => expect((restart as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(restart);
    const dialog = screen.getByRole("dialog", { name: "Restart Room 12?" });
    expect(dialog.textContent).toContain("ADB disconnects until the TV is back on");
    expect(adapter.control).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.click(restart);
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Restart" }));
    await screen.findByText("Command sent.");
    expect(adapter.control).toHaveBeenCalledWith("TV1", "reboot");
    expect(stored(storage)).toMatchObject([{ action: "reboot", result: "ok", deviceName: "Room 12", serial: "TV1" }]);
  });

  it("keeps the keyboard inside the confirmation: focus on Cancel, Tab wraps, Escape cancels and returns the focus", async () => {
    const adapter = scriptedAdapter({
      overview: async (s) => overview(s, { name: "Room 12" }),
      control: async (serial) => ({ serial, status: "ok" }),
    });
    renderWorkspace({ adapter, ws: { ...one, tab: "control" } });
    const restart = await screen.findByRole("button", { name: "Restart" });
    await screen.findByText("Acme M55");
    await waitFor(() => expect((restart as HTMLButtonElement).disabled).toBe(false));
    restart.focus();
    fireEvent.click(restart);
    const dialog = screen.getByRole("dialog");
    const cancel = within(dialog).getByRole("button", { name: "Cancel" });
    const confirm = within(dialog).getByRole("button", { name: "Restart" });
    expect(document.activeElement).toBe(cancel);
    confirm.focus();
    fireEvent.keyDown(document, { key: "Tab" });
    expect(document.activeElement).toBe(cancel);
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(restart);
    expect(adapter.control).not.toHaveBeenCalled();
  });

  it.each([
    [
      "a warn force_stop shows Command sent and records warn",
      { status: "warn", code: "unknown" },
      "Command sent.",
      { result: "warn", code: "unknown" },
    ],
    [
      "a failed clear shows the code's text and detail",
      { status: "fail", code: "timeout", detail: "adb: timed out" },
      "The TV did not answer in time.",
      { result: "failed", code: "timeout" },
    ],
    [
      "a code the table lacks shows the unknown text",
      { status: "fail", code: "grant_failed" },
      "Command failed. Retry;",
      { result: "failed", code: "grant_failed" },
    ],
  ] as const)("%s", async (_n, answer, text, entry) => {
    const adapter = scriptedAdapter({ control: async (serial) => ({ serial, ...answer }) });
    const { storage } = renderWorkspace({ adapter, ws: { ...one, tab: "control" } });
    const b = await screen.findByRole("button", { name: answer.status === "warn" ? "Force stop" : "Clear cache" });
    await screen.findByText("Acme M55");
    await waitFor(() => expect((b as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(b);
    await screen.findByText((c) => c.startsWith(text));
    if ("detail" in answer) expect(screen.getByText("adb: timed out")).toBeTruthy();
    expect(stored(storage)[0]).toMatchObject(entry);
  });

  it("shows a screenshot as a data: image and a failed one with the unknown text", async () => {
    const adapter = scriptedAdapter({ screenshot: async () => "iVBORw0KGgo=" });
    renderWorkspace({ adapter, ws: { ...one, tab: "control" } });
    const b = screen.getByRole("button", { name: "Take screenshot" }) as HTMLButtonElement;
    await screen.findByText("Acme M55");
    await waitFor(() => expect(b.disabled).toBe(false));
    fireEvent.click(b);
    const img = (await screen.findByRole("img", { name: "Screenshot of Name TV1" })) as HTMLImageElement;
    expect(img.getAttribute("src")).toBe("data:image/png;base64,iVBORw0KGgo=");
    adapter.screenshot.mockImplementation(() => Promise.reject("boom"));
    fireEvent.click(b);
    expect((await screen.findByRole("alert")).textContent).toContain("Command failed.");
  });
});
