import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { App } from "../App";
import { ApiClient, HttpTokenTransport } from "../lib/api/client";
import { fakeFetch, jsonResponse } from "../lib/api/fake-fetch";
import { id as ID, en as EN } from "../lib/i18n";
import { SessionManager } from "../lib/session/manager";
import { bridgeSessionStore } from "../lib/session/store";
import { UpdatePanel } from "../screens/update/UpdatePanel";
import { deferred } from "../lib/testing/deferred";
import { renderWithLang } from "../lib/testing/render";
import { testRelease } from "../lib/testing/release";
import { freshRun as initialRun, initialWizardState, type WizardAction, type WizardState } from "../lib/wizard/state";
import { Header, preloadViews } from "./Shell";
import { useShell, type Shell as ShellModel, type ShellDeps } from "./useShell";
import { fakeBridge, fakeDevices, MemStore, storedBlob } from "./testing";

const DEFAULT = "https://default.test";
const STORED = "https://stored.test";
const ME = { email: "tech@korumex.test", properties: [{ id: "p1", name: "Grand Hotel Bali", property_type: "hotel" }] };

afterEach(cleanup);

function start(
  opts: { store?: MemStore; fetch?: ReturnType<typeof fakeFetch>; bridge?: ReturnType<typeof fakeBridge> } = {},
) {
  const store = opts.store ?? new MemStore();
  const fetch = opts.fetch ?? fakeFetch();
  const bridge = opts.bridge ?? fakeBridge();
  const devices = fakeDevices(bridge);
  const session = new SessionManager(store, new HttpTokenTransport({ fetch }));
  render(<App devices={devices} store={store} http={{ fetch }} defaultServer={DEFAULT} session={session} />);
  return { store, fetch, bridge, devices, session };
}

const offline = () => new TypeError("Load failed");
const mainView = () => document.querySelector("main")?.getAttribute("data-view");
const signInShown = () => screen.findByText(ID.login.title);
const workspaceShown = () => waitFor(() => expect(mainView()).toBe("workspace"));

// The views behind the sign-in screen are fetched once here, so that no case
// waits for the first fetch of a module.
beforeAll(() => preloadViews(), 60_000);

