import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/preact";
import { useState } from "preact/hooks";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { DeviceAdapter, ProgressCallback } from "../../lib/device/adapter";
import type { DeviceEntry } from "../../lib/device/types";
import { en } from "../../lib/i18n";
import { renderWithLang } from "../../lib/testing/render";
import { PairDialog } from "./PairDialog";
import { deferred } from "../../lib/testing/deferred";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const TV: DeviceEntry = { serial: "192.168.1.7:5555", transport: "tcp", state: "device", model: "Android TV" };

interface Script {
  pair?: (ip: string, port: number, code: string) => Promise<{ guid: string | null }>;
  findConnectPort?: (ip: string, guid: string | null) => Promise<number | null>;
  wirelessConnect?: (ip: string, port: number, onProgress?: ProgressCallback) => Promise<DeviceEntry>;
  connect?: (ip: string, port?: number, onProgress?: ProgressCallback) => Promise<DeviceEntry>;
}

function fakeAdapter(script: Script) {
  const calls = {
    pair: vi.fn(script.pair ?? (async () => ({ guid: "adb-GUID" }))),
    findConnectPort: vi.fn(script.findConnectPort ?? (async () => 41234)),
    wirelessConnect: vi.fn(script.wirelessConnect ?? (async () => TV)),
    connect: vi.fn(script.connect ?? (async () => TV)),
  };
  return { adapter: calls as unknown as DeviceAdapter, calls };
}

function Owner(props: {
  adapter: DeviceAdapter;
  defaultIp?: string | null;
  onConnected?: (d: DeviceEntry) => void;
  onProvision?: (d: DeviceEntry) => void;
}) {
  const [open, setOpen] = useState(false);
  return (
    <div>
      <button onClick={() => setOpen(true)}>open pairing</button>
      <PairDialog
        open={open}
        adapter={props.adapter}
        defaultIp={props.defaultIp}
        onClose={() => setOpen(false)}
        onConnected={props.onConnected ?? (() => {})}
        onProvision={props.onProvision}
      />
    </div>
  );
}

function openDialog(props: Parameters<typeof Owner>[0]) {
  renderWithLang(<Owner {...props} />);
  const opener = screen.getByText("open pairing");
  opener.focus();
  fireEvent.click(opener);
  return opener;
}

function field(label: string): HTMLInputElement {
  return screen.getByLabelText(label, { exact: false }) as HTMLInputElement;
}

function type(label: string, text: string) {
  fireEvent.input(field(label), { target: { value: text } });
}

function button(name: string): HTMLButtonElement {
  return screen.getByRole("button", { name }) as HTMLButtonElement;
}

function dialogStep(): string | null {
  return screen.queryByRole("dialog")?.getAttribute("data-step") ?? null;
}

function pairWith(code = "907158", target = "192.168.1.7:37145") {
  type(en.pairing.pairTarget, target);
  type(en.pairing.code, code);
  fireEvent.click(button(en.pairing.submit));
}

/** A wireless connect that the test answers, with the progress callback it was given. */
function heldWireless() {
  const answer = deferred<DeviceEntry>();
  const held: { progress?: ProgressCallback } = {};
  const wirelessConnect = (_ip: string, _port: number, onProgress?: ProgressCallback) => {
    held.progress = onProgress;
    return answer.promise;
  };
  return { answer, held, wirelessConnect };
}

async function settle() {
  await act(async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
  });
}

function stageStates(): Record<string, string> {
  const out: Record<string, string> = {};
  for (const li of document.querySelectorAll("[data-stage]"))
    out[li.getAttribute("data-stage")!] = li.getAttribute("data-state")!;
  return out;
}

