import { act, fireEvent, screen, waitFor, within } from "@testing-library/preact";
import { describe, expect, it } from "vitest";
import type { SurveyRow } from "../../lib/device/types";
import { deferred, renderWorkspace, scriptedAdapter, tv } from "./testkit";

const field = () => screen.getByRole("textbox", { name: "TV IP address" }) as HTMLInputElement;
const connectButton = () =>
  within(screen.getByRole("region", { name: "Connect manually" })).getByRole("button", {
    name: "Connect",
  }) as HTMLButtonElement;
const type = (text: string) => fireEvent.input(field(), { target: { value: text } });

describe("TV tab: connecting by address", () => {
  it.each([
    ["192.168.1.7:0", true],
    ["192.168.1.7:65536", true],
    ["192.168.1.7:5555:1", true],
    ["256.1.1.1", true],
    ["007.1.1.1", true],
    ["", true],
    ["07.1.1.1", false],
    ["192.168.1.7:37145", false],
  ])("%j: Connect disabled %s", (text, disabled) => {
    renderWorkspace();
    type(text);
    expect(connectButton().disabled).toBe(disabled);
  });

  it("trims the field as it is typed, connects to port 5555 and makes the TV active", async () => {
    const adapter = scriptedAdapter({ connect: async (ip, port) => tv(`${ip}:${port}`, "device", "Lobby") });
    const { handle } = renderWorkspace({ adapter });
    type("  192.168.1.7 ");
    expect(field().value).toBe("192.168.1.7");
    fireEvent.click(connectButton());
    await waitFor(() => expect(handle.ws.active).toBe("192.168.1.7:5555"));
    expect(adapter.connect.mock.calls[0].slice(0, 2)).toEqual(["192.168.1.7", 5555]);
    expect(screen.getByRole("heading", { name: "Connected TVs (1)" })).toBeTruthy();
  });

  it("shows the approval hint while the TV asks, and the failure texts with their ways forward", async () => {
    const d = deferred<never>();
    const adapter = scriptedAdapter({
      connect: async (_ip, _port, onProgress) => {
        onProgress?.({ target: "10.0.0.2:5555", stage: "auth_pending", waitSecs: 30 });
        return d.promise;
      },
    });
    renderWorkspace({ adapter });
    type("10.0.0.2");
    fireEvent.click(connectButton());
    await screen.findByText('Accept debugging on the TV screen: tick "Always allow", then OK.');
    await act(async () => d.reject("auth_pending"));
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain("The TV has not allowed debugging yet.");
    expect(within(alert).getByRole("button", { name: "Pair with code" })).toBeTruthy();
    expect(within(alert).getByRole("button", { name: "See how to turn it on" })).toBeTruthy();
    expect(screen.queryByText(/Accept debugging on the TV screen/)).toBeNull();
  });

  it.each([
    ["unauthorized", "The TV asks to allow debugging."],
    ["adb not ready", "Could not connect. Make sure network ADB is on"],
  ])("a connect failing with %j shows its text", async (failure, text) => {
    renderWorkspace({ adapter: scriptedAdapter({ connect: () => Promise.reject(failure) }) });
    type("10.0.0.2");
    fireEvent.click(connectButton());
    expect((await screen.findByRole("alert")).textContent).toContain(text);
  });
});