describe("start-up and restore", () => {
  it("begins platform_info, the restore's secure_get and secure_status in that order", async () => {
    const bridge = fakeBridge({
      secure_get: () => null,
      secure_status: () => ({ persistent: true, backend: "secret-service", reason: null }),
    });
    render(
      <App
        devices={fakeDevices(bridge)}
        store={bridgeSessionStore(bridge)}
        http={{ fetch: fakeFetch() }}
        defaultServer={DEFAULT}
      />,
    );
    await signInShown();
    expect(bridge.calls.slice(0, 3)).toEqual(["platform_info", "secure_get", "secure_status"]);
  });

  it("with nothing stored shows the restoring line, then the sign-in screen with no notice and no banner", async () => {
    start();
    expect(screen.getByRole("status").textContent).toContain(ID.session.restoring);
    await signInShown();
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(document.documentElement.lang).not.toBe("en");
  });

  it.each([
    { name: "me answers", me: [jsonResponse(ME)], view: "workspace", notice: null, cleared: false, logout: false },
    {
      name: "me answers 403",
      me: [jsonResponse({ code: "forbidden" }, 403)],
      view: "signin",
      notice: null,
      cleared: true,
      logout: true,
    },
    {
      name: "me 401 and the refresh refused (SESSION_EXPIRED)",
      me: [jsonResponse({}, 401), jsonResponse({ code: "invalid_refresh_token" }, 401)],
      view: "signin",
      notice: ID.session.expired,
      cleared: true,
      logout: false,
    },
    {
      name: "me answers 500",
      me: [jsonResponse({}, 500)],
      view: "offline",
      notice: null,
      cleared: false,
      logout: false,
    },
  ])("a stored session where $name", async ({ me, view, notice, cleared, logout }) => {
    const store = new MemStore(storedBlob(STORED));
    const fetch = fakeFetch(...me, jsonResponse({}, 204));
    start({ store, fetch });
    if (view === "workspace") await workspaceShown();
    else if (view === "offline") await screen.findByText(ID.session.offlineTitle);
    else await signInShown();
    expect(fetch.requests[0].url).toBe(`${STORED}/installer/v1/me`);
    expect(store.text === null).toBe(cleared);
    expect(fetch.requests.some((r) => r.url.endsWith("/staff/v1/auth/logout"))).toBe(logout);
    if (notice) expect(screen.getByRole("status").textContent).toBe(notice);
    else if (view === "signin") expect(screen.queryByRole("status")).toBeNull();
  });

  it("with the network down shows the offline card; the online signal and a return to the window retry without a click", async () => {
    const store = new MemStore(storedBlob(STORED));
    const fetch = fakeFetch(offline(), offline(), jsonResponse(ME));
    start({ store, fetch });
    await screen.findByText(ID.session.offlineTitle);
    expect(screen.getByText(ID.session.offlineBody)).toBeTruthy();
    // the sign-out button is there to drop the stored session
    expect(screen.getByRole("button", { name: ID.common.logout })).toBeTruthy();

    await act(() => void window.dispatchEvent(new Event("online")));
    await waitFor(() => expect(fetch.requests).toHaveLength(2));
    await screen.findByText(ID.session.offlineTitle);

    await act(() => void document.dispatchEvent(new Event("visibilitychange")));
    await workspaceShown();
    expect(store.text).not.toBeNull();
  });

  it("keeps the focus off the page's body through a retry that fails and a sign-out", async () => {
    const store = new MemStore(storedBlob(STORED));
    const held = deferred<Response>();
    const fetch = fakeFetch(offline(), () => held.promise, jsonResponse({}, 204));
    start({ store, fetch });
    const retry = await screen.findByRole("button", { name: ID.common.retry });
    retry.focus();
    fireEvent.click(retry);
    // While it retries, the restoring line holds the focus; after the failure the card's heading does.
    await waitFor(() => expect(document.activeElement?.textContent).toBe(ID.session.restoring));
    await act(async () => held.reject(new TypeError("network down")));
    await waitFor(() => expect(document.activeElement?.textContent).toBe(ID.session.offlineTitle));
    const logout = screen.getByRole("button", { name: ID.common.logout });
    logout.focus();
    fireEvent.click(logout);
    await signInShown();
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole("heading", { level: 1 })));
    expect(document.activeElement?.textContent).toBe(ID.steps.login);
  });

  it("the offline card's sign-out drops the stored session and shows the sign-in screen", async () => {
    const store = new MemStore(storedBlob(STORED));
    const fetch = fakeFetch(offline(), jsonResponse({}, 204));
    start({ store, fetch });
    fireEvent.click(await screen.findByRole("button", { name: ID.common.logout }));
    await signInShown();
    expect(store.text).toBeNull();
    expect(fetch.requests[1].url).toBe(`${STORED}/staff/v1/auth/logout`);
  });

  it("an unreadable stored session shows its notice", async () => {
    const store = new MemStore();
    store.getFails = "read_failed";
    start({ store });
    await signInShown();
    expect(screen.getByRole("status").textContent).toBe(ID.session.readFailed);
  });

  it("with no store at all shows the storage banner alone", async () => {
    const store = new MemStore();
    store.getFails = "unavailable";
    store.statusAnswer = { persistent: false, backend: "secret-service", reason: "memory_only" };
    start({ store });
    await signInShown();
    await screen.findByText(ID.session.notPersistent);
    expect(screen.queryByText(ID.session.readFailed)).toBeNull();
  });

  it.each([
    { status: { persistent: false, backend: "memory", reason: "no_service" }, banner: true, remember: false },
    { status: { persistent: false, backend: "memory", reason: "browser" }, banner: false, remember: false },
    { status: { persistent: true, backend: "secret-service", reason: null }, banner: false, remember: true },
    { status: new Error("status failed"), banner: false, remember: false },
  ])("the storage banner and the 30-days line for status $status", async ({ status, banner, remember }) => {
    const store = new MemStore();
    store.statusAnswer = status as MemStore["statusAnswer"];
    start({ store });
    await signInShown();
    await new Promise((r) => setTimeout(r, 10));
    expect(screen.queryByText(ID.session.notPersistent) !== null).toBe(banner);
    // The sign-in card promises the 30 days only when the store can keep the sign-in.
    expect(screen.queryByText(ID.login.remember) !== null).toBe(remember);
    if (banner) {
      fireEvent.click(screen.getByRole("button", { name: ID.session.dismiss }));
      expect(screen.queryByText(ID.session.notPersistent)).toBeNull();
    }
  });

  it("a sign-in that cannot be stored turns the banner on", async () => {
    const store = new MemStore();
    store.setFails = "no_service";
    const fetch = fakeFetch(jsonResponse({ access_token: "a", expires_in: 900 }), jsonResponse(ME));
    start({ store, fetch });
    await signInShown();
    fireEvent.input(screen.getByLabelText(ID.login.email), { target: { value: "tech@korumex.test" } });
    fireEvent.input(screen.getByLabelText(ID.login.password), { target: { value: "pw" } });
    fireEvent.submit(document.querySelector("form")!);
    await workspaceShown();
    expect(screen.getByText(ID.session.notPersistent)).toBeTruthy();
  });
});

