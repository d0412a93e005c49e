import { act, fireEvent, screen, waitFor } from "@testing-library/preact";
import { options, type VNode } from "preact";
import { describe, expect, it, vi } from "vitest";
import { ApiError } from "../../lib/api/client";
import type { DeviceAdapter } from "../../lib/device/adapter";
import { PROVISION_STEPS, type ProvisionOutcome, type StepResult } from "../../lib/device/types";
import { DemoDeviceAdapter } from "../../lib/demo/adapter";
import { canGoForward, type WizardState } from "../../lib/wizard/state";
import { testRelease } from "../../lib/testing/release";
import { InstallScreen } from "./InstallScreen";
import { deferred, mountScreen } from "./testing";

const props = (serial: string) => ({
  serial: `SN-${serial}`,
  model: `Model ${serial}`,
  manufacturer: "TCL",
  androidVersion: "11",
  sdk: 30,
});

function start(over: Partial<WizardState> = {}): Partial<WizardState> {
  return {
    step: "install",
    me: { properties: [] },
    property: { id: "p1", name: "Grand" },
    rooms: [
      { id: "r1", number: "101", installable: true, devices: [] },
      { id: "r2", number: "102", installable: true, devices: [] },
    ],
    devices: [
      { serial: "a", transport: "tcp", state: "device", model: "43P" },
      { serial: "b", transport: "tcp", state: "device" },
    ],
    assignments: { a: "r1", b: "r2" },
    release: testRelease(),
    apkPath: "/cache/apk/f.apk",
    ...over,
  };
}

const cloud = () => ({
  provision: vi.fn(async (body: { room_id: string }) => ({
    device: { id: `dev-${body.room_id}` },
    provision_id: `prov-${body.room_id}`,
    activation: { code: `K${body.room_id}`.toUpperCase().padEnd(6, "X"), install_id: `inst-${body.room_id}` },
  })),
  report: vi.fn(async () => {}),
});

type Batch = DeviceAdapter["provisionBatch"];
const outcome = (serial: string, over: Record<string, Partial<StepResult>> = {}): ProvisionOutcome => {
  const steps = PROVISION_STEPS.map((id) => ({ id, status: "ok" as const, duration_ms: 5, ...over[id] }));
  return { serial, props: props(serial), steps, ok: !steps.some((s) => s.status === "fail") };
};

function mount(batch: Batch, over: Partial<WizardState> = {}, api = cloud()) {
  const adapter: Partial<DeviceAdapter> = {
    props: async (s) => props(s),
    provisionBatch: vi.fn(batch),
    takeRun: async () => null,
  };
  return { ...mountScreen(InstallScreen, start(over), { api, adapter }), api, adapter };
}

/** A batch that answers when the test says, with its step and progress handlers at hand. */
function heldBatch() {
  const answer = deferred<ProvisionOutcome[]>();
  const handlers: { step?: Parameters<Batch>[2]; progress?: Parameters<Batch>[3] } = {};
  const batch: Batch = (_jobs, _c, onStep, onProgress) => {
    handlers.step = onStep;
    handlers.progress = onProgress;
    return answer.promise;
  };
  return {
    batch,
    answer,
    step: (e: Parameters<Parameters<Batch>[2]>[0]) => handlers.step!(e),
    progress: (e: Parameters<NonNullable<Parameters<Batch>[3]>>[0]) => handlers.progress!(e),
  };
}

const row = (c: Element, serial: string, step: string) =>
  c.querySelector(`[data-serial="${serial}"] [data-step="${step}"]`) as HTMLElement;