describe("TV tab: list and found TVs", () => {
  it("in multi mode shows check boxes (offline disabled) and no Use buttons; unauthorized TVs get the approval box", () => {
    renderWorkspace({
      ws: { mode: "multi", devices: [tv("A"), tv("B", "offline", "Bar TV"), tv("C", "unauthorized")], active: "A" },
    });
    expect(screen.queryByRole("button", { name: "Use" })).toBeNull();
    expect((screen.getByRole("checkbox", { name: "Bar TV" }) as HTMLInputElement).disabled).toBe(true);
    expect((screen.getByRole("checkbox", { name: "A" }) as HTMLInputElement).disabled).toBe(false);
    expect(screen.getByText("B · Offline")).toBeTruthy();
    expect(screen.getByText("C · Allow debugging on the TV screen")).toBeTruthy();
    expect(screen.getByText('Allow debugging on the TV screen (tick "Always allow"), then retry.')).toBeTruthy();
  });

  it("in single mode marks the active TV and offers Use only for ready TVs", () => {
    renderWorkspace({ ws: { devices: [tv("A"), tv("B", "offline"), tv("C")], active: "A" } });
    expect(screen.getByText("Active")).toBeTruthy();
    expect(screen.getAllByRole("button", { name: "Use" }).map((b) => (b as HTMLButtonElement).disabled)).toEqual([
      true,
      false,
    ]);
  });

  it("offers Pair for a found TV that needs a code, and a disabled Connect once it is in the list", async () => {
    const rows: SurveyRow[] = [
      { ip: "192.168.1.36", os: "android", status: "needs_pairing_code" },
      { ip: "192.168.1.50", name: "Samsung", os: "tizen", status: "unsupported" },
      { ip: "192.168.1.21", model: "Philips", os: "android", status: "ready" },
    ];
    const adapter = scriptedAdapter({ surveyScan: async () => rows, connect: async (ip, port) => tv(`${ip}:${port}`) });
    renderWorkspace({ adapter });
    fireEvent.click(screen.getByRole("button", { name: "Find TVs on the network" }));
    const row = (ip: string) => screen.getByText(ip, { selector: ".ws-row-title" }).closest("li") as HTMLElement;
    await screen.findByText("192.168.1.36 · Needs pairing code");
    expect(within(row("192.168.1.36")).getByRole("button", { name: "Pair with code" })).toBeTruthy();
    expect(
      (
        within(screen.getByText("Samsung").closest("li") as HTMLElement).getByRole("button", {
          name: "Connect",
        }) as HTMLButtonElement
      ).disabled,
    ).toBe(true);
    fireEvent.click(
      within(screen.getByText("Philips").closest("li") as HTMLElement).getByRole("button", { name: "Connect" }),
    );
    await waitFor(() => expect(adapter.connect.mock.calls[0].slice(0, 2)).toEqual(["192.168.1.21", 5555]));
    expect(screen.getByRole("button", { name: "See how to turn it on" })).toBeTruthy();
  });

  it("a found TV needing a code that is already connected offers a disabled Connect with a check mark", async () => {
    const adapter = scriptedAdapter({
      surveyScan: async () => [{ ip: "192.168.1.36", os: "android", status: "needs_pairing_code" }],
    });
    renderWorkspace({ adapter, ws: { devices: [tv("192.168.1.36:5555")], active: "192.168.1.36:5555" } });
    fireEvent.click(screen.getByRole("button", { name: "Find TVs on the network" }));
    const li = (await screen.findByText("192.168.1.36 · Needs pairing code")).closest("li") as HTMLElement;
    const b = within(li).getByRole("button", { name: "Connect" }) as HTMLButtonElement;
    expect(b.disabled).toBe(true);
    expect(b.querySelector("svg")).toBeTruthy();
    expect(within(li).queryByRole("button", { name: "Pair with code" })).toBeNull();
  });

  it("an empty search shows the no-TV help; a failed one the survey failure", async () => {
    const adapter = scriptedAdapter({ surveyScan: async () => [] });
    renderWorkspace({ adapter });
    fireEvent.click(screen.getByRole("button", { name: "Find TVs on the network" }));
    await screen.findByText("No TVs found. Make sure the phone is on the same network as the TVs.");
    adapter.surveyScan.mockImplementation(() => Promise.reject("boom"));
    fireEvent.click(screen.getByRole("button", { name: "Find TVs on the network" }));
    expect((await screen.findByRole("alert")).textContent).toContain("Survey failed.");
  });

  it("opens provisioning and copies the diagnostics from the More menu", async () => {
    let opened = 0;
    renderWorkspace({ onOpenWizard: () => opened++, ws: { devices: [tv("A")], active: "A" } });
    fireEvent.click(screen.getAllByRole("button", { name: "Hotel provisioning" })[0]);
    expect(opened).toBe(1);
    fireEvent.click(screen.getByRole("button", { name: "More" }));
    const copied: string[] = [];
    Object.defineProperty(navigator, "clipboard", {
      configurable: true,
      value: { writeText: async (text: string) => void copied.push(text) },
    });
    fireEvent.click(screen.getByRole("button", { name: "Copy diagnostic log" }));
    await screen.findByText("Diagnostic log copied. Paste it into the chat with the Korumex team.");
    expect(copied[0]).toContain("context: workspace");
    expect(copied[0]).toContain("A (device)");
  });

  it("closes the More menu on Escape and gives the focus back to its button", () => {
    renderWorkspace({ ws: { devices: [tv("A")], active: "A" } });
    const more = screen.getByRole("button", { name: "More" });
    fireEvent.click(more);
    const copy = screen.getByRole("button", { name: "Copy diagnostic log" });
    copy.focus();
    fireEvent.keyDown(copy, { key: "Escape" });
    expect(screen.queryByRole("button", { name: "Copy diagnostic log" })).toBeNull();
    expect(more.getAttribute("aria-expanded")).toBe("false");
    expect(document.activeElement).toBe(more);
  });

  it("opens the pairing dialog with the field's IP", async () => {
    renderWorkspace();
    type("192.168.1.36");
    fireEvent.click(
      within(screen.getByRole("region", { name: "Connect manually" })).getByRole("button", { name: "Pair with code" }),
    );
    const dialog = await screen.findByRole("dialog", { name: "Pair with code" });
    const values = within(dialog)
      .getAllByRole("textbox")
      .map((b) => (b as HTMLInputElement).value);
    expect(values).toContain("192.168.1.36:");
  });
});