describe("pairing dialog fields", () => {
  it("fills the default IP and a colon into both fields, and refills them when it changes", async () => {
    const { adapter } = fakeAdapter({});
    function Moving() {
      const [ip, setIp] = useState("192.168.1.7");
      return (
        <div>
          <button onClick={() => setIp("192.168.1.9")}>move</button>
          <PairDialog open adapter={adapter} defaultIp={ip} onClose={() => {}} onConnected={() => {}} />
        </div>
      );
    }
    renderWithLang(<Moving />);
    expect(field(en.pairing.pairTarget).value).toBe("192.168.1.7:");
    type(en.pairing.pairTarget, "192.168.1.9:37000");
    fireEvent.click(screen.getByText("move"));
    // the pairing field already names the new IP and keeps its text
    await waitFor(() => expect(field(en.pairing.pairTarget).value).toBe("192.168.1.9:37000"));
    fireEvent.click(button(en.pairing.alreadyPaired));
    expect(field(en.pairing.connectTarget).value).toBe("192.168.1.9:");
  });

  it.each([
    ["192.168.1.7:37145", "907158", true],
    ["192.168.1.7", "907158", false],
    ["192.168.1.7:37145", "90715", false],
    ["192.168.1.256:37145", "907158", false],
  ])("Pair with %j and code %j enabled: %s", (target, code, enabled) => {
    openDialog({ adapter: fakeAdapter({}).adapter });
    type(en.pairing.pairTarget, target);
    type(en.pairing.code, code);
    expect(button(en.pairing.submit).disabled).toBe(!enabled);
  });

  it("keeps only the digits of a typed code, at most six", () => {
    openDialog({ adapter: fakeAdapter({}).adapter });
    type(en.pairing.code, "90a7-15 8 33");
    expect(field(en.pairing.code).value).toBe("907158");
  });

  it("refuses a pairing address without a port when submitted, calling nothing", () => {
    const { adapter, calls } = fakeAdapter({});
    openDialog({ adapter });
    type(en.pairing.pairTarget, "192.168.1.7");
    type(en.pairing.code, "907158");
    fireEvent.submit(field(en.pairing.code).form!);
    expect(screen.getByRole("alert").textContent).toBe(en.pairing.errors.invalid_target);
    expect(calls.pair).not.toHaveBeenCalled();
  });
});

