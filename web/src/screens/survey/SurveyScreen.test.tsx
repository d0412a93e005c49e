import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/preact";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiClient, type TokenSource } from "../../lib/api/client";
import { fakeFetch, jsonResponse } from "../../lib/api/fake-fetch";
import type { ShellBridge } from "../../lib/bridge";
import { UUID_V4 } from "../../lib/uuid";
import { DemoDeviceAdapter } from "../../lib/demo/adapter";
import type { DeviceAdapter } from "../../lib/device/adapter";
import type { NetworkInfo, SurveyRow } from "../../lib/device/types";
import { en } from "../../lib/i18n";
import { initialWizardState, type WizardState } from "../../lib/wizard/state";
import { GuideView } from "../devmode/GuideContext";
import { renderWizardScreen } from "../testing/wizard";
import { SurveyScreen } from "./SurveyScreen";

// The guide opens at once, as it does once the page has fetched it.
beforeAll(() => GuideView.preload(), 60_000);

let scrolled: string[] = [];
beforeEach(() => {
  scrolled = [];
  vi.spyOn(HTMLElement.prototype, "scrollIntoView").mockImplementation(function (this: HTMLElement) {
    scrolled.push(this.id);
  });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const row = (ip: string, status: SurveyRow["status"], extra: Partial<SurveyRow> = {}): SurveyRow => ({
  ip,
  os: "android",
  status,
  ...extra,
});

function surveyState(extra: Partial<WizardState> = {}): WizardState {
  return {
    ...initialWizardState(),
    step: "survey",
    me: { properties: [] },
    property: { id: "p-1", name: "Grand Hotel Bali" },
    ...extra,
  };
}

function fakeAdapter(
  answers: (SurveyRow[] | string)[],
  network: NetworkInfo = { ip: "192.168.1.23", interface: "eth0", range: "192.168.1.1–254" },
) {
  const surveyScan = vi.fn(async (_ranges?: string[]) => {
    const next = answers.length > 1 ? answers.shift()! : answers[0];
    if (typeof next === "string") throw next;
    return next;
  });
  const networkInfo = vi.fn(async () => network);
  return { adapter: { surveyScan, networkInfo } as unknown as DeviceAdapter, surveyScan, networkInfo };
}

function setup(
  answers: (SurveyRow[] | string)[],
  opts: { state?: WizardState; api?: object; bridge?: ShellBridge | null; network?: NetworkInfo } = {},
) {
  const fake = fakeAdapter(answers, opts.network);
  const harness = renderWizardScreen(SurveyScreen, {
    state: opts.state ?? surveyState(),
    adapter: fake.adapter,
    api: opts.api,
    bridge: opts.bridge,
  });
  return { ...fake, harness };
}

function typeRanges(text: string) {
  fireEvent.input(screen.getByLabelText(en.survey.ranges, { exact: false }), { target: { value: text } });
}

async function startSurvey() {
  fireEvent.click(screen.getByRole("button", { name: en.survey.scan }));
  await act(async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
  });
  await waitFor(() => expect(screen.getByRole("button", { name: en.survey.scan })).toBeTruthy());
}

function tableIps(): string[] {
  return Array.from(document.querySelectorAll("tbody tr")).map((tr) => tr.getAttribute("data-ip")!);
}

function pickButton(): HTMLButtonElement {
  return screen.getByRole("button", { name: /^Pick for installation \(/ }) as HTMLButtonElement;
}

describe("survey scan", () => {
  it.each([
    ["192.168.10.0/24, 10.0.0.10-10.0.0.80;;", ["192.168.10.0/24", "10.0.0.10-10.0.0.80"]],
    ["", []],
  ])("range text %j sends %j", async (text, sent) => {
    const { surveyScan } = setup([[row("192.168.1.2", "ready")]]);
    typeRanges(text);
    await startSurvey();
    expect(surveyScan).toHaveBeenCalledWith(sent);
  });

  it("shows the rows in address order, ticks the ready ones and counts the picks", async () => {
    setup([[row("192.168.1.100", "ready"), row("192.168.1.20", "installed"), row("192.168.1.3", "ready")]]);
    await startSurvey();
    expect(tableIps()).toEqual(["192.168.1.3", "192.168.1.20", "192.168.1.100"]);
    const boxes = screen.getAllByRole("checkbox") as HTMLInputElement[];
    expect(boxes.map((b) => [b.getAttribute("aria-label"), b.checked])).toEqual([
      ["Pick for installation 192.168.1.3", true],
      ["Pick for installation 192.168.1.100", true],
    ]);
    expect(pickButton().textContent).toBe("Pick for installation (2)");
    fireEvent.click(boxes[0]);
    expect(pickButton().textContent).toBe("Pick for installation (1)");
    fireEvent.click(boxes[1]);
    expect(pickButton().textContent).toBe("Pick for installation (0)");
    expect(pickButton().disabled).toBe(true);
  });

  it("picks 192.168.1.21 as a connected TV on 5555, replacing the wizard's entry, and moves to connect", async () => {
    const old = { serial: "192.168.1.21:5555", transport: "tcp" as const, state: "offline" as const };
    const { harness } = setup(
      [[row("192.168.1.21", "ready", { model: "Philips 43PUT" }), row("192.168.1.22", "ready")]],
      { state: surveyState({ devices: [old] }) },
    );
    await startSurvey();
    fireEvent.click(screen.getByRole("checkbox", { name: "Pick for installation 192.168.1.22" }));
    fireEvent.click(pickButton());
    expect(harness.state().step).toBe("connect");
    expect(harness.state().devices).toEqual([
      { serial: "192.168.1.21:5555", transport: "tcp", state: "device", model: "Philips 43PUT" },
    ]);
  });

  it("shows the device column, the app column and the tiles", async () => {
    setup([
      [
        row("192.168.1.22", "ready", { brand: "TCL", model: "TCL 43P", android_version: "11" }),
        row("192.168.1.35", "dev_mode_off", { name: "Lobby TV" }),
        row("192.168.1.40", "installed", { our_app_version: "1.4.0", device_owner: true }),
        row("192.168.1.51", "unsupported", { os: "webos" }),
      ],
    ]);
    await startSurvey();
    const cells = (ip: string) =>
      Array.from(document.querySelector(`tr[data-ip="${ip}"]`)!.querySelectorAll("td")).map((td) => td.textContent);
    expect(cells("192.168.1.22").slice(1)).toEqual([
      "192.168.1.22",
      "TCL TCL 43PAndroid 11",
      "Android",
      "Ready to install",
      "—",
      en.survey.fix.ready,
    ]);
    expect(cells("192.168.1.35")[2]).toBe("Lobby TV");
    expect(cells("192.168.1.51")[2]).toBe("—");
    expect(cells("192.168.1.51")[3]).toBe("webOS");
    expect(cells("192.168.1.40")[5]).toBe("1.4.0Device Owner");
    const tile = (s: string) => document.querySelector(`[data-status="${s}"] strong`)!.textContent;
    expect([
      tile("total"),
      tile("ready"),
      tile("dev_mode_off"),
      tile("installed"),
      tile("unsupported"),
      tile("has_google_account"),
    ]).toEqual(["4", "1", "1", "1", "1", "0"]);
  });

  it.each([
    ["invalid range: 10.0.0.x", en.survey.rangeInvalid],
    ["prefix too large: 10.0.0.0/8", en.survey.rangeInvalid],
    ["not a private address: 8.8.8.8", en.survey.rangeInvalid],
    ["too many hosts (max 1024)", en.survey.rangeInvalid],
    ["adb not ready", en.survey.scanFailed],
  ])("a scan refused with %j tells %j and keeps the earlier rows", async (failure, text) => {
    setup([[row("192.168.1.2", "ready")], failure]);
    await startSurvey();
    typeRanges("10.0.0.x");
    await startSurvey();
    expect(screen.getByRole("alert").textContent).toBe(text);
    expect(screen.queryByText(failure)).toBeNull();
    expect(tableIps()).toEqual(["192.168.1.2"]);
    expect((screen.getByRole("checkbox") as HTMLInputElement).checked).toBe(true);
  });

  it("the range text names the four accepted forms", () => {
    for (const form of ["192.168.1.20", "192.168.1.20-192.168.1.40", "192.168.1.0/24", "empty"])
      expect(en.survey.rangeInvalid).toContain(form);
  });
});

describe("no TV found", () => {
  it.each([
    [
      "192.168.10.0/24 10.0.0.5",
      { ip: "192.168.1.23", interface: "eth0", range: "192.168.1.1–254" },
      "Scanned: 192.168.10.0/24, 10.0.0.5",
    ],
    [
      "",
      { ip: "192.168.1.23", interface: "eth0", range: "192.168.1.1–254" },
      "Scanned: 192.168.1.1–254 from this device (192.168.1.23)",
    ],
    ["", { ip: null, interface: null, range: null }, en.scanHelp.noLan],
  ] as [string, NetworkInfo, string][])("ranges %j with network %j say %j", async (text, network, line) => {
    setup([[]], { network });
    typeRanges(text);
    await startSurvey();
    const panel = screen.getByRole("region", { name: en.survey.emptyTitle });
    await waitFor(() => expect(within(panel).getByText(line)).toBeTruthy());
    expect(within(panel).getByText(en.survey.emptyBody)).toBeTruthy();
    expect(within(panel).getByText(en.scanHelp.debugging)).toBeTruthy();
  });

  it("a failed network query shows the no-LAN line", async () => {
    const adapter = {
      surveyScan: async () => [],
      networkInfo: async () => Promise.reject("no route"),
    } as unknown as DeviceAdapter;
    renderWizardScreen(SurveyScreen, { state: surveyState(), adapter });
    await startSurvey();
    await waitFor(() => expect(screen.getByText(en.scanHelp.noLan)).toBeTruthy());
  });
});

describe("guide button", () => {
  it.each([
    [["needs_debug_auth", "needs_pairing_code", "ready"], []],
    [["needs_debug_auth", "ready"], ["devmode-step-5"]],
    [["needs_pairing_code"], ["devmode-wireless"]],
  ] as [SurveyRow["status"][], string[]][])("rows %j open the guide scrolling to %j", async (statuses, scroll) => {
    setup([statuses.map((s, i) => row(`192.168.1.${i + 2}`, s))]);
    await startSurvey();
    fireEvent.click(screen.getByRole("button", { name: en.devmode.open }));
    expect(screen.getByRole("dialog", { name: en.devmode.title })).toBeTruthy();
    await waitFor(() => expect(scrolled).toEqual(scroll));
  });

  it("is not shown when no row needs TV-side work", async () => {
    setup([[row("192.168.1.2", "installed"), row("192.168.1.3", "unsupported")]]);
    await startSurvey();
    expect(screen.queryByRole("button", { name: en.devmode.open })).toBeNull();
    expect(screen.getByText(en.survey.pickNone)).toBeTruthy();
  });
});

describe("saving and exporting", () => {
  it("uploads the summary and the sorted rows with a new key each press; failure, retry and a new scan", async () => {
    const rows = [row("192.168.1.9", "unsupported"), row("192.168.1.2", "ready"), row("192.168.1.3", "ready")];
    let fail = true;
    const createSurvey = vi.fn(async () => {
      if (fail) throw new Error("offline");
    });
    setup([rows], { api: { createSurvey } });
    await startSurvey();
    fireEvent.click(screen.getByRole("button", { name: en.survey.saveCms }));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe(en.survey.saveFailed));
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: en.survey.saveCms }));
    await waitFor(() => expect(screen.getByText(en.survey.saved)).toBeTruthy());
    expect(createSurvey).toHaveBeenCalledTimes(2);
    const [propertyId, body, key] = createSurvey.mock.calls[1] as unknown as [
      string,
      { summary: object; devices: SurveyRow[] },
      string | undefined,
    ];
    expect(propertyId).toBe("p-1");
    expect(body.summary).toEqual({ ready: 2, unsupported: 1 });
    expect(Object.keys(body.summary)).toEqual(["ready", "unsupported"]);
    expect(body.devices.map((r) => r.ip)).toEqual(["192.168.1.2", "192.168.1.3", "192.168.1.9"]);
    // the client makes a new idempotency key for every call that names none
    expect(key).toBeUndefined();
    await startSurvey();
    expect(screen.queryByText(en.survey.saved)).toBeNull();
  });

  it("each press posts to the property's surveys with a new UUID v4 idempotency key", async () => {
    const tokens: TokenSource = { token: () => "tok", ensureFresh: async () => "ok", refresh: async () => "ok" };
    const fetch = fakeFetch(jsonResponse({}, 201), jsonResponse({}, 201));
    const api = new ApiClient("https://cloud.example", tokens, { fetch });
    setup([[row("192.168.1.2", "ready")]], { api });
    await startSurvey();
    for (let press = 0; press < 2; press++) {
      fireEvent.click(screen.getByRole("button", { name: en.survey.saveCms }));
      await waitFor(() => expect(fetch.requests).toHaveLength(press + 1));
      await waitFor(() => expect(screen.getByText(en.survey.saved)).toBeTruthy());
    }
    const keys = fetch.requests.map((r) => r.headers["Idempotency-Key"]);
    expect(fetch.requests.map((r) => [r.method, r.url])).toEqual([
      ["POST", "https://cloud.example/installer/v1/properties/p-1/surveys"],
      ["POST", "https://cloud.example/installer/v1/properties/p-1/surveys"],
    ]);
    for (const k of keys) expect(k).toMatch(UUID_V4);
    expect(keys[0]).not.toBe(keys[1]);
    expect(JSON.parse(fetch.requests[0].body!)).toEqual({
      summary: { ready: 1 },
      devices: [row("192.168.1.2", "ready")],
    });
  });

  it("cannot save without a property", async () => {
    setup([[row("192.168.1.2", "ready")]], { state: surveyState({ property: null }) });
    await startSurvey();
    expect((screen.getByRole("button", { name: en.survey.saveCms }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("exports the CSV through report_save, named after the property and the UTC date", async () => {
    const invoke = vi.fn(async () => "/home/tech/Downloads/x.csv");
    const bridge = { invoke, listen: vi.fn() } as unknown as ShellBridge;
    setup([[row("192.168.1.20", "ready"), row("192.168.1.3", "needs_debug_auth", { name: "=cmd" })]], { bridge });
    await startSurvey();
    fireEvent.click(screen.getByRole("button", { name: en.survey.exportCsv }));
    const [name, args] = invoke.mock.calls[0] as unknown as [string, { fileName: string; contents: string }];
    expect(name).toBe("report_save");
    expect(args.fileName).toMatch(/^qelvo-survey-grand-hotel-bali-\d{4}-\d{2}-\d{2}\.csv$/);
    const lines = args.contents.split("\r\n");
    expect(lines[0].startsWith("\uFEFFip,mac,")).toBe(true);
    expect(lines[1]).toContain("192.168.1.3,,'=cmd,");
    expect(lines[2].startsWith("192.168.1.20,")).toBe(true);
  });
});

describe("demo mode", () => {
  it("Start survey gives the demo's nine rows with the two ready TVs picked", async () => {
    const adapter = new DemoDeviceAdapter(async () => {});
    renderWizardScreen(SurveyScreen, { state: surveyState(), adapter });
    await startSurvey();
    expect(tableIps()).toEqual([
      "192.168.1.21",
      "192.168.1.22",
      "192.168.1.33",
      "192.168.1.34",
      "192.168.1.35",
      "192.168.1.36",
      "192.168.1.40",
      "192.168.1.50",
      "192.168.1.51",
    ]);
    expect(pickButton().textContent).toBe("Pick for installation (2)");
    expect(document.querySelector('tr[data-ip="192.168.1.36"]')!.textContent).toContain(
      en.survey.status.needs_pairing_code,
    );
  });
});
