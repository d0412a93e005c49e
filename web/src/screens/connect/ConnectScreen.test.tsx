import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { DEMO_PAIRING_CODE, DemoDeviceAdapter } from "../../lib/demo/adapter";
import type { DeviceAdapter, ProgressCallback } from "../../lib/device/adapter";
import type { DeviceEntry, PlatformInfo } from "../../lib/device/types";
import { recentErrors } from "../../lib/diagnostics/log";
import { en } from "../../lib/i18n";
import { deferred } from "../../lib/testing/deferred";
import { initialWizardState, type WizardState } from "../../lib/wizard/state";
import { renderWizardScreen } from "../testing/wizard";
import { ConnectScreen } from "./ConnectScreen";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const USB: DeviceEntry = { serial: "USB-1", transport: "usb", state: "device", model: "Box S" };
const TCP: DeviceEntry = { serial: "192.168.1.21:5555", transport: "tcp", state: "device", model: "Philips" };

function connectState(devices: DeviceEntry[] = []): WizardState {
  return {
    ...initialWizardState(),
    step: "connect",
    me: { properties: [] },
    property: { id: "p", name: "P" },
    devices,
  };
}

type Ops = Partial<Record<keyof DeviceAdapter, (...args: never[]) => Promise<unknown>>>;

function fakeAdapter(ops: Ops = {}) {
  const base: Ops = {
    platformInfo: async () => ({ platform: "linux", usb: true, adbReady: true }) satisfies PlatformInfo,
    ensureAdb: async () => undefined,
    list: async () => [USB, TCP],
    connect: async () => TCP,
    lanScan: async () => [],
    networkInfo: async () => ({ ip: "192.168.1.23", interface: "eth0", range: "192.168.1.1–254" }),
  };
  const all = { ...base, ...ops };
  const spies = Object.fromEntries(
    Object.entries(all).map(([k, f]) => [k, vi.fn(f as (...a: unknown[]) => Promise<unknown>)]),
  );
  return { adapter: spies as unknown as DeviceAdapter, spies };
}

async function settle() {
  await act(async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
  });
}

function setup(ops: Ops = {}, devices: DeviceEntry[] = []) {
  const fake = fakeAdapter(ops);
  const harness = renderWizardScreen(ConnectScreen, { state: connectState(devices), adapter: fake.adapter });
  return { ...fake, harness };
}

function ipField(): HTMLInputElement {
  return screen.getByLabelText(en.connect.ip) as HTMLInputElement;
}

function connectButton(): HTMLButtonElement {
  return screen.getByRole("button", { name: en.connect.connect }) as HTMLButtonElement;
}

function typeIp(text: string) {
  fireEvent.input(ipField(), { target: { value: text } });
}

function lastError(): string | undefined {
  return recentErrors.list().at(-1);
}