describe("install screen", () => {
  it("keeps the concurrency within 1..8 and hands it to the batch", async () => {
    const m = mount(async (jobs) => jobs.map((j) => outcome(j.serial)));
    const field = screen.getByLabelText("TVs at once") as HTMLInputElement;
    expect(field.value).toBe("4");
    fireEvent.input(field, { target: { value: "12" } });
    expect(field.value).toBe("8");
    fireEvent.input(field, { target: { value: "" } });
    expect(field.value).toBe("1");
    fireEvent.input(field, { target: { value: "2" } });
    fireEvent.click(screen.getByRole("button", { name: /Start install/ }));
    await waitFor(() => expect(m.state().installing).toBe(false));
    expect((m.adapter.provisionBatch as ReturnType<typeof vi.fn>).mock.calls[0][1]).toBe(2);
    expect(screen.queryByRole("button", { name: /Start install/ })).toBeNull();
    expect(screen.getByRole("button", { name: "Copy diagnostic log" })).toBeTruthy();
    expect(m.container.querySelector('[data-serial="a"]')!.textContent).toContain("Pairing code: KR1XXX");
    expect(canGoForward(m.state())).toBe(true);
  });

  it("offers no start without a verified APK", () => {
    mount(async () => [], { apkPath: null });
    expect((screen.getByRole("button", { name: /Start install/ }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("draws live rows: one spinner per running command, the live line with its seconds, marks and hints", async () => {
    const { batch, answer, step, progress } = heldBatch();
    const m = mount(batch);
    const spinning = () => [...m.container.querySelectorAll('[data-status="running"]')].length;
    fireEvent.click(screen.getByRole("button", { name: /Start install/ }));
    await screen.findByText("Installing…");
    await waitFor(() => expect(row(m.container, "b", "register").dataset.status).toBe("ok"));
    // Before the back end reports a command, nothing of the batch spins.
    expect(row(m.container, "a", "props").dataset.status).toBe("pending");
    expect(row(m.container, "a", "verify").dataset.status).toBe("pending");
    expect(spinning()).toBe(0);

    act(() => progress({ serial: "a", step: "install", command: "pm install" }));
    expect(row(m.container, "a", "install").dataset.status).toBe("running");
    expect(row(m.container, "a", "props").dataset.status).toBe("pending");
    expect(row(m.container, "a", "install").querySelector('[data-live="true"]')!.textContent).toBe(
      "Install APK · pm install · 0 s",
    );
    expect(row(m.container, "b", "props").dataset.status).toBe("pending");
    expect(spinning()).toBe(1);
    act(() => progress({ serial: "b", step: "props", command: "getprop" }));
    expect(spinning()).toBe(2);
    // Between a step's result and the next command the TV shows no spinner.
    act(() => step({ serial: "b", step: { id: "props", status: "ok", duration_ms: 3 } }));
    expect(spinning()).toBe(1);

    act(() => {
      step({ serial: "a", step: { id: "grant", status: "warn", code: "grant_failed", duration_ms: 4 } });
      step({
        serial: "b",
        step: {
          id: "launch",
          status: "fail",
          code: "timeout",
          duration_ms: 30_400,
          command: "am start",
          timeout_secs: 30,
        },
      });
    });
    const grant = row(m.container, "a", "grant");
    expect(grant.querySelector('[aria-label="warn"]')).toBeTruthy();
    expect(grant.querySelector('[data-hint="grant_failed"]')!.className).toContain("qi-muted");
    const launch = row(m.container, "b", "launch").querySelector('[data-hint="timeout"]') as HTMLElement;
    expect(launch.textContent).toBe(
      "Launch & set HOME: the TV did not answer am start within 30 seconds. Check the TV (screen on, Wi\u2011Fi), then retry.",
    );
    expect(launch.querySelector(".qi-mono")!.textContent).toBe("am start");
    expect(launch.className).toContain("qi-danger");

    await act(async () =>
      answer.resolve([
        outcome("a", { grant: { status: "warn", code: "grant_failed" } }),
        outcome("b", { launch: { status: "fail", code: "timeout", detail: "x" } }),
      ]),
    );
    await waitFor(() => expect(m.state().installing).toBe(false));
    expect(m.container.querySelector('[data-live="true"]')).toBeNull();
    expect(m.container.querySelector('[data-spinner="true"]')).toBeNull();
    expect(m.state().runs.a).toMatchObject({ done: true, ok: true });
    expect(m.state().runs.b).toMatchObject({ done: true, ok: false });
    act(() =>
      m.dispatch({
        type: "stepResult",
        serial: "b",
        step: { id: "verify", status: "fail", code: "timeout", duration_ms: 30_000 },
      }),
    );
    expect(m.container.querySelector('[data-serial="b"] [data-step="verify"] [data-hint="timeout"]')!.textContent).toBe(
      "The TV did not answer in time. Check the TV (screen on, Wi\u2011Fi), then retry.",
    );
  });

  it("shows 409 as room not in contract and other failures as not registered", async () => {
    const api = cloud();
    api.provision.mockImplementationOnce(async () => Promise.reject(new ApiError(409, "ROOM_NOT_CONTRACTED", "x")));
    api.provision.mockImplementationOnce(async () => Promise.reject(new ApiError(500, "BOOM", "x")));
    const m = mount(async (jobs) => jobs.map((j) => outcome(j.serial)), {}, api);
    fireEvent.click(screen.getByRole("button", { name: /Start install/ }));
    await waitFor(() => expect(m.state().installing).toBe(false));
    expect(row(m.container, "a", "register").querySelector("[data-hint]")!.textContent).toBe(
      "This room is not covered by the contract. The TV is installed and shows a pairing code.",
    );
    expect(row(m.container, "b", "register").querySelector("[data-hint]")!.getAttribute("data-hint")).toBe(
      "register_failed",
    );
    expect(api.report).not.toHaveBeenCalled();
    expect(m.container.textContent).not.toContain("Pairing code");
  });

  it.each([
    [{ a: "r1" }, "Choose a room for this TV first (Choose rooms): b"],
    [{}, "Choose a room for these TVs first (Choose rooms): 43P · a, b"],
  ])("does not start while a TV has no installable room, and names it (%j)", async (assignments, text) => {
    const m = mount(async () => [], { assignments });
    fireEvent.click(screen.getByRole("button", { name: /Start install/ }));
    expect(screen.getByRole("alert").textContent).toBe(text);
    expect(m.state().runs).toEqual({});
    expect(m.adapter.provisionBatch).not.toHaveBeenCalled();
  });

  it("a batch refused as a whole ends the spinners, says why and offers a retry or going on", async () => {
    let calls = 0;
    const m = mount(async (jobs) => {
      calls++;
      if (calls === 1) throw "adb not ready";
      return jobs.map((j) => outcome(j.serial));
    });
    fireEvent.click(screen.getByRole("button", { name: /Start install/ }));
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain("The install stopped before 2 TVs were done.");
    expect(alert.textContent).toContain("The Android tools (adb) are not ready.");
    expect(m.container.querySelector('[data-spinner="true"]')).toBeNull();
    expect(m.container.querySelectorAll('[data-field="failure"]')).toHaveLength(2);
    expect(canGoForward(m.state())).toBe(true);

    fireEvent.click(screen.getByRole("button", { name: "Retry 2 TVs" }));
    await waitFor(() => expect(m.state().runs.a.ok).toBe(true));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(m.api.provision).toHaveBeenCalledTimes(2);
  });

  it("a missing APK sends the technician back for a new download before a retry", async () => {
    const m = mount(async () => Promise.reject("apk missing"));
    fireEvent.click(screen.getByRole("button", { name: /Start install/ }));
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain("The downloaded APK is no longer on this computer.");
    expect((screen.getByRole("button", { name: "Retry 2 TVs" }) as HTMLButtonElement).disabled).toBe(true);
    expect(m.state().apkPath).toBeNull();
  });

  it("a batch refused because another batch still works on its TVs says so", async () => {
    const m = mount(async () => Promise.reject("tv busy: a, b"));
    fireEvent.click(screen.getByRole("button", { name: /Start install/ }));
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain("Another install or action is still running on this TV.");
    expect(m.state().runs.a.failure).toBe("tv_busy");
  });

  it("plays the demo TVs through all seven steps", async () => {
    const demo = new DemoDeviceAdapter(async () => {});
    const api = cloud();
    const m = mountScreen(InstallScreen, start(), { api, adapter: demo });
    fireEvent.click(screen.getByRole("button", { name: /Start install/ }));
    await waitFor(() => expect(m.state().installing).toBe(false));
    for (const serial of ["a", "b"])
      expect(m.state().runs[serial].steps.map((s) => s.id)).toEqual(["register", ...PROVISION_STEPS]);
    expect(api.report).toHaveBeenCalledTimes(2);
  });

  it("folds a finished TV's card to its failures and hints, keeps every step on demand and tallies the run", async () => {
    const m = mount(async (jobs, _c, onStep) => {
      const outcomes = jobs.map((j) =>
        outcome(j.serial, j.serial === "b" ? { launch: { status: "fail", code: "launch_failed" } } : {}),
      );
      for (const o of outcomes) for (const step of o.steps) onStep({ serial: o.serial, step });
      return outcomes;
    });
    fireEvent.click(screen.getByRole("button", { name: /Start install/ }));
    await waitFor(() => expect(m.state().installing).toBe(false));
    const card = (serial: string) => m.container.querySelector(`[data-serial="${serial}"]`) as HTMLElement;
    expect(card("a").querySelector("[data-hinted]")).toBeNull();
    expect(card("a").querySelector('[data-field="result"] [aria-label="ok"]')).toBeTruthy();
    const hinted = [...card("b").querySelectorAll("[data-hinted]")];
    expect(hinted.map((i) => i.getAttribute("data-hinted"))).toEqual(["launch"]);
    expect(hinted[0].textContent).toContain("The app could not start. Restart the TV and retry.");
    expect(card("b").querySelector('[data-field="result"] [aria-label="fail"]')).toBeTruthy();
    // A TV that failed does not show the app's pairing code; one that ended well does.
    expect(card("a").textContent).toContain("Pairing code: KR1XXX");
    expect(card("b").textContent).not.toContain("Pairing code");
    for (const serial of ["a", "b"]) {
      const all = card(serial).querySelector("details")!;
      expect(all.open).toBe(false);
      expect(all.querySelector("summary")!.textContent).toBe("All steps");
      expect(all.querySelectorAll("[data-step]")).toHaveLength(8);
    }
    expect(m.container.querySelector('[data-field="tally"]')!.textContent).toBe(
      "Done: 1 · Failed: 1 · Still running: 0",
    );
  });

  it("says which TV is being registered while the registrations run, and only its registration spins", async () => {
    const first = deferred<void>();
    const api = cloud();
    const answer = api.provision.getMockImplementation()!;
    api.provision.mockImplementationOnce(async (body) => (await first.promise, answer(body)));
    const m = mount(async (jobs) => jobs.map((j) => outcome(j.serial)), {}, api);
    fireEvent.click(screen.getByRole("button", { name: /Start install/ }));
    const line = await waitFor(() => m.container.querySelector('[data-field="registering"]')!);
    expect(line.textContent).toBe("Registering TV 1 of 2 with the server…");
    const spinning = [...m.container.querySelectorAll('[data-status="running"]')];
    expect(spinning).toEqual([row(m.container, "a", "register")]);
    expect(m.container.querySelectorAll('[data-status="pending"]')).toHaveLength(15);
    expect(m.container.querySelector('[data-field="tally"]')!.textContent).toBe(
      "Done: 0 · Failed: 0 · Still running: 2",
    );
    await act(async () => first.resolve());
    await waitFor(() => expect(m.state().installing).toBe(false));
    expect(m.container.querySelector('[data-field="registering"]')).toBeNull();
  });

  it.each([
    ["en", "The install stopped before 1 TV was done.", "Retry 1 TV"],
    ["id", "Pemasangan berhenti sebelum 1 TV selesai.", "Coba lagi 1 TV"],
  ] as const)("names a single TV left over in the singular (%s)", async (lang, stopped, retry) => {
    const adapter: Partial<DeviceAdapter> = {
      props: async (s) => props(s),
      provisionBatch: vi.fn(async () => Promise.reject("adb not ready")),
    };
    mountScreen(
      InstallScreen,
      start({ devices: [{ serial: "a", transport: "tcp", state: "device" }], assignments: { a: "r1" } }),
      { api: cloud(), adapter, lang },
    );
    fireEvent.click(screen.getByRole("button", { name: lang === "en" ? /Start install/ : /Mulai pasang/ }));
    const alert = await screen.findByRole("alert");
    expect(alert.querySelector('[data-field="stopped"]')!.textContent).toBe(stopped);
    expect(screen.getByRole("button", { name: retry })).toBeTruthy();
  });

  it("redraws only the card of the TV an event is for", async () => {
    const { batch, answer, step, progress } = heldBatch();
    const m = mount(batch);
    fireEvent.click(screen.getByRole("button", { name: /Start install/ }));
    await waitFor(() => expect(row(m.container, "b", "register").dataset.status).toBe("ok"));
    const drawn: string[] = [];
    const before = options.diffed;
    options.diffed = (vnode: VNode) => {
      const p = vnode.props as Record<string, unknown>;
      if (typeof vnode.type === "string" && typeof p["data-serial"] === "string") drawn.push(String(p["data-serial"]));
      before?.(vnode);
    };
    try {
      act(() => progress({ serial: "a", step: "install", command: "pm install" }));
      act(() => step({ serial: "a", step: { id: "props", status: "ok", duration_ms: 3 } }));
    } finally {
      options.diffed = before;
    }
    expect(drawn).toEqual(["a", "a"]);
    expect(row(m.container, "a", "props").dataset.status).toBe("ok");
    await act(async () => answer.resolve([outcome("a"), outcome("b")]));
  });
});