describe("pairing dialog paths", () => {
  it("a TV that connects after the dialog has gone is still handed on", async () => {
    const { answer: wireless, wirelessConnect } = heldWireless();
    const { adapter } = fakeAdapter({ wirelessConnect });
    const connected = vi.fn();
    const view = renderWithLang(<Owner adapter={adapter} onConnected={connected} />);
    fireEvent.click(screen.getByText("open pairing"));
    fireEvent.click(button(en.pairing.alreadyPaired));
    type(en.pairing.connectTarget, "192.168.1.7:41234");
    fireEvent.click(button(en.pairing.connect));
    view.unmount();
    wireless.resolve(TV);
    await settle();
    expect(connected).toHaveBeenCalledWith(TV);
  });

  it("pairs, finds the port, opens 5555 and connects, showing the stages in order", async () => {
    const pair = deferred<{ guid: string | null }>();
    const port = deferred<number | null>();
    const { answer: wireless, held, wirelessConnect } = heldWireless();
    const { adapter, calls } = fakeAdapter({
      pair: () => pair.promise,
      findConnectPort: () => port.promise,
      wirelessConnect,
    });
    const connected = vi.fn();
    openDialog({ adapter, onConnected: connected });
    pairWith();
    expect(stageStates()).toEqual({ pairing: "running", finding: "later", opening: "later", connecting: "later" });
    expect(button(en.common.cancel).disabled).toBe(true);
    await act(async () => pair.resolve({ guid: "adb-XYZ" }));
    expect(stageStates()).toEqual({ pairing: "done", finding: "running", opening: "later", connecting: "later" });
    await act(async () => port.resolve(41234));
    expect(stageStates().opening).toBe("running");
    await act(async () => held.progress!({ target: "192.168.1.7:41234", stage: "connecting", waitSecs: 60 }));
    expect(stageStates()).toEqual({ pairing: "done", finding: "done", opening: "done", connecting: "running" });
    wireless.resolve(TV);
    await settle();
    expect(calls.pair).toHaveBeenCalledWith("192.168.1.7", 37145, "907158");
    expect(calls.findConnectPort).toHaveBeenCalledWith("192.168.1.7", "adb-XYZ");
    expect(calls.wirelessConnect.mock.calls[0].slice(0, 2)).toEqual(["192.168.1.7", 41234]);
    expect(connected).toHaveBeenCalledWith(TV);
    expect(dialogStep()).toBe("done");
    expect(screen.getByRole("heading").textContent).toBe("TV connected (192.168.1.7:5555)");
    expect(screen.getByText(en.pairing.doneBody)).toBeTruthy();
  });

  it.each([
    ["no port found", { findConnectPort: async () => null }],
    ["port search failed", { findConnectPort: async () => Promise.reject("mdns failed") }],
    ["connect_refused after pairing", { wirelessConnect: async () => Promise.reject("connect_refused") }],
    ["protocol after pairing", { wirelessConnect: async () => Promise.reject("protocol") }],
  ] as [string, Script][])("%s leads to the manual port entry", async (_name, script) => {
    const { adapter } = fakeAdapter(script);
    openDialog({ adapter });
    pairWith();
    await waitFor(() => expect(dialogStep()).toBe("connect"));
    expect(screen.getByText(en.pairing.connectIntroPaired)).toBeTruthy();
    expect(field(en.pairing.connectTarget).value).toBe("192.168.1.7:");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("searches the port without a guid when pairing answered none", async () => {
    const { adapter, calls } = fakeAdapter({ pair: async () => ({ guid: null }) });
    openDialog({ adapter });
    pairWith();
    await waitFor(() => expect(dialogStep()).toBe("done"));
    expect(calls.findConnectPort).toHaveBeenCalledWith("192.168.1.7", null);
  });

  it("waits for approval with a countdown, then Try again connects on 5555", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: false });
    const { answer: wireless, held, wirelessConnect } = heldWireless();
    const { adapter, calls } = fakeAdapter({ wirelessConnect });
    const connected = vi.fn();
    openDialog({ adapter, onConnected: connected });
    pairWith();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    await act(async () => held.progress!({ target: "192.168.1.7:41234", stage: "auth_pending", waitSecs: 60 }));
    expect(stageStates().auth).toBe("running");
    expect(screen.getByText("Waiting for the TV, 60 seconds left.")).toBeTruthy();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(5000);
    });
    expect(screen.getByText("Waiting for the TV, 55 seconds left.")).toBeTruthy();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(70000);
    });
    expect(screen.getByText("Waiting for the TV, 0 seconds left.")).toBeTruthy();
    wireless.reject("auth_pending");
    await settle();
    expect(dialogStep()).toBe("auth");
    expect(screen.getByText(en.pairing.authBody)).toBeTruthy();
    expect(screen.queryByTestId("pair-countdown")).toBeNull();
    await act(async () => {
      fireEvent.click(button(en.pairing.retry));
    });
    await settle();
    expect(calls.connect.mock.calls[0].slice(0, 2)).toEqual(["192.168.1.7", 5555]);
    expect(dialogStep()).toBe("done");
    expect(connected).toHaveBeenCalledWith(TV);
  });

  it.each(["auth_pending", "unauthorized"])("Try again answered %s stays on the approval step", async (code) => {
    const { adapter } = fakeAdapter({
      wirelessConnect: async () => Promise.reject("unauthorized"),
      connect: async () => Promise.reject(code),
    });
    openDialog({ adapter });
    pairWith();
    await waitFor(() => expect(dialogStep()).toBe("auth"));
    fireEvent.click(button(en.pairing.retry));
    await waitFor(() => expect(screen.queryByText(en.pairing.stages.connecting)).toBeNull());
    expect(dialogStep()).toBe("auth");
  });

  it("a failed pairing stays on the pair step and keeps the code", async () => {
    const { adapter, calls } = fakeAdapter({ pair: async () => Promise.reject("pair_failed") });
    openDialog({ adapter });
    pairWith("123456");
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe(en.pairing.errors.pair_failed));
    expect(dialogStep()).toBe("pair");
    expect(field(en.pairing.code).value).toBe("123456");
    expect(calls.findConnectPort).not.toHaveBeenCalled();
  });

  it("an adb too old to pair says so, with no progress left showing and the code kept", async () => {
    const { adapter, calls } = fakeAdapter({ pair: async () => Promise.reject("adb_too_old") });
    openDialog({ adapter });
    pairWith("123456");
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe(en.pairing.errors.adb_too_old));
    expect(en.pairing.errors.adb_too_old).toContain("adb 30");
    expect(dialogStep()).toBe("pair");
    expect(screen.queryByText(en.pairing.stages.pairing)).toBeNull();
    expect(field(en.pairing.code).value).toBe("123456");
    expect(calls.findConnectPort).not.toHaveBeenCalled();
  });

  it("a failure after pairing goes to the connect step, clears the code and shows the text", async () => {
    const { adapter } = fakeAdapter({ wirelessConnect: async () => Promise.reject("tcpip_failed") });
    openDialog({ adapter });
    pairWith();
    await waitFor(() => expect(dialogStep()).toBe("connect"));
    expect(screen.getByRole("alert").textContent).toBe(en.pairing.errors.tcpip_failed);
    expect(screen.getByText(en.pairing.connectIntroPaired)).toBeTruthy();
    fireEvent.click(button(en.pairing.backToCode));
    expect(field(en.pairing.code).value).toBe("");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it.each([
    "wrong_code",
    "pair_refused",
    "network",
    "tls",
    "not_paired",
    "connect_refused",
    "tcpip_failed",
    "protocol",
    "key",
    "pair_failed",
    "generic",
  ] as const)("a connect without a code failing %s shows its text", async (code) => {
    const { adapter } = fakeAdapter({ wirelessConnect: async () => Promise.reject(code) });
    openDialog({ adapter });
    fireEvent.click(button(en.pairing.alreadyPaired));
    expect(screen.getByText(en.pairing.connectIntro)).toBeTruthy();
    type(en.pairing.connectTarget, "192.168.1.7:41234");
    fireEvent.click(button(en.pairing.connect));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe(en.pairing.errors[code]));
    expect(dialogStep()).toBe("connect");
  });

  it("turns an unknown back-end failure into the generic text and the old invalid-code word into wrong_code", async () => {
    const { adapter } = fakeAdapter({ pair: async () => Promise.reject("invalid_code") });
    openDialog({ adapter });
    pairWith();
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe(en.pairing.errors.wrong_code));
  });
});