describe("start of the connect screen", () => {
  it("shows the platform-tools notice while ensure_adb runs, then lists only the USB TVs", async () => {
    const setupDone = deferred<undefined>();
    const { spies } = setup({
      platformInfo: async () => ({ platform: "linux", usb: true, adbReady: false }),
      ensureAdb: () => setupDone.promise,
    });
    await settle();
    expect(screen.getByText(en.connect.adbDownloading)).toBeTruthy();
    expect(screen.getByText(en.connect.adbHelp)).toBeTruthy();
    // The empty USB list says so only once it has been read.
    expect(screen.queryByText(en.connect.usbNone)).toBeNull();
    expect(spies.list).not.toHaveBeenCalled();
    setupDone.resolve(undefined);
    await settle();
    expect(screen.queryByText(en.connect.adbDownloading)).toBeNull();
    expect(document.querySelectorAll("section[aria-labelledby=connect-usb] .tv-label").length).toBe(1);
    expect(screen.getByText("Box S")).toBeTruthy();
    expect(screen.queryByText("Philips")).toBeNull();
    expect(screen.queryByText(en.connect.usbNone)).toBeNull();
  });

  it("says that no TV is connected over USB when the list has none", async () => {
    setup({ list: async () => [] });
    await settle();
    expect(screen.getByText(en.connect.usbNone)).toBeTruthy();
  });

  it.each([
    ["platform_info", { platformInfo: async () => Promise.reject("bridge gone") }],
    [
      "ensure_adb",
      {
        platformInfo: async () => ({ platform: "linux", usb: true, adbReady: false }),
        ensureAdb: async () => Promise.reject("adb not found on PATH"),
      },
    ],
    ["the first device_list", { list: async () => Promise.reject("adb not ready") }],
  ] as [string, Ops][])("a failed %s is shown in plain words with Retry, and recorded", async (_step, ops) => {
    const { spies } = setup(ops);
    await settle();
    const alert = screen.getByRole("alert");
    expect(alert.textContent).toContain(en.connect.adbFailed);
    expect(lastError()).toMatch(/ adb: /);
    expect(screen.queryByText(en.connect.adbDownloading)).toBeNull();
    // Retry runs the whole start again; this time everything answers
    spies.platformInfo.mockImplementation(async () => ({ platform: "linux", usb: true, adbReady: true }));
    spies.ensureAdb.mockImplementation(async () => undefined);
    spies.list.mockImplementation(async () => [USB]);
    fireEvent.click(screen.getByRole("button", { name: en.common.retry }));
    await settle();
    expect(screen.queryByText(en.connect.adbFailed)).toBeNull();
    expect(screen.getByText("Box S")).toBeTruthy();
  });

  it("Refresh that fails keeps the list and shows nothing", async () => {
    const { spies } = setup();
    await settle();
    spies.list.mockImplementation(async () => Promise.reject("adb not ready"));
    fireEvent.click(screen.getByRole("button", { name: en.connect.refresh }));
    await settle();
    expect(screen.getByText("Box S")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("adds a USB TV once; the button then shows it selected", async () => {
    const { harness } = setup();
    await settle();
    const add = screen.getByRole("button", { name: `${en.connect.connect} USB-1` }) as HTMLButtonElement;
    fireEvent.click(add);
    expect(harness.state().devices).toEqual([USB]);
    expect(add.disabled).toBe(true);
  });
});

describe("connect by address", () => {
  it.each([
    ["10.0.0.7", true],
    ["10.0.0.7:5037", true],
    ["10.0.0.7:0", false],
    ["10.0.0.7:65536", false],
    ["10.0.0.256", false],
    ["10.0.0.7:80:1", false],
    ["", false],
  ])("Connect for %j enabled: %s", async (text, enabled) => {
    setup();
    await settle();
    typeIp(text);
    expect(connectButton().disabled).toBe(!enabled);
  });

  it("shows the approval line exactly while the TV asks, then adds the TV", async () => {
    const answer = deferred<DeviceEntry>();
    let progress: ProgressCallback | undefined;
    const { spies, harness } = setup({
      connect: (_ip: never, _port: never, onProgress: never) => {
        progress = onProgress as ProgressCallback;
        return answer.promise;
      },
    });
    await settle();
    typeIp(" 10.0.0.7 ");
    expect(ipField().value).toBe("10.0.0.7");
    fireEvent.click(connectButton());
    await settle();
    expect((spies.connect.mock.calls[0] as unknown[]).slice(0, 2)).toEqual(["10.0.0.7", 5555]);
    await act(async () => progress!({ target: "10.0.0.7:5555", stage: "auth_pending", waitSecs: 60 }));
    expect(screen.getByText(en.pairing.stages.auth)).toBeTruthy();
    await act(async () => progress!({ target: "10.0.0.7:5555", stage: "connecting", waitSecs: 60 }));
    expect(screen.queryByText(en.pairing.stages.auth)).toBeNull();
    await act(async () => progress!({ target: "10.0.0.7:5555", stage: "auth_pending", waitSecs: 60 }));
    answer.resolve({ serial: "10.0.0.7:5555", transport: "tcp", state: "device" });
    await settle();
    expect(screen.queryByText(en.pairing.stages.auth)).toBeNull();
    expect(harness.state().devices.map((d) => d.serial)).toEqual(["10.0.0.7:5555"]);
    expect(screen.getByText(`${en.connect.selected} (1)`)).toBeTruthy();
  });

  it("counts the approval wait down with a bar, from the wait the back end reported", async () => {
    vi.useFakeTimers();
    try {
      let progress: ProgressCallback | undefined;
      setup({
        connect: (_ip: never, _port: never, onProgress: never) => {
          progress = onProgress as ProgressCallback;
          return new Promise<never>(() => {});
        },
      });
      await settle();
      typeIp("10.0.0.7");
      fireEvent.click(connectButton());
      await settle();
      await act(async () => progress!({ target: "10.0.0.7:5555", stage: "auth_pending", waitSecs: 60 }));
      const bar = () => screen.getByRole("progressbar");
      expect(screen.getByText("Waiting for the TV, 60 seconds left.")).toBeTruthy();
      expect([bar().getAttribute("aria-valuenow"), bar().getAttribute("aria-valuemax")]).toEqual(["60", "60"]);
      await act(async () => {
        vi.advanceTimersByTime(15_000);
      });
      expect(screen.getByText("Waiting for the TV, 45 seconds left.")).toBeTruthy();
      await act(async () => {
        vi.advanceTimersByTime(90_000);
      });
      expect(screen.getByText("Waiting for the TV, 0 seconds left.")).toBeTruthy();
    } finally {
      vi.useRealTimers();
    }
  });

  it("a TV whose connect answers after the screen has gone still joins the wizard", async () => {
    const answer = deferred<DeviceEntry>();
    const { harness } = setup({ connect: () => answer.promise });
    await settle();
    typeIp("10.0.0.9");
    fireEvent.click(connectButton());
    await settle();
    act(() => harness.leave());
    expect(document.querySelector(".connect-screen")).toBeNull();
    answer.resolve({ serial: "10.0.0.9:5555", transport: "tcp", state: "device" });
    await settle();
    expect(harness.state().devices.map((d) => d.serial)).toEqual(["10.0.0.9:5555"]);
  });

  it.each([
    ["auth_pending", en.pairing.errors.auth_pending],
    ["unauthorized", en.pairing.errors.unauthorized],
    ["adb not ready", en.connect.connectFailed],
    ["connect_refused", en.connect.connectFailed],
  ])("a connect failing %j shows %j and is recorded under connect", async (failure, text) => {
    setup({ connect: async () => Promise.reject(failure) });
    await settle();
    typeIp("10.0.0.7");
    fireEvent.click(connectButton());
    await settle();
    const alert = screen.getByRole("alert");
    expect(alert.textContent).toContain(text);
    expect(alert.querySelector("button")?.textContent).toBe(en.connect.pair);
    expect(alert.textContent).toContain(en.devmode.open);
    const code = failure === "adb not ready" ? "generic" : failure;
    expect(lastError()).toMatch(new RegExp(` connect: ${code}$`));
    expect(connectButton().disabled).toBe(false);
  });
});

describe("network scan", () => {
  it("lists the open TVs, disabling the one already selected, and connects on 5555", async () => {
    const { spies } = setup({ lanScan: async () => ["192.168.1.21", "192.168.1.33"] }, [TCP]);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: en.connect.scan }));
    await settle();
    const taken = screen.getByRole("button", { name: "192.168.1.21:5555" }) as HTMLButtonElement;
    const free = screen.getByRole("button", { name: "192.168.1.33:5555" }) as HTMLButtonElement;
    expect([taken.disabled, free.disabled]).toEqual([true, false]);
    fireEvent.click(free);
    await settle();
    expect((spies.connect.mock.calls[0] as unknown[]).slice(0, 2)).toEqual(["192.168.1.33", 5555]);
  });

  it("an empty scan shows the help panel with this computer's range", async () => {
    setup();
    await settle();
    fireEvent.click(screen.getByRole("button", { name: en.connect.scan }));
    await settle();
    expect(screen.getByRole("region", { name: en.connect.scanEmpty })).toBeTruthy();
    await waitFor(() =>
      expect(screen.getByText("Scanned: 192.168.1.1–254 from this device (192.168.1.23)")).toBeTruthy(),
    );
  });
});