describe("a run the back end kept", () => {
  const record = {
    property: { id: "p1", name: "Grand Hotel Bali" },
    rooms: [{ id: "r1", number: "101", installable: true, devices: [] }],
    devices: [{ serial: "TV1", transport: "usb", state: "device", model: "Hotel TV" }],
    release: testRelease(),
    apkPath: "/cache/apk/f.apk",
    assignments: { TV1: "r1" },
    runs: {
      TV1: {
        ...initialRun(),
        roomNumber: "101",
        registration: { deviceId: "dev-1", provisionId: "prov-1", code: "K7QW3Z", installId: "inst-1" },
        steps: [{ id: "register", status: "ok", duration_ms: 5 }],
      },
    },
  };
  const kept = {
    running: true,
    serials: ["TV1"],
    steps: [{ serial: "TV1", step: { id: "props", status: "ok", duration_ms: 3 } }],
    live: [{ serial: "TV1", step: "precheck", command: "adb shell dumpsys account" }],
    outcomes: null,
    page: record,
  };
  const keptBridge = () =>
    fakeBridge({
      provision_run: (args) => ((args as { wait: boolean }).wait ? new Promise(() => {}) : kept),
    });
  const runShown = async () => {
    await waitFor(() => expect(mainView()).toBe("wizard"));
    const card = await waitFor(() => {
      const c = document.querySelector('section[data-screen="install"] [data-serial="TV1"]');
      expect(c).not.toBeNull();
      return c!;
    });
    await waitFor(() => expect(card.querySelector('[data-step="props"]')?.getAttribute("data-status")).toBe("ok"));
    expect(card.querySelector('[data-step="register"]')?.getAttribute("data-status")).toBe("ok");
    expect(card.querySelector("[data-live]")?.textContent).toContain("adb shell dumpsys account");
    expect(screen.getByText(ID.install.running)).toBeTruthy();
  };

  it("shows again on the install step at the restore", async () => {
    const bridge = keptBridge();
    start({ store: new MemStore(storedBlob(STORED)), fetch: fakeFetch(jsonResponse(ME)), bridge });
    await runShown();
    expect(bridge.calls.filter((c) => c === "provision_run")).toHaveLength(3); // the look, a look once listening, then the wait
  });

  it("shows again right after signing in again when the sign-in was not kept", async () => {
    const bridge = keptBridge();
    const fetch = fakeFetch(jsonResponse({ access_token: "a", expires_in: 900 }), jsonResponse(ME));
    start({ fetch, bridge });
    await signInShown();
    expect(bridge.calls).not.toContain("provision_run");
    fireEvent.input(screen.getByLabelText(ID.login.email), { target: { value: "tech@korumex.test" } });
    fireEvent.input(screen.getByLabelText(ID.login.password), { target: { value: "pw" } });
    fireEvent.submit(document.querySelector("form")!);
    await runShown();
  });
});