describe("pairing dialog as a modal", () => {
  it("keeps the focus inside, closes on Escape and gives the focus back to the opener", async () => {
    const opener = openDialog({ adapter: fakeAdapter({}).adapter });
    const dialog = screen.getByRole("dialog");
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    await waitFor(() => expect(dialog.contains(document.activeElement)).toBe(true));
    const cancel = button(en.common.cancel);
    cancel.focus();
    fireEvent.keyDown(document.activeElement!, { key: "Tab" });
    expect(dialog.contains(document.activeElement)).toBe(true);
    expect(document.activeElement).not.toBe(cancel);
    fireEvent.keyDown(document.activeElement!, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(cancel);
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it("a done dialog opened again shows the pair step with the earlier addresses", async () => {
    const { adapter } = fakeAdapter({});
    const opener = openDialog({ adapter });
    pairWith("907158", "192.168.1.7:37145");
    await waitFor(() => expect(dialogStep()).toBe("done"));
    fireEvent.click(button(en.pairing.done));
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.click(opener);
    expect(dialogStep()).toBe("pair");
    expect(field(en.pairing.pairTarget).value).toBe("192.168.1.7:37145");
    expect(field(en.pairing.code).value).toBe("");
  });

  it("a closed connect step opens again on that step without its error", async () => {
    const { adapter } = fakeAdapter({ wirelessConnect: async () => Promise.reject("network") });
    const opener = openDialog({ adapter });
    fireEvent.click(button(en.pairing.alreadyPaired));
    type(en.pairing.connectTarget, "192.168.1.7:41234");
    fireEvent.click(button(en.pairing.connect));
    await waitFor(() => expect(screen.getByRole("alert")).toBeTruthy());
    fireEvent.click(button(en.common.cancel));
    fireEvent.click(opener);
    expect(dialogStep()).toBe("connect");
    expect(field(en.pairing.connectTarget).value).toBe("192.168.1.7:41234");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it.each([
    [false, []],
    [true, [en.pairing.done, en.pairing.provision]],
  ])("with a provision callback %s the done step offers %j", async (withProvision, extra) => {
    const provision = vi.fn();
    const { adapter } = fakeAdapter({});
    openDialog({ adapter, onProvision: withProvision ? provision : undefined });
    pairWith();
    await waitFor(() => expect(dialogStep()).toBe("done"));
    const names = Array.from(screen.getByRole("dialog").querySelectorAll(".modal-foot button")).map(
      (b) => b.textContent,
    );
    expect(names).toEqual(withProvision ? extra : [en.pairing.done]);
    if (withProvision) {
      fireEvent.click(button(en.pairing.provision));
      expect(provision).toHaveBeenCalledWith(TV);
      expect(screen.queryByRole("dialog")).toBeNull();
    }
  });
});