describe("selected TVs", () => {
  it("marks unauthorized and offline TVs, offers the approval guide and removes a TV", async () => {
    const { harness } = setup({}, [
      { serial: "192.168.1.30:5555", transport: "tcp", state: "unauthorized" },
      { serial: "192.168.1.31:5555", transport: "tcp", state: "offline", model: "Lobby" },
    ]);
    await settle();
    expect(screen.getByText(`192.168.1.30:5555 · ${en.connect.unauthorized}`)).toBeTruthy();
    expect(screen.getByText(`192.168.1.31:5555 · ${en.connect.offline}`)).toBeTruthy();
    expect(screen.getByText(en.hints.unauthorized)).toBeTruthy();
    // Each remove button names its TV: the model and serial, or the serial alone.
    expect(screen.getByRole("button", { name: "Remove Lobby (192.168.1.31:5555)" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Remove 192.168.1.30:5555" }));
    expect(harness.state().devices.map((d) => d.serial)).toEqual(["192.168.1.31:5555"]);
    expect(screen.queryByText(en.hints.unauthorized)).toBeNull();
  });
});

describe("demo mode", () => {
  function demo() {
    const adapter = new DemoDeviceAdapter(async () => {});
    const harness = renderWizardScreen(ConnectScreen, { state: connectState(), adapter });
    return { harness };
  }

  it("the scripted auth_pending TV fails once, then connects", async () => {
    const { harness } = demo();
    await settle();
    typeIp("192.168.1.38");
    fireEvent.click(connectButton());
    await settle();
    expect(screen.getByRole("alert").textContent).toContain(en.pairing.errors.auth_pending);
    fireEvent.click(connectButton());
    await settle();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(harness.state().devices.map((d) => d.serial)).toEqual(["192.168.1.38:5555"]);
  });

  it("the demo code pairs and connects through the dialog, with the typed IP filled in", async () => {
    const { harness } = demo();
    await settle();
    typeIp("192.168.1.60");
    fireEvent.click(screen.getAllByRole("button", { name: en.connect.pair })[0]);
    const pairField = screen.getByLabelText(en.pairing.pairTarget, { exact: false }) as HTMLInputElement;
    expect(pairField.value).toBe("192.168.1.60:");
    fireEvent.input(pairField, { target: { value: "192.168.1.60:37145" } });
    fireEvent.input(screen.getByLabelText(en.pairing.code, { exact: false }), { target: { value: DEMO_PAIRING_CODE } });
    fireEvent.click(screen.getByRole("button", { name: en.pairing.submit }));
    await waitFor(() => expect(screen.getByRole("heading", { name: "TV connected (192.168.1.60:5555)" })).toBeTruthy());
    expect(harness.state().devices.map((d) => d.serial)).toEqual(["192.168.1.60:5555"]);
    expect(screen.queryByRole("button", { name: en.pairing.provision })).toBeNull();
  });
});