describe("language", () => {
  it("the language button switches to English and back to Indonesian", async () => {
    start();
    await signInShown();
    const button = screen.getByRole("button", { name: ID.common.language });
    expect(button.textContent).toBe("ID");
    fireEvent.click(button);
    expect(screen.getByText(EN.login.title)).toBeTruthy();
    expect(button.textContent).toBe("EN");
    fireEvent.click(screen.getByRole("button", { name: EN.common.language }));
    expect(screen.getByText(ID.login.title)).toBeTruthy();
    expect(document.title).not.toBe("changed");
  });
});

describe("signed in", () => {
  async function signedIn(extra: Parameters<typeof fakeFetch> = []) {
    const store = new MemStore(storedBlob(STORED));
    const fetch = fakeFetch(jsonResponse(ME), ...extra);
    const started = start({ store, fetch });
    await workspaceShown();
    return started;
  }

  it("opens the wizard at the property step from the workspace, and Devices goes back", async () => {
    await signedIn();
    expect(mainView()).toBe("workspace");
    expect(screen.queryByRole("navigation", { name: "progress" })).toBeNull();
    fireEvent.click(await screen.findByRole("button", { name: ID.ws.tv.provisioning }));
    expect(mainView()).toBe("wizard");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe(ID.steps.hotel);
    const current = document.querySelector('[aria-current="step"]');
    expect(current?.textContent).toBe(ID.steps.hotel);
    expect(screen.getByRole("button", { name: ID.common.back }).hasAttribute("disabled")).toBe(true);
    expect(screen.getByRole("button", { name: ID.common.next }).hasAttribute("disabled")).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: ID.ws.back }));
    expect(mainView()).toBe("workspace");
  });

  it("moves the focus to each new step's title, and to the workspace's title on the way back", async () => {
    await signedIn([jsonResponse({ rooms: [] })]);
    expect(document.activeElement?.textContent).toBe(ID.ws.nav.tv);
    fireEvent.click(screen.getByRole("button", { name: ID.ws.tv.provisioning }));
    expect(document.activeElement?.textContent).toBe(ID.steps.hotel);
    fireEvent.click(screen.getByRole("button", { name: /Grand Hotel Bali/ }));
    const next = screen.getByRole("button", { name: ID.common.next });
    await waitFor(() => expect(next.hasAttribute("disabled")).toBe(false));
    next.focus();
    fireEvent.click(next);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe(ID.steps.survey);
    expect(document.activeElement).toBe(screen.getByRole("heading", { level: 1 }));
    fireEvent.click(screen.getByRole("button", { name: ID.common.back }));
    expect(document.activeElement?.textContent).toBe(ID.steps.hotel);
    fireEvent.click(screen.getByRole("button", { name: ID.ws.back }));
    expect(document.activeElement?.textContent).toBe(ID.ws.nav.tv);
  });

  it("sign-out removes the session, tells the service and shows the sign-in screen", async () => {
    const { store, fetch } = await signedIn([jsonResponse({}, 204)]);
    fireEvent.click(screen.getByRole("button", { name: ID.common.logout }));
    await signInShown();
    expect(store.text).toBeNull();
    expect(fetch.requests.at(-1)?.url).toBe(`${STORED}/staff/v1/auth/logout`);
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("an expiry during a long device operation waits for it, then shows the sign-in screen with the notice", async () => {
    const { devices, session } = await signedIn();
    let finish!: () => void;
    const running = devices.busy.track(() => new Promise<void>((r) => (finish = r)));
    await act(() => session.expire());
    expect(mainView()).toBe("workspace");
    await act(async () => {
      finish();
      await running;
    });
    await signInShown();
    expect(screen.getByRole("status").textContent).toBe(ID.session.expired);
  });

  it("a return to the window makes sure the token is fresh", async () => {
    const store = new MemStore();
    const now = Date.now();
    store.text = JSON.stringify({ ...JSON.parse(storedBlob(STORED, now)), access_expires_at: now + 61_000 });
    const fetch = fakeFetch(jsonResponse(ME), jsonResponse({ access_token: "fresh", expires_in: 900 }));
    const { session } = start({ store, fetch });
    await workspaceShown();
    session.now = () => now + 120_000;
    await act(() => void document.dispatchEvent(new Event("visibilitychange")));
    await waitFor(() => expect(fetch.requests.at(-1)?.url).toBe(`${STORED}/staff/v1/auth/refresh`));
    await waitFor(() => expect(session.accessToken()).toBe("fresh"));
  });
});

