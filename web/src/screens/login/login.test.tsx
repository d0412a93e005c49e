import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { useReducer } from "preact/hooks";
import { afterEach, describe, expect, it } from "vitest";
import { App } from "../../App";
import { ApiClient, HttpTokenTransport } from "../../lib/api/client";
import { fakeFetch, jsonResponse } from "../../lib/api/fake-fetch";
import type { PropertyRecord } from "../../lib/api/types";
import { recentErrors } from "../../lib/diagnostics/log";
import { en as EN } from "../../lib/i18n";
import { LanguageProvider } from "../../lib/i18n/context";
import { SessionManager } from "../../lib/session/manager";
import { initialWizardState, wizardReducer, type WizardState } from "../../lib/wizard/state";
import { fakeDevices, MemStore, TEST_REFRESH_TOKEN } from "../../shell/testing";
import { filterProperties, HotelScreen } from "./HotelScreen";
import { serverFieldUsable } from "./LoginScreen";

const DEFAULT = "https://default.test";
const TOKENS = { access_token: "at-1", expires_in: 900, refresh_token: TEST_REFRESH_TOKEN, refresh_expires_in: 86400 };
const ME = { email: "tech@korumex.test", properties: [{ id: "p1", name: "Grand Hotel Bali", property_type: "hotel" }] };

afterEach(cleanup);

function start(store: MemStore, fetch: ReturnType<typeof fakeFetch>) {
  const session = new SessionManager(store, new HttpTokenTransport({ fetch }));
  render(<App devices={fakeDevices()} store={store} http={{ fetch }} defaultServer={DEFAULT} session={session} />);
}

async function signInScreen() {
  // switch to English so the assertions read the texts of the Parts
  fireEvent.click(await screen.findByRole("button", { name: "Bahasa" }));
  await screen.findByText(EN.login.title);
}

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;

function fill(email = "tech@korumex.test", password = "secret pw") {
  fireEvent.input(field(EN.login.email), { target: { value: email } });
  fireEvent.input(field(EN.login.password), { target: { value: password } });
  fireEvent.submit(document.querySelector("form")!);
}

const offline = () => new TypeError("Load failed");

