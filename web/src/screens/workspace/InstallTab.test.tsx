import { act, fireEvent, screen, waitFor, within } from "@testing-library/preact";
import { describe, expect, it, vi } from "vitest";
import type { ApiClient } from "../../lib/api/client";
import type { ActionOutcome } from "../../lib/device/types";
import { recentErrors } from "../../lib/diagnostics/log";
import { HISTORY_KEY, historyBookFor, type HistoryStorage } from "../../lib/workspace/history";
import { ME, deferred, overview, release, renderWorkspace, scriptedAdapter, tv, type HarnessOptions } from "./testkit";

const property = ME.properties[0];
const ready = { property, release: release(10300, "1.3.0"), apkPath: "/cache/apk/x.apk" };
const stored = (o: { storage: HistoryStorage | null }) => {
  historyBookFor(o.storage).flush();
  return JSON.parse(o.storage?.getItem(HISTORY_KEY) ?? "[]");
};
const footer = () => document.querySelector(".ws-footer") as HTMLElement;
const install = (o: HarnessOptions) => renderWorkspace({ ...o, ws: { tab: "install", ...o.ws } });

describe("Install tab, one TV", () => {
  it("shows a newer TV in red with the downgrade help", async () => {
    const adapter = scriptedAdapter({
      overview: async (s) => overview(s, { installed: { versionName: "1.5.0", versionCode: 10500 } }),
    });
    install({ adapter, ws: { devices: [tv("A")], active: "A" }, wizard: ready });
    const badge = await screen.findByText("TV is newer");
    expect(badge.className).toContain("ws-rel-tv_newer");
    expect(within(footer()).getByText("The TV has a newer version — installing will try to downgrade.")).toBeTruthy();
    expect(within(screen.getByTestId("tv-box")).getByText("build 10500")).toBeTruthy();
  });

  it("without a property offers no download, disables install and asks for the APK first", async () => {
    install({ ws: { devices: [tv("A")], active: "A" } });
    await screen.findByTestId("tv-box");
    expect(screen.queryByRole("button", { name: "Download and verify APK" })).toBeNull();
    expect((within(footer()).getByRole("button", { name: "Install on TV" }) as HTMLButtonElement).disabled).toBe(true);
    expect(within(footer()).getByText("Choose a property and download the APK first.")).toBeTruthy();
    expect(within(screen.getByRole("combobox", { name: "Property" })).getByText("Choose property")).toBeTruthy();
  });

  it("installs a release without a name and records 10500 (10500); a downgrade refusal records a failure without version", async () => {
    const answers: ActionOutcome[] = [
      { serial: "A", status: "ok" },
      { serial: "A", status: "fail", code: "version_downgrade", detail: "Failure [INSTALL_FAILED_VERSION_DOWNGRADE]" },
    ];
    const adapter = scriptedAdapter({ installApp: async () => answers.shift()! });
    const rel = release(10500);
    const h = install({
      adapter,
      ws: { devices: [tv("A", "device", "M55")], active: "A" },
      wizard: { ...ready, release: rel },
    });
    expect(await within(await screen.findByTestId("apk-box")).findByText("10500")).toBeTruthy();
    const button = within(footer()).getByRole("button", { name: "Install on TV" }) as HTMLButtonElement;
    await waitFor(() => expect(button.disabled).toBe(false));
    fireEvent.click(button);
    await screen.findByText("App installed.");
    expect(adapter.installApp).toHaveBeenCalledWith("A", "/cache/apk/x.apk", rel);
    await waitFor(() => expect(button.disabled).toBe(false));
    fireEvent.click(button);
    expect((await screen.findByRole("alert")).textContent).toContain("The TV refused the downgrade");
    expect(screen.getByText("Failure [INSTALL_FAILED_VERSION_DOWNGRADE]")).toBeTruthy();
    const [failed, ok] = stored(h);
    expect(ok).toMatchObject({ action: "install", result: "ok", version: "10500 (10500)", deviceName: "Name A" });
    expect(failed).toMatchObject({ action: "install", result: "failed", code: "version_downgrade" });
    expect(failed.version).toBeUndefined();
    expect(adapter.overview.mock.calls.length).toBeGreaterThanOrEqual(3);
  });

  it("disables the launcher switch without the app; with isOurs it is on and turning it off sends on false", async () => {
    const home = {
      current: "dev.korumex.iptv/.Main",
      isOurs: true,
      recorded: "com.google.tvlauncher/.Main",
      deviceOwner: false,
    };
    const adapter = scriptedAdapter({
      overview: async (s) =>
        s === "A"
          ? overview(s)
          : overview(s, { installed: { versionName: "1.3.0", versionCode: 10300 }, launcher: home }),
      setLauncher: async (serial) => ({ serial, status: "ok" }),
    });
    install({ adapter, ws: { devices: [tv("A"), tv("B")], active: "A" }, wizard: ready });
    const sw = () => screen.getByRole("switch", { name: "Make it the main launcher" }) as HTMLInputElement;
    await waitFor(() => expect(sw().disabled).toBe(true));
    expect((screen.getByRole("button", { name: "Remove from TV" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "TV" }));
    fireEvent.click(await screen.findByRole("button", { name: "Use" }));
    fireEvent.click(screen.getByRole("button", { name: "Install" }));
    await waitFor(() => expect(sw().checked).toBe(true));
    expect(screen.getByText("Old launcher: com.google.tvlauncher")).toBeTruthy();
    expect(screen.getByText("Same version")).toBeTruthy();
    fireEvent.click(sw());
    await screen.findByText("The old launcher is restored.");
    expect(adapter.setLauncher).toHaveBeenCalledWith("B", false);
  });

  it("asks before removing and reports the removal", async () => {
    const adapter = scriptedAdapter({
      overview: async (s) => overview(s, { name: "Room 7", installed: { versionName: null, versionCode: 1 } }),
      uninstallApp: async (serial) => ({ serial, status: "fail", code: "device_owner_locked" }),
    });
    const h = install({ adapter, ws: { devices: [tv("A")], active: "A" }, wizard: ready });
    const remove = await screen.findByRole("button", { name: "Remove from TV" });
    await waitFor(() => expect((remove as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(remove);
    fireEvent.click(
      within(screen.getByRole("dialog", { name: "Remove Pallomo+ from Room 7?" })).getByRole("button", {
        name: "Remove",
      }),
    );
    expect((await screen.findByRole("alert")).textContent).toContain("release Device Owner");
    expect(stored(h)[0]).toMatchObject({ action: "uninstall", result: "failed", code: "device_owner_locked" });
  });
});

describe("Install tab, APK source", () => {
  it.each([
    ["checksum mismatch", "APK does not match its checksum. Do not install.", null],
    [
      "download failed: Could not resolve host: cloud.test",
      "The APK download failed. Check the internet, then retry.",
      "download failed: Could not resolve host: cloud.test",
    ],
    ["size mismatch: expected 10, got 9", "The APK download failed.", "size mismatch: expected 10, got 9"],
  ])("a download failing with %j shows its text and is recorded", async (failure, text, detail) => {
    const adapter = scriptedAdapter({ fetchApk: () => Promise.reject(failure) });
    install({ adapter, wizard: { property, release: release(10300) } });
    fireEvent.click(screen.getByRole("button", { name: "Download and verify APK" }));
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain(text);
    if (detail) expect(within(alert).getByText(detail)).toBeTruthy();
    else expect(alert.textContent).toBe(text);
    expect(recentErrors.list().at(-1)).toContain(`download: ${failure}`);
  });

  it("a downloaded APK is verified and feeds the wizard", async () => {
    const adapter = scriptedAdapter({ fetchApk: async () => "/cache/apk/abc.apk" });
    const h = install({ adapter, wizard: { property, release: release(10300) } });
    fireEvent.click(screen.getByRole("button", { name: "Download and verify APK" }));
    await screen.findByText("APK verified (SHA-256)");
    expect(h.handle.wizard.apkPath).toBe("/cache/apk/abc.apk");
  });

  it("fetches the release of a chosen property and drops release and rooms answers that come after the property changed", async () => {
    const rooms: Record<string, ReturnType<typeof deferred<{ rooms: [] }>>> = { p1: deferred(), p2: deferred() };
    const releases: Record<string, ReturnType<typeof deferred<ReturnType<typeof release>>>> = {
      p1: deferred(),
      p2: deferred(),
    };
    const api: Partial<ApiClient> = {
      rooms: (id: string) => rooms[id].promise,
      currentRelease: (id: string) => releases[id].promise,
    };
    const h = install({ api });
    const select = screen.getByRole("combobox", { name: "Property" });
    fireEvent.change(select, { target: { value: "p1" } });
    fireEvent.change(select, { target: { value: "p2" } });
    await act(async () => rooms.p2.resolve({ rooms: [] }));
    await act(async () => rooms.p1.resolve({ rooms: [] }));
    expect(h.handle.wizard.property?.id).toBe("p2");
    expect(h.handle.wizardActions.filter((a) => a.type === "selectProperty")).toHaveLength(1);
    // The release for p2 is asked now; an answer for an earlier property never lands.
    await waitFor(() => expect(releases.p2).toBeDefined());
    await act(async () => releases.p1.resolve(release(1)));
    await act(async () => releases.p2.resolve(release(2)));
    expect(h.handle.wizard.release?.version_code).toBe(2);
  });

  it("a release answer for a property left meanwhile is dropped", async () => {
    const r1 = deferred<ReturnType<typeof release>>();
    const api: Partial<ApiClient> = {
      rooms: async () => ({ rooms: [] }),
      currentRelease: (id: string) => (id === "p1" ? r1.promise : new Promise(() => {})),
    };
    const h = install({ api, wizard: { property } });
    fireEvent.change(screen.getByRole("combobox", { name: "Property" }), { target: { value: "p2" } });
    await waitFor(() => expect(h.handle.wizard.property?.id).toBe("p2"));
    await act(async () => r1.resolve(release(1)));
    expect(h.handle.wizard.release).toBeNull();
  });

  it("a failed release read shows the load-failed text", async () => {
    install({ api: { currentRelease: () => Promise.reject(new Error("offline")) }, wizard: { property } });
    expect((await screen.findByRole("alert")).textContent).toBe(
      "Could not load the app version. Check the internet, then retry.",
    );
  });
});

/** A batch that answers when the test says, with its outcome events at hand. */
function heldBatch() {
  const answer = deferred<ActionOutcome[]>();
  let onEvent: (o: ActionOutcome) => void = () => {};
  const adapter = scriptedAdapter({
    batch: (_serials, _action, _c, onOutcome) => {
      onEvent = onOutcome;
      return answer.promise;
    },
  });
  return { adapter, answer, emit: (o: ActionOutcome) => onEvent(o) };
}

describe("Install tab, several TVs", () => {
  const three = {
    mode: "multi" as const,
    devices: [tv("A", "device", "Alpha"), tv("B", "device", "Beta"), tv("C", "device", "Gamma")],
    active: "A",
    selected: ["A", "B", "C"],
  };
  const row = (serial: string) => document.querySelector(`.ws-list li[data-serial="${serial}"]`) as HTMLElement;

  it("fills rows from two events at once and the third from the answer, with one history entry each", async () => {
    const { adapter, answer, emit } = heldBatch();
    const h = install({ adapter, ws: three, wizard: ready });
    const go = within(footer()).getByRole("button", { name: "Install on 3 TVs" });
    expect(within(footer()).getByText("Alpha, Beta, Gamma")).toBeTruthy();
    fireEvent.click(go);
    expect(adapter.batch.mock.calls[0].slice(0, 3)).toEqual([
      ["A", "B", "C"],
      { type: "install", apkPath: "/cache/apk/x.apk", sha256: ready.release.sha256, versionCode: 10300 },
      4,
    ]);
    expect(within(row("A")).getByRole("status", { name: "Waiting" })).toBeTruthy();
    await act(async () => {
      emit({ serial: "C", status: "fail", code: "insufficient_storage" });
      emit({ serial: "A", status: "warn", code: "home_not_set" });
    });
    expect(within(row("C")).getByText("Failed")).toBeTruthy();
    expect(within(row("C")).getByText("TV storage is full. Remove unused apps, then retry.")).toBeTruthy();
    expect(within(row("A")).getByText("Done")).toBeTruthy();
    expect(within(row("B")).getByRole("status", { name: "Waiting" })).toBeTruthy();
    await act(async () =>
      answer.resolve([
        { serial: "A", status: "warn", code: "home_not_set" },
        { serial: "B", status: "ok" },
        { serial: "C", status: "fail", code: "insufficient_storage" },
      ]),
    );
    await waitFor(() => expect(within(row("B")).getByText("Done")).toBeTruthy());
    const entries = stored(h);
    expect(
      entries.map(
        (e: { serial: string; result: string; version?: string }) => `${e.serial}:${e.result}:${e.version ?? "-"}`,
      ),
    ).toEqual(["B:ok:1.3.0 (10300)", "A:warn:-", "C:failed:-"]);
  });

  it("tells how a running batch stands: TVs done of all and the seconds since it started", async () => {
    vi.useFakeTimers({ toFake: ["Date", "setInterval", "clearInterval"] });
    try {
      const { adapter, answer, emit } = heldBatch();
      install({ adapter, ws: three, wizard: ready });
      const progress = () => document.querySelector('[data-field="batch-progress"]')?.textContent ?? null;
      expect(progress()).toBeNull();
      fireEvent.click(within(footer()).getByRole("button", { name: "Install on 3 TVs" }));
      expect(progress()).toBe("0 of 3 done · 0 s");
      await act(async () => emit({ serial: "B", status: "ok" }));
      act(() => void vi.advanceTimersByTime(2_000));
      expect(progress()).toBe("1 of 3 done · 2 s");
      await act(async () => {
        answer.resolve([
          { serial: "A", status: "ok" },
          { serial: "B", status: "ok" },
          { serial: "C", status: "ok" },
        ]);
        for (let i = 0; i < 10; i++) await Promise.resolve();
      });
      expect(progress()).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ["apk outside the verified cache", "unknown", /^Command failed\./],
    ["tv busy: A, C", "tv_busy", /^Another install or action is still running on this TV\./],
  ])("a batch refused as a whole (%s) fails every TV with its text", async (refusal, code, text) => {
    const adapter = scriptedAdapter({ batch: () => Promise.reject(refusal) });
    const h = install({ adapter, ws: three, wizard: ready });
    fireEvent.click(within(footer()).getByRole("button", { name: "Install on 3 TVs" }));
    await waitFor(() => expect(stored(h)).toHaveLength(3));
    for (const s of ["A", "B", "C"]) {
      expect(within(row(s)).getByText("Failed")).toBeTruthy();
      expect(within(row(s)).getByText(text)).toBeTruthy();
    }
    expect(stored(h).every((e: { result: string; code: string }) => e.result === "failed" && e.code === code)).toBe(
      true,
    );
  });

  it("a chosen TV that went offline keeps its row, is sent, and shows its outcome", async () => {
    const answer = deferred<ActionOutcome[]>();
    const adapter = scriptedAdapter({ batch: () => answer.promise });
    install({ adapter, ws: { ...three, devices: [tv("A"), tv("B", "offline", "Beta"), tv("C")] }, wizard: ready });
    expect(screen.getByText("3 TVs selected")).toBeTruthy();
    expect(within(row("B")).getByText("B · Offline")).toBeTruthy();
    expect((screen.getByRole("checkbox", { name: "Select all" }) as HTMLInputElement).checked).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Make main launcher" }));
    expect(adapter.batch.mock.calls[0][0]).toEqual(["A", "B", "C"]);
    expect(within(row("B")).getByRole("status", { name: "Waiting" })).toBeTruthy();
    await act(async () =>
      answer.resolve([
        { serial: "A", status: "ok" },
        { serial: "B", status: "fail", code: "offline" },
        { serial: "C", status: "ok" },
      ]),
    );
    await waitFor(() =>
      expect(within(row("B")).getByText("The TV disconnected. Check Wi‑Fi or the cable and reconnect.")).toBeTruthy(),
    );
  });

  it("an offline chosen TV can be taken out; select-all does not count it", async () => {
    install({
      ws: { mode: "multi", devices: [tv("A"), tv("B", "offline")], active: "A", selected: ["A", "B"] },
      wizard: ready,
    });
    expect((screen.getByRole("checkbox", { name: "Select all" }) as HTMLInputElement).checked).toBe(true);
    fireEvent.click(within(row("B")).getByRole("checkbox"));
    expect(screen.getByText("1 TVs selected")).toBeTruthy();
    expect(row("B")).toBeNull();
  });

  it("with no ready TV select-all is disabled and unchecked", () => {
    install({ ws: { mode: "multi", devices: [tv("A", "offline"), tv("B", "unauthorized")] }, wizard: ready });
    const all = screen.getByRole("checkbox", { name: "Select all" }) as HTMLInputElement;
    expect(all.disabled).toBe(true);
    expect(all.checked).toBe(false);
    expect(screen.getByText("No TV connected yet.", { selector: ".ws-help" })).toBeTruthy();
    expect(within(footer()).getByText("Select TVs first.")).toBeTruthy();
  });

  it("removal from several TVs asks first", async () => {
    const adapter = scriptedAdapter({
      batch: async (serials) => serials.map((serial) => ({ serial, status: "ok" as const })),
    });
    const h = install({ adapter, ws: three, wizard: ready });
    fireEvent.click(screen.getByRole("button", { name: "Remove from 3 TVs" }));
    fireEvent.click(
      within(screen.getByRole("dialog", { name: "Remove Pallomo+ from 3 TVs?" })).getByRole("button", {
        name: "Remove",
      }),
    );
    await waitFor(() => expect(stored(h)).toHaveLength(3));
    expect(adapter.batch.mock.calls[0][1]).toEqual({ type: "uninstall" });
  });
});
