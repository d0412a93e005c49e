import { act, fireEvent, screen } from "@testing-library/preact";
import { describe, expect, it, vi } from "vitest";
import { ApiError } from "../../lib/api/client";
import type { AppOffer } from "../../lib/api/types";
import { canGoForward, freshRun, wizardReducer, type AppRecord, type WizardState } from "../../lib/wizard/state";
import { deferred, mountScreen } from "../install/testing";
import { AppsScreen } from "./AppsScreen";

const app = (pkg: string, over: Partial<AppOffer> = {}): AppOffer & AppRecord => ({
  package: pkg,
  name: `App ${pkg}`,
  version_name: "2.0",
  version_code: 20,
  size_bytes: 4_500_000,
  targeted: false,
  ...over,
});

function start(over: Partial<WizardState> = {}): Partial<WizardState> {
  return {
    step: "apps",
    property: { id: "p1", name: "Grand" },
    runs: {
      a: { ...freshRun(), done: true, ok: true, deviceId: "d1" },
      b: { ...freshRun(), done: true, ok: true, deviceId: "d2" },
      c: { ...freshRun(), done: true, ok: false, deviceId: "d3" },
    },
    ...over,
  };
}

describe("apps screen", () => {
  it("loads the list once, selects every app and shows the size formats", async () => {
    const apps = vi.fn(async () => ({
      apps: [
        app("small", { targeted: true }),
        app("ten", { size_bytes: 10_000_000, version_name: null }),
        app("almost", { size_bytes: 9_990_000 }),
      ],
    }));
    const m = mountScreen(AppsScreen, start(), { api: { apps } });
    await screen.findByText("App small");
    expect(apps).toHaveBeenCalledWith("p1");
    expect(m.state().selectedApps).toEqual(["small", "ten", "almost"]);
    const lines = [...m.container.querySelectorAll('[data-field="app-line"]')].map((e) => e.textContent);
    expect(lines).toEqual(["2.0 · 4.5 MB · already released for this hotel", "20 · 10 MB", "2.0 · 10.0 MB"]);
    expect((screen.getByLabelText("Select all") as HTMLInputElement).checked).toBe(true);
    expect(screen.getByRole("button", { name: /Queue for 2 TVs/ })).toBeTruthy();
  });

  it("shows the load failure and leaves Next open", async () => {
    const m = mountScreen(AppsScreen, start(), { api: { apps: async () => Promise.reject(new Error("down")) } });
    expect((await screen.findByRole("alert")).textContent).toBe(
      "The app list failed to load. Check the connection and open this step again.",
    );
    expect(canGoForward(m.state())).toBe(true);
  });

  it("without a registered TV says so, keeps the button off and Next open", async () => {
    const m = mountScreen(
      AppsScreen,
      start({
        runs: { c: { ...freshRun(), done: true, ok: false, deviceId: "d3" } },
        apps: [app("x")],
        selectedApps: ["x"],
      }),
    );
    expect(screen.getByText("No TV was installed successfully in this session, so nothing is queued.")).toBeTruthy();
    expect((screen.getByRole("button", { name: /Queue for 0 TVs/ }) as HTMLButtonElement).disabled).toBe(true);
    expect(canGoForward(m.state())).toBe(true);
  });

  it("unselecting every app opens Next without queueing", () => {
    const m = mountScreen(AppsScreen, start({ apps: [app("x")], selectedApps: ["x"] }));
    expect(canGoForward(m.state())).toBe(false);
    fireEvent.click(screen.getByLabelText("Select all"));
    expect(m.state().selectedApps).toEqual([]);
    expect(canGoForward(m.state())).toBe(true);
  });

  it("queues, counts the devices the cloud answered and locks the choice and Back", async () => {
    const queueApps = vi.fn(async (_body: unknown, _key: string) => ({
      devices: [{ device_id: "d1", queued: [{ package: "x" }] }],
    }));
    const m = mountScreen(AppsScreen, start({ apps: [app("x")], selectedApps: ["x"] }), { api: { queueApps } });
    fireEvent.click(screen.getByRole("switch"));
    fireEvent.click(screen.getByRole("button", { name: /Queue for 2 TVs/ }));
    await screen.findByText("Apps queued for 1 TVs. The install status shows in the CMS (TV detail).");
    expect(queueApps.mock.calls[0][0]).toEqual({
      property_id: "p1",
      device_ids: ["d1", "d2"],
      packages: ["x"],
      install_now: true,
    });
    expect(m.state().appsQueue).toEqual({ status: "done", error: null, byDevice: { d1: ["x"] } });
    for (const box of screen.getAllByRole("checkbox")) expect((box as HTMLInputElement).disabled).toBe(true);
    expect((screen.getByRole("switch") as HTMLInputElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: /Queue for/ }) as HTMLButtonElement).disabled).toBe(true);
    expect(wizardReducer(m.state(), { type: "back" }).step).toBe("apps");
  });

  it("sends the same key again for an unchanged choice and a new one after a change", async () => {
    const queueApps = vi.fn(async (): Promise<{ devices: never[] }> => Promise.reject(new ApiError(500, "X", "x")));
    mountScreen(AppsScreen, start({ apps: [app("x"), app("y")], selectedApps: ["x", "y"] }), { api: { queueApps } });
    const press = async () => {
      fireEvent.click(screen.getByRole("button", { name: /Queue for/ }));
      await screen.findByText("Press the queue button to retry, or continue; apps can be released from the CMS later.");
    };
    await press();
    expect(screen.getByText("Queueing the apps failed.")).toBeTruthy();
    await press();
    fireEvent.click(screen.getAllByRole("checkbox")[2]);
    await press();
    fireEvent.click(screen.getByRole("switch"));
    await press();
    const keys = queueApps.mock.calls.map((c) => (c as unknown[])[1]);
    expect(keys[0]).toBe(keys[1]);
    expect(new Set(keys).size).toBe(3);
  });

  it("names an app that is no longer offered", async () => {
    const queueApps = async (): Promise<never> => Promise.reject(new ApiError(409, "APP_NOT_AVAILABLE", "gone"));
    mountScreen(AppsScreen, start({ apps: [app("x")], selectedApps: ["x"] }), { api: { queueApps } });
    fireEvent.click(screen.getByRole("button", { name: /Queue for/ }));
    expect(await screen.findByText("An app is no longer available for this hotel. Reload the list.")).toBeTruthy();
  });

  it("a list that answers after the screen was left reaches the wizard, unless the property changed meanwhile", async () => {
    const answer = deferred<{ apps: AppOffer[] }>();
    const m = mountScreen(AppsScreen, start(), { api: { apps: () => answer.promise } });
    act(() => m.leave());
    await act(async () => answer.resolve({ apps: [app("x")] }));
    expect(m.state().apps?.map((a) => a.package)).toEqual(["x"]);
    expect(m.state().selectedApps).toEqual(["x"]);

    const late = deferred<{ apps: AppOffer[] }>();
    const n = mountScreen(AppsScreen, start(), { api: { apps: () => late.promise } });
    act(() => n.leave());
    act(() => n.dispatch({ type: "selectProperty", property: { id: "p2", name: "Other" }, rooms: [] }));
    await act(async () => late.resolve({ apps: [app("x")] }));
    expect(n.state().apps).toBeNull();
  });
});
