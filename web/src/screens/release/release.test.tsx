import { act, fireEvent, screen, waitFor } from "@testing-library/preact";
import { describe, expect, it, vi } from "vitest";
import type { ReleaseRecord, RoomRecord } from "../../lib/api/types";
import type { DeviceEntry } from "../../lib/device/types";
import { recentErrors } from "../../lib/diagnostics/log";
import { deferred, mountScreen } from "../install/testing";
import { RoomsScreen } from "../rooms/RoomsScreen";
import { ReleaseScreen } from "./ReleaseScreen";

const release = (over: Partial<ReleaseRecord> = {}): ReleaseRecord => ({
  version_name: "1.5.0",
  version_code: 10500,
  channel: "stable",
  size_bytes: 52_428_800,
  sha256: "0123456789abcdef".repeat(4),
  url: "https://cloud.test/files/a.apk",
  ...over,
});
const prop = (id: string) => ({ id, name: `Hotel ${id}` });

describe("release screen", () => {
  it("asks for the current release of the property and shows version, size and digest", async () => {
    const currentRelease = vi.fn(async () => release());
    const m = mountScreen(ReleaseScreen, { property: prop("p1") }, { api: { currentRelease } });
    expect(screen.getByText("Loading…", { selector: "span" })).toBeTruthy();
    await screen.findByText("1.5.0");
    expect(currentRelease).toHaveBeenCalledWith("p1", "stable");
    expect(screen.getByText("stable")).toBeTruthy();
    expect(m.container.querySelector('[data-field="size"]')!.textContent).toBe("52.4 MB");
    expect(m.container.querySelector('[data-field="sha256"]')!.textContent).toBe("0123456789abcdef…");
    expect(screen.getByRole("button", { name: /Download and verify/ })).toBeTruthy();
  });

  it("says so when the release cannot be loaded, and asks again on Retry", async () => {
    const currentRelease = vi.fn(async (): Promise<ReleaseRecord> => Promise.reject(new Error("offline")));
    const m = mountScreen(ReleaseScreen, { property: prop("p1") }, { api: { currentRelease } });
    expect((await screen.findByRole("alert")).textContent).toBe(
      "The current app version could not be loaded. Check the internet connection, then retry.",
    );
    expect(m.container.querySelector("[data-spinner]")).toBeNull();
    currentRelease.mockImplementationOnce(async () => release());
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await screen.findByText("1.5.0");
    expect(currentRelease).toHaveBeenCalledTimes(2);
  });

  it("shows a release without a version name by its code and sends that as the version", async () => {
    const fetchApk = vi.fn(async () => "/cache/apk/x.apk");
    const m = mountScreen(
      ReleaseScreen,
      { property: prop("p1"), release: release({ version_name: null, size_bytes: 999_999 }) },
      { adapter: { fetchApk } },
    );
    expect(m.container.querySelector('[data-field="version"]')!.textContent).toBe("10500");
    expect(m.container.querySelector('[data-field="size"]')!.textContent).toBe("1.0 MB");
    fireEvent.click(screen.getByRole("button", { name: /Download and verify/ }));
    await screen.findByText("APK verified (SHA-256)");
    expect(m.state().apkPath).toBe("/cache/apk/x.apk");
  });

  it("runs one download at a time", async () => {
    const answer = deferred<string>();
    const fetchApk = vi.fn(() => answer.promise);
    mountScreen(ReleaseScreen, { property: prop("p1"), release: release() }, { adapter: { fetchApk } });
    const button = screen.getByRole("button", { name: /Download and verify/ });
    fireEvent.click(button);
    await screen.findByText("Downloading APK…");
    const busy = screen.getByRole("button", { name: /Downloading APK/ }) as HTMLButtonElement;
    expect(busy.disabled).toBe(true);
    fireEvent.click(busy);
    expect(fetchApk).toHaveBeenCalledTimes(1);
    await act(async () => answer.resolve("/cache/apk/x.apk"));
    await screen.findByText("APK verified (SHA-256)");
  });

  it.each([
    ["checksum mismatch", "APK does not match its checksum. Do not install."],
    [
      "only https URLs are allowed",
      "The APK download failed. The download address was refused: only secure (https) addresses are allowed.",
    ],
    [
      "download failed: HTTP status client error (404 Not Found)",
      "The APK download failed. The server answered 404 Not Found.",
    ],
    [
      "download failed: error sending request: connection refused",
      "The APK download failed. The download server could not be reached. Check the internet connection, then retry.",
    ],
    [
      "io: No space left on device (os error 28)",
      "The APK download failed. The APK could not be stored on this computer (disk full or no permission).",
    ],
  ])("a download that fails with %s says so, is recorded and may be tried again", async (failure, text) => {
    const fetchApk = vi.fn(async () => Promise.reject(failure));
    const m = mountScreen(ReleaseScreen, { property: prop("p1"), release: release() }, { adapter: { fetchApk } });
    fireEvent.click(screen.getByRole("button", { name: /Download and verify/ }));
    expect((await screen.findByRole("alert")).textContent).toBe(text);
    expect(recentErrors.list().at(-1)).toContain(`download: ${failure.slice(0, 20)}`);
    expect(m.state().apkPath).toBeNull();
    expect((screen.getByRole("button", { name: /Download and verify/ }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("keeps the download for a new release with the same digest, drops it for another digest", async () => {
    const m = mountScreen(ReleaseScreen, { property: prop("p1"), release: release(), apkPath: "/cache/apk/x.apk" });
    expect(screen.getByText("APK verified (SHA-256)")).toBeTruthy();
    act(() => m.dispatch({ type: "selectRelease", release: release({ version_name: "1.5.1" }) }));
    expect(screen.getByText("APK verified (SHA-256)")).toBeTruthy();
    act(() => m.dispatch({ type: "selectRelease", release: release({ sha256: "f".repeat(64) }) }));
    expect(screen.getByRole("button", { name: /Download and verify/ })).toBeTruthy();
  });

  it("drops a release answer that arrives after the property changed", async () => {
    const answers: Record<string, ReturnType<typeof deferred<ReleaseRecord>>> = { p1: deferred(), p2: deferred() };
    const currentRelease = vi.fn((id: string) => answers[id].promise);
    const m = mountScreen(ReleaseScreen, { property: prop("p1") }, { api: { currentRelease } });
    act(() => m.dispatch({ type: "selectProperty", property: prop("p2"), rooms: [] }));
    await waitFor(() => expect(currentRelease).toHaveBeenCalledWith("p2", "stable"));
    await act(async () => answers.p1.resolve(release({ version_name: "old" })));
    expect(m.state().release).toBeNull();
    await act(async () => answers.p2.resolve(release({ version_name: "new" })));
    expect(m.state().release?.version_name).toBe("new");
  });

  it("does not take a finished download for a release that replaced it meanwhile", async () => {
    const answer = deferred<string>();
    const m = mountScreen(
      ReleaseScreen,
      { property: prop("p1"), release: release() },
      { adapter: { fetchApk: () => answer.promise } },
    );
    fireEvent.click(screen.getByRole("button", { name: /Download and verify/ }));
    act(() => m.dispatch({ type: "selectRelease", release: release({ sha256: "e".repeat(64) }) }));
    await act(async () => answer.resolve("/cache/apk/old.apk"));
    expect(m.state().apkPath).toBeNull();
  });
});

const tv = (serial: string, model?: string): DeviceEntry => ({ serial, transport: "tcp", state: "device", model });
const room = (id: string, number: string, over: Partial<RoomRecord> = {}): RoomRecord => ({
  id,
  number,
  installable: true,
  devices: [],
  ...over,
});

function options(select: HTMLElement): string[] {
  return [...(select as HTMLSelectElement).options].map((o) => o.textContent ?? "");
}

describe("rooms screen", () => {
  it("offers installable rooms with type and cloud TV, and lists the rooms out of contract", () => {
    const m = mountScreen(RoomsScreen, {
      devices: [tv("a", "43P"), { ...tv("x"), state: "offline" }],
      rooms: [
        room("r1", "101", { room_type: "deluxe" }),
        room("r2", "102", { devices: [{}] }),
        room("r3", "111", { installable: false }),
        room("r4", "112", { installable: false }),
      ],
    });
    const selects = screen.getAllByRole("combobox");
    expect(selects).toHaveLength(1);
    expect(options(selects[0])).toEqual(["Choose room", "101 · deluxe", "102 (has a TV)"]);
    expect(m.container.querySelector('[data-field="not-covered"]')!.textContent).toBe("111, 112: not in contract");
    expect(screen.getByText("43P")).toBeTruthy();
  });

  it("with no installable room offers only the empty choice", () => {
    mountScreen(RoomsScreen, { devices: [tv("a")], rooms: [room("r3", "111", { installable: false })] });
    expect(options(screen.getByRole("combobox"))).toEqual(["Choose room"]);
  });

  it("takes a room held by one TV out of the others' lists; the third of three TVs gets none", () => {
    const m = mountScreen(RoomsScreen, {
      step: "rooms",
      devices: [tv("a"), tv("b"), tv("c")],
      rooms: [room("r1", "101"), room("r2", "102")],
    });
    const [a, b] = screen.getAllByRole("combobox");
    fireEvent.change(a, { target: { value: "r1" } });
    fireEvent.change(b, { target: { value: "r2" } });
    const [, , c] = screen.getAllByRole("combobox");
    expect(options(c)).toEqual(["Choose room"]);
    expect(options(screen.getAllByRole("combobox")[0])).toEqual(["Choose room", "101"]);
    expect(m.state().assignments).toEqual({ a: "r1", b: "r2" });
    act(() => m.dispatch({ type: "assignRoom", serial: "c", roomId: "r1" }));
    expect(m.state().assignments).toEqual({ b: "r2", c: "r1" });
    fireEvent.change(screen.getAllByRole("combobox")[1], { target: { value: "" } });
    expect(m.state().assignments).toEqual({ c: "r1" });
  });
});