describe("update panel", () => {
  it("asks platform_info once and then nothing, however often the window is hidden and shown", async () => {
    const bridge = fakeBridge();
    const devices = fakeDevices(bridge);
    const fetch = fakeFetch();
    const api = new ApiClient(DEFAULT, new SessionManager(new MemStore(), new HttpTokenTransport({ fetch })), {
      fetch,
    });
    const { rerender } = render(<UpdatePanel api={api} signedIn={false} busy={false} devices={devices} />);
    await waitFor(() => expect(bridge.calls).toEqual(["platform_info"]));
    rerender(<UpdatePanel api={api} signedIn={true} busy={true} devices={devices} />);
    for (let i = 0; i < 3; i++) await act(() => void document.dispatchEvent(new Event("visibilitychange")));
    rerender(<UpdatePanel api={api} signedIn={true} busy={false} devices={devices} />);
    expect(bridge.calls).toEqual(["platform_info"]);
    expect(fetch.requests).toEqual([]);
    expect(localStorage.getItem("qelvo.selfUpdate.lastCheck")).toBeNull();
    expect(document.body.textContent).toBe("");
  });

  it("in the whole page sends no self-update command and no update check", async () => {
    const store = new MemStore(storedBlob(STORED));
    const fetch = fakeFetch(jsonResponse(ME));
    const bridge = fakeBridge();
    start({ store, fetch, bridge });
    await workspaceShown();
    for (let i = 0; i < 3; i++) await act(() => void document.dispatchEvent(new Event("visibilitychange")));
    expect(bridge.calls.filter((c) => c.startsWith("self_update") || c === "app_version")).toEqual([]);
    expect(fetch.requests.filter((r) => r.url.includes("/app-update"))).toEqual([]);
    expect(localStorage.getItem("qelvo.selfUpdate.lastCheck")).toBeNull();
  });

  it("a failing platform_info leaves the page working", async () => {
    const bridge = fakeBridge({
      platform_info: () => {
        throw "broken";
      },
    });
    start({ bridge });
    await signInShown();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("header", () => {
  const base = {
    step: "hotel",
    property: { id: "p1", name: "Grand Hotel Bali" },
    view: "wizard",
    installing: false,
    me: ME,
  };
  it.each([
    { name: "wizard with a property", change: {}, survey: "enabled" },
    { name: "no property chosen", change: { property: null }, survey: "hidden" },
    { name: "the survey step", change: { step: "survey" }, survey: "hidden" },
    { name: "the workspace showing", change: { view: "workspace" }, survey: "hidden" },
    { name: "an install running", change: { step: "install", installing: true }, survey: "disabled" },
  ])("the survey button with $name", ({ change, survey }) => {
    const c = { ...base, ...change };
    const wizard = {
      ...initialWizardState(),
      step: c.step,
      property: c.property,
      installing: c.installing,
      me: c.me,
    } as WizardState;
    const shell = {
      wizard,
      signedIn: true,
      view: c.view,
      phase: "ready",
      dispatch: () => {},
      signOut: async () => {},
      showWorkspace: () => {},
    };
    renderWithLang(<Header shell={shell as unknown as ShellModel} />, "en");
    const button = screen.queryByRole("button", { name: EN.survey.open });
    expect(button === null ? "hidden" : button.hasAttribute("disabled") ? "disabled" : "enabled").toBe(survey);
    if (c.installing) {
      for (const name of [EN.ws.back, EN.common.logout])
        expect(screen.getByRole("button", { name }).hasAttribute("disabled")).toBe(true);
    }
    expect(screen.getByRole("button", { name: EN.devmode.menu }).hasAttribute("disabled")).toBe(false);
    // decorative icons are hidden from screen readers
    for (const svg of document.querySelectorAll("header svg")) expect(svg.getAttribute("aria-hidden")).toBe("true");
  });
});

describe("opening the wizard", () => {
  function Probe({ deps, onShell }: { deps: ShellDeps; onShell: (s: ShellModel) => void }) {
    onShell(useShell(deps));
    return null;
  }

  it("after a finished run starts again at the property step with the workspace's TVs preselected", async () => {
    let s!: ShellModel;
    const store = new MemStore();
    const fetch = fakeFetch();
    const deps: ShellDeps = { devices: fakeDevices(), store, http: { fetch }, defaultServer: DEFAULT };
    renderWithLang(<Probe deps={deps} onShell={(x) => (s = x)} />);
    await waitFor(() => expect(s.phase).toBe("ready"));
    const tv = { serial: "TV1", transport: "tcp" as const, state: "device" as const };
    const steps: WizardAction[] = [
      { type: "loggedIn", me: ME },
      {
        type: "selectProperty",
        property: ME.properties[0],
        rooms: [{ id: "r1", number: "101", installable: true, devices: [] }],
      },
      { type: "next" },
      { type: "next" },
      { type: "addDevice", device: tv },
      { type: "next" },
      {
        type: "selectRelease",
        release: { version_name: "1", version_code: 1, channel: "stable", size_bytes: 1, sha256: "a", url: "u" },
      },
      { type: "next" },
      { type: "assignRoom", serial: "TV1", roomId: "r1" },
      { type: "next" },
      { type: "installStarted" },
      { type: "deviceDone", serial: "TV1", ok: true, props: null, deviceId: null, pairingCode: null },
      { type: "installFinished" },
      { type: "next" },
      { type: "next" },
    ];
    for (const a of steps) act(() => s.dispatch(a));
    expect(s.wizard.step).toBe("report");
    // the wizard's TVs reached the workspace
    expect(s.ws.devices.map((d) => d.serial)).toEqual(["TV1"]);
    act(() => s.wsDispatch({ type: "deviceConnected", device: { serial: "TV2", transport: "usb", state: "device" } }));
    act(() => s.openWizard());
    expect(s.view).toBe("wizard");
    expect(s.wizard.step).toBe("hotel");
    expect(s.wizard.me).toEqual(ME);
    expect(s.wizard.devices.map((d) => d.serial)).toEqual(["TV1", "TV2"]);
  });

  it("an expiry during an install keeps the install screen until the batch ends, then signs out with the notice", async () => {
    let s!: ShellModel;
    const store = new MemStore(storedBlob(STORED));
    const fetch = fakeFetch(jsonResponse(ME));
    const session = new SessionManager(store, new HttpTokenTransport({ fetch }));
    const deps: ShellDeps = { devices: fakeDevices(), store, http: { fetch }, defaultServer: DEFAULT, session };
    renderWithLang(<Probe deps={deps} onShell={(x) => (s = x)} />);
    await waitFor(() => expect(s.signedIn).toBe(true));
    act(() => s.openWizard());
    act(() => s.dispatch({ type: "installStarted" }));
    await act(() => session.expire());
    expect([s.signedIn, s.view, s.notice]).toEqual([true, "wizard", null]);
    act(() => s.dispatch({ type: "installFinished" }));
    expect([s.signedIn, s.view, s.notice, s.wizard.step, s.ws.devices]).toEqual([
      false,
      "workspace",
      "expired",
      "login",
      [],
    ]);
  });

  it("an expiry reported while not signed in changes nothing", async () => {
    let s!: ShellModel;
    const store = new MemStore();
    const session = new SessionManager(store, new HttpTokenTransport({ fetch: fakeFetch() }));
    renderWithLang(
      <Probe deps={{ devices: fakeDevices(), store, defaultServer: DEFAULT, session }} onShell={(x) => (s = x)} />,
    );
    await waitFor(() => expect(s.phase).toBe("ready"));
    await act(() => session.expire());
    act(() => s.dispatch({ type: "loggedIn", me: ME }));
    expect([s.signedIn, s.notice]).toEqual([true, null]);
  });
});