describe("signing in", () => {
  it.each([
    {
      name: "a login refused with 401",
      answers: [jsonResponse({ code: "invalid_credentials" }, 401)],
      error: EN.login.failed,
      logout: false,
      password: "secret pw",
    },
    {
      name: "a login that cannot reach the service",
      answers: [offline()],
      error: EN.login.offline,
      logout: false,
      password: "secret pw",
    },
    {
      name: "a login answered 503",
      answers: [jsonResponse({}, 503)],
      error: EN.login.offline,
      logout: false,
      password: "secret pw",
    },
    {
      name: "me answering 403 after the login",
      answers: [jsonResponse(TOKENS), jsonResponse({}, 403), jsonResponse({}, 204)],
      error: EN.login.failed,
      logout: true,
      password: "",
    },
    {
      name: "me unreachable after the login",
      answers: [jsonResponse(TOKENS), offline(), jsonResponse({}, 204)],
      error: EN.login.offline,
      logout: true,
      password: "",
    },
  ])("$name", async ({ answers, error, logout, password }) => {
    const store = new MemStore();
    const fetch = fakeFetch(...answers);
    start(store, fetch);
    await signInScreen();
    fill();
    expect((await screen.findByRole("alert")).textContent).toBe(error);
    expect(store.text).toBeNull();
    expect(fetch.requests.some((r) => r.url === `${DEFAULT}/staff/v1/auth/logout`)).toBe(logout);
    expect(field(EN.login.email).value).toBe("tech@korumex.test");
    expect(field(EN.login.password).value).toBe(password);
    const submit = screen.getByRole("button", { name: EN.login.submit });
    expect(submit.hasAttribute("disabled")).toBe(false);
    // still on the sign-in screen, no half-signed-in page
    expect(document.querySelector("main")?.getAttribute("data-view")).toBe("signin");
  });

  it("sends the login with the installer client, stores the session under the server typed, then shows the workspace", async () => {
    const store = new MemStore();
    const fetch = fakeFetch(jsonResponse(TOKENS), jsonResponse(ME));
    start(store, fetch);
    await signInScreen();
    fireEvent.input(field(EN.login.server), { target: { value: "https://other.test" } });
    fill();
    await waitFor(() => expect(document.querySelector("main")?.getAttribute("data-view")).toBe("workspace"));
    expect(fetch.requests.map((r) => r.url)).toEqual([
      "https://other.test/staff/v1/auth/login",
      "https://other.test/installer/v1/me",
    ]);
    expect(JSON.parse(fetch.requests[0].body!)).toEqual({
      email: "tech@korumex.test",
      password: "secret pw",
      client: "installer",
    });
    expect(JSON.parse(store.text!).server).toBe("https://other.test");

    // the next start restores under that address
    cleanup();
    const again = fakeFetch(jsonResponse(ME));
    start(store, again);
    await waitFor(() => expect(document.querySelector("main")?.getAttribute("data-view")).toBe("workspace"));
    expect(again.requests[0].url).toBe("https://other.test/installer/v1/me");
  });

  it("a start that restores nothing shows the default address in the server field", async () => {
    start(new MemStore(), fakeFetch());
    await signInScreen();
    expect(field(EN.login.server).value).toBe(DEFAULT);
  });

  it("an empty server field signs in at the default address", async () => {
    const fetch = fakeFetch(jsonResponse({}, 401));
    start(new MemStore(), fetch);
    await signInScreen();
    fireEvent.input(field(EN.login.server), { target: { value: "" } });
    fill();
    await screen.findByRole("alert");
    expect(fetch.requests[0].url).toBe(`${DEFAULT}/staff/v1/auth/login`);
  });

  it.each(["http://cloud.test", "ftp://cloud.test", "cloud.test", "https://"])(
    "refuses the server address %s with a message in the form",
    async (address) => {
      const fetch = fakeFetch();
      start(new MemStore(), fetch);
      await signInScreen();
      fireEvent.input(field(EN.login.server), { target: { value: address } });
      expect(screen.getByRole("alert").textContent).toBe(EN.login.httpsOnly);
      expect(field(EN.login.server).getAttribute("aria-invalid")).toBe("true");
      expect(screen.getByRole("button", { name: EN.login.submit }).hasAttribute("disabled")).toBe(true);
      fill();
      await new Promise((r) => setTimeout(r, 10));
      expect(fetch.requests).toEqual([]);
    },
  );

  it("hides the notice while an error shows, and shows it again on the next attempt", async () => {
    const store = new MemStore();
    store.getFails = "read_failed";
    const fetch = fakeFetch(jsonResponse({}, 401), "hang");
    start(store, fetch);
    await signInScreen();
    expect(screen.getByRole("status").textContent).toBe(EN.session.readFailed);
    fill();
    expect((await screen.findByRole("alert")).textContent).toBe(EN.login.failed);
    expect(screen.queryByText(EN.session.readFailed)).toBeNull();
    fill();
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
    expect(screen.getByRole("status").textContent).toBe(EN.session.readFailed);
    // while signing in the button is disabled and shows the spinner
    const submit = screen.getByRole("button", { name: EN.login.submit });
    expect(submit.hasAttribute("disabled")).toBe(true);
    expect(submit.querySelector(".spinner")).not.toBeNull();
  });

  it("marks the fields for the web view's checks and password managers", async () => {
    start(new MemStore(), fakeFetch());
    await signInScreen();
    expect([field(EN.login.email).type, field(EN.login.email).required, field(EN.login.email).autocomplete]).toEqual([
      "email",
      true,
      "username",
    ]);
    expect([
      field(EN.login.password).type,
      field(EN.login.password).required,
      field(EN.login.password).autocomplete,
    ]).toEqual(["password", true, "current-password"]);
    expect(field(EN.login.server).type).toBe("url");
    expect(document.querySelector("details")?.open).toBe(false);
    expect(screen.getByText(EN.login.remember)).toBeTruthy();
  });

  it.each([
    ["", true],
    ["https://cloud.test", true],
    [" https://cloud.test/api ", true],
    ["http://cloud.test", false],
    ["https://", false],
    ["not an address", false],
  ])("server field %j usable: %s", (text, ok) => {
    expect(serverFieldUsable(text)).toBe(ok);
  });
});

describe("choosing a property", () => {
  const PROPS: PropertyRecord[] = [
    { id: "p1", name: "Grand Hotel Bali", property_type: "hotel" },
    { id: "p2", name: "City Hospital", property_type: "hospital" },
    { id: "p3", name: "Villa Ubud" },
  ];

  it.each([
    ["HOSP", ["City Hospital"]],
    ["", ["Grand Hotel Bali", "City Hospital", "Villa Ubud"]],
    ["l ", ["Grand Hotel Bali"]],
    ["zzz", []],
  ])("the search %j shows %j", (search, names) => {
    expect(filterProperties(PROPS, search).map((p) => p.name)).toEqual(names);
  });

  function Harness({ start, api }: { start: WizardState; api: ApiClient }) {
    const [state, dispatch] = useReducer(wizardReducer, start);
    return (
      <>
        <HotelScreen state={state} dispatch={dispatch} api={api} devices={fakeDevices()} />
        <output data-testid="state">
          {JSON.stringify({
            property: state.property?.id ?? null,
            assignments: state.assignments,
            rooms: state.rooms.length,
          })}
        </output>
      </>
    );
  }

  function show(fetch: ReturnType<typeof fakeFetch>, start: Partial<WizardState> = {}) {
    const tokens = { token: () => "at", ensureFresh: async () => "ok" as const, refresh: async () => "ok" as const };
    const api = new ApiClient(DEFAULT, tokens, { fetch });
    const state = { ...initialWizardState(), step: "hotel" as const, me: { properties: PROPS }, ...start };
    render(
      <LanguageProvider initial="en">
        <Harness start={state} api={api} />
      </LanguageProvider>,
    );
  }
  const shown = () => JSON.parse(screen.getByTestId("state").textContent!);
  const entry = (name: string) => screen.getByRole("button", { name: new RegExp(name) });

  it("shows kinds, filters as typed, and tells an empty result", () => {
    show(fakeFetch());
    expect(entry("City Hospital").textContent).toContain(EN.hotel.hospital);
    expect(entry("Villa Ubud").textContent).toContain(EN.hotel.hotel);
    fireEvent.input(screen.getByPlaceholderText(EN.hotel.search), { target: { value: "HOSP" } });
    expect(screen.getAllByRole("button")).toHaveLength(1);
    fireEvent.input(screen.getByPlaceholderText(EN.hotel.search), { target: { value: "nothing like it" } });
    expect(screen.getByText(EN.hotel.empty)).toBeTruthy();
  });

  it("an account without properties shows the empty line", () => {
    show(fakeFetch(), { me: { properties: [] } });
    expect(screen.getByText(EN.hotel.empty)).toBeTruthy();
  });

  it("disables every entry while rooms load and marks the chosen one", async () => {
    let answer!: (r: Response) => void;
    const fetch = fakeFetch(() => new Promise<Response>((r) => (answer = r)));
    show(fetch);
    fireEvent.click(entry("City Hospital"));
    await waitFor(() => expect(entry("Grand Hotel Bali").hasAttribute("disabled")).toBe(true));
    expect(entry("City Hospital").querySelector(".spinner")).not.toBeNull();
    answer(jsonResponse({ rooms: [{ id: "r1", number: "1", installable: true, devices: [] }] }));
    await waitFor(() => expect(entry("City Hospital").getAttribute("aria-pressed")).toBe("true"));
    expect(entry("Grand Hotel Bali").hasAttribute("disabled")).toBe(false);
    expect(fetch.requests[0].url).toBe(`${DEFAULT}/installer/v1/properties/p2/rooms`);
    expect(shown()).toEqual({ property: "p2", assignments: {}, rooms: 1 });
  });

  it.each([
    {
      name: "the same property again keeps the room assignments",
      pick: "Grand Hotel Bali",
      assignments: { TV1: "r1" },
    },
    { name: "another property clears them", pick: "City Hospital", assignments: {} },
  ])("$name", async ({ pick, assignments }) => {
    const rooms = [{ id: "r1", number: "101", installable: true, devices: [] }];
    show(fakeFetch(jsonResponse({ rooms })), { property: PROPS[0], rooms, assignments: { TV1: "r1" } });
    fireEvent.click(entry(pick));
    await waitFor(() => expect(entry(pick).getAttribute("aria-pressed")).toBe("true"));
    expect(shown().assignments).toEqual(assignments);
  });

  it("rooms that fail to load leave the choice as it was, say so under the list, and record the error", async () => {
    const before = recentErrors.list().length;
    show(fakeFetch(jsonResponse({ code: "boom", message: "rooms backend down" }, 500), jsonResponse({ rooms: [] })), {
      property: PROPS[0],
      assignments: { TV1: "r1" },
    });
    fireEvent.click(entry("City Hospital"));
    expect((await screen.findByRole("alert")).textContent).toBe(EN.hotel.roomsFailed);
    expect(shown()).toEqual({ property: "p1", assignments: { TV1: "r1" }, rooms: 0 });
    const errors = recentErrors.list();
    expect(errors.length).toBe(Math.min(10, before + 1));
    expect(errors.at(-1)).toMatch(/^\d\d:\d\d:\d\d rooms: rooms backend down$/);
    // the list stays usable, and the next choice clears the line
    fireEvent.click(entry("City Hospital"));
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
    await waitFor(() => expect(shown().property).toBe("p2"));
  });
});
