import { describe, expect, it } from "vitest";
import { ApiClient, ApiError, TransportError, type TokenTransport } from "../api/client";
import { fakeFetch, jsonResponse } from "../api/fake-fetch";
import type { TokenResponse } from "../api/types";
import type { ShellBridge } from "../bridge";
import { parseSessionBlob, SessionManager, type SessionBlob, type SessionEvent } from "./manager";
import { browserSessionStore, bridgeSessionStore, type SecureStatus, type SessionStoreAdapter } from "./store";
import { deferred } from "../testing/deferred";

const P = "krt";
const RT = (c: string) => P + c.repeat(43);
const NOW = 1_700_000_000_000;

class MemStore implements SessionStoreAdapter {
  text: string | null = null;
  writes: string[] = [];
  clears = 0;
  getFails: unknown = null;
  setFailures: unknown[] = [];
  async get() {
    if (this.getFails) throw this.getFails;
    return this.text;
  }
  async set(text: string) {
    const f = this.setFailures.shift();
    if (f) throw f;
    this.writes.push(text);
    this.text = text;
  }
  async clear() {
    this.clears++;
    this.text = null;
  }
  async status(): Promise<SecureStatus> {
    return { persistent: true, backend: "test", reason: null };
  }
}

class Transport implements TokenTransport {
  refreshCalls: [string, string][] = [];
  logoutCalls: [string, string][] = [];
  pending = deferred<TokenResponse>();
  async refresh(server: string, token: string) {
    this.refreshCalls.push([server, token]);
    return this.pending.promise;
  }
  async logout(server: string, token: string) {
    this.logoutCalls.push([server, token]);
  }
}

function blob(over: Partial<SessionBlob> = {}): SessionBlob {
  return {
    v: 1,
    server: "https://c.test",
    access_token: "acc",
    access_expires_at: NOW + 3_600_000,
    refresh_token: RT("a"),
    refresh_expires_at: NOW + 86_400_000,
    ...over,
  };
}

function setup(stored?: unknown) {
  const store = new MemStore();
  if (stored !== undefined) store.text = typeof stored === "string" ? stored : JSON.stringify(stored);
  const transport = new Transport();
  const manager = new SessionManager(store, transport, { now: () => NOW, refreshTokenPrefix: P });
  const events: SessionEvent[] = [];
  manager.subscribe((e) => events.push(e));
  return { store, transport, manager, events };
}

describe("stored record validity", () => {
  it.each<[string, unknown, boolean]>([
    ["a whole record", blob(), true],
    ["access token only", blob({ refresh_token: null, refresh_expires_at: 0 }), true],
    ["refresh token only", blob({ access_token: null, access_expires_at: 0 }), true],
    ["both tokens null", blob({ access_token: null, refresh_token: null }), false],
    ["v other than 1", { ...blob(), v: 2 }, false],
    ["empty server", blob({ server: "" }), false],
    ["refresh token outside the form", blob({ refresh_token: "xyz" + "a".repeat(43) }), false],
    ["refresh token one short", blob({ refresh_token: P + "a".repeat(42) }), false],
    ["refresh token with a bad character", blob({ refresh_token: P + "a".repeat(42) + "." }), false],
    ["empty access token", blob({ access_token: "" }), false],
    ["expiry as text", { ...blob(), access_expires_at: "1" }, false],
    ["missing expiry", { ...blob(), refresh_expires_at: undefined }, false],
    ["an array", [blob()], false],
    ["null", null, false],
  ])("%s: valid = %s", (_name, value, valid) => {
    expect(parseSessionBlob(JSON.stringify(value), P) !== null).toBe(valid);
  });

  it("is not JSON", () => {
    expect(parseSessionBlob("{", P)).toBeNull();
  });

  it("takes over only the six keys, in order", () => {
    const parsed = parseSessionBlob(JSON.stringify({ extra: 1, ...blob() }), P);
    expect(Object.keys(parsed!)).toEqual([
      "v",
      "server",
      "access_token",
      "access_expires_at",
      "refresh_token",
      "refresh_expires_at",
    ]);
  });
});

describe("restore", () => {
  it("answers ok without a call for a usable access token", async () => {
    const { manager, transport } = setup(blob());
    expect(await manager.restore()).toBe("ok");
    expect(manager.accessToken()).toBe("acc");
    expect(transport.refreshCalls).toHaveLength(0);
  });

  it("refreshes first a record whose access token expires in 30 seconds", async () => {
    const { manager, transport, store } = setup(blob({ access_expires_at: NOW + 30_000 }));
    const result = manager.restore();
    await Promise.resolve();
    await Promise.resolve();
    transport.pending.resolve({ access_token: "new", expires_in: 3600 });
    expect(await result).toBe("ok");
    expect(transport.refreshCalls).toEqual([["https://c.test", RT("a")]]);
    const stored = JSON.parse(store.text!);
    expect(stored).toEqual({
      v: 1,
      server: "https://c.test",
      access_token: "new",
      access_expires_at: NOW + 3_600_000,
      refresh_token: RT("a"),
      refresh_expires_at: NOW + 86_400_000,
    });
  });

  it.each<[string, unknown]>([
    ["both tokens null", blob({ access_token: null, refresh_token: null })],
    ["v 2", { ...blob(), v: 2 }],
    ["empty server", blob({ server: "" })],
    ["refresh token outside the form", blob({ refresh_token: "bad" })],
    ["not JSON", "not json"],
  ])("clears an invalid record (%s) and answers none", async (_n, stored) => {
    const { manager, store } = setup(stored);
    expect(await manager.restore()).toBe("none");
    expect(store.clears).toBe(1);
  });

  it("answers none for an empty store without clearing", async () => {
    const { manager, store } = setup();
    expect(await manager.restore()).toBe("none");
    expect(store.clears).toBe(0);
  });

  it("clears the store when it cannot be read", async () => {
    const { manager, store } = setup(blob());
    store.getFails = "read_failed";
    expect(await manager.restore()).toBe("read_failed");
    expect(store.clears).toBe(1);
  });

  it("answers none when there is no store at all, as text or as an error value", async () => {
    for (const failure of ["unavailable", new Error("unavailable")]) {
      const { manager, store } = setup();
      store.getFails = failure;
      expect(await manager.restore()).toBe("none");
      expect(store.clears).toBe(0);
    }
  });

  it("answers expired without an event when the refresh token is no longer usable", async () => {
    const { manager, store, events, transport } = setup(blob({ access_expires_at: NOW, refresh_expires_at: NOW }));
    expect(await manager.restore()).toBe("expired");
    expect(manager.current()).toBeNull();
    expect(store.clears).toBe(1);
    expect(events).toEqual([]);
    expect(transport.refreshCalls).toHaveLength(0);
  });

  it("is shared by concurrent callers", async () => {
    const { manager, store } = setup(blob());
    let reads = 0;
    const get = store.get.bind(store);
    store.get = () => (reads++, get());
    expect(await Promise.all([manager.restore(), manager.restore()])).toEqual(["ok", "ok"]);
    expect(reads).toBe(1);
  });

  it("in browser mode stores nothing and answers none", async () => {
    const store = browserSessionStore();
    const manager = new SessionManager(store, new Transport(), { now: () => NOW, refreshTokenPrefix: P });
    await manager.signIn({ access_token: "a", expires_in: 60 }, "https://c.test");
    expect(await store.get()).toBeNull();
    const fresh = new SessionManager(store, new Transport(), { now: () => NOW, refreshTokenPrefix: P });
    expect(await fresh.restore()).toBe("none");
    expect(await store.status()).toEqual({ persistent: false, backend: "memory", reason: "browser" });
  });
});

describe("sign-in", () => {
  it.each<[string, TokenResponse, Partial<SessionBlob>]>([
    [
      "a full answer",
      { access_token: "a", expires_in: 900, refresh_token: RT("b"), refresh_expires_in: 1000 },
      { access_expires_at: NOW + 900_000, refresh_token: RT("b"), refresh_expires_at: NOW + 1_000_000 },
    ],
    [
      "no refresh lifetime",
      { access_token: "a", expires_in: 900, refresh_token: RT("b") },
      { refresh_expires_at: NOW + 43_200_000 },
    ],
    [
      "a non-positive refresh lifetime",
      { access_token: "a", expires_in: 900, refresh_token: RT("b"), refresh_expires_in: 0 },
      { refresh_expires_at: NOW + 43_200_000 },
    ],
    [
      "a refresh token outside the form",
      { access_token: "a", expires_in: 900, refresh_token: "rt-short" },
      { refresh_token: null, refresh_expires_at: 0 },
    ],
    ["a negative expires_in", { access_token: "a", expires_in: -5 }, { access_expires_at: NOW }],
  ])("from %s", async (_n, answer, expected) => {
    const { manager, store } = setup();
    await manager.signIn(answer, "https://c.test/api");
    expect(manager.current()).toMatchObject({ v: 1, server: "https://c.test/api", access_token: "a", ...expected });
    expect(JSON.parse(store.text!)).toEqual(manager.current());
  });

  it.each<[string, unknown[], boolean, string | null]>([
    ["too_large as text", ["too_large"], false, null],
    ["too_large as an error value", [new Error("too_large")], false, null],
    ["too_large twice", ["too_large", "write_failed"], true, null],
    ["write_failed", ["write_failed"], true, null],
  ])("store answer %s", async (_n, failures, warned) => {
    const { manager, store, events } = setup();
    store.setFailures = [...failures];
    await manager.signIn({ access_token: "a", expires_in: 900, refresh_token: RT("c") }, "https://c.test");
    expect(manager.accessToken()).toBe("a");
    expect(events).toEqual(warned ? [{ type: "store_failed" }] : []);
    if (!warned) {
      expect(store.text).toBe(
        JSON.stringify({
          v: 1,
          server: "https://c.test",
          access_token: null,
          access_expires_at: 0,
          refresh_token: RT("c"),
          refresh_expires_at: NOW + 43_200_000,
        }),
      );
    }
  });

  it("does not retry too_large without a refresh token", async () => {
    const { manager, store, events } = setup();
    store.setFailures = ["too_large"];
    await manager.signIn({ access_token: "a", expires_in: 900 }, "https://c.test");
    expect(store.writes).toHaveLength(0);
    expect(events).toEqual([{ type: "store_failed" }]);
  });
});

describe("refresh", () => {
  it("ten authenticated calls under an expired token make one refresh and all go on with it", async () => {
    const { manager, transport } = setup();
    await manager.signIn({ access_token: "old", expires_in: 30, refresh_token: RT("f") }, "https://c.test");
    const fetch = fakeFetch(...Array.from({ length: 10 }, () => jsonResponse({ properties: [] })));
    const api = new ApiClient("https://c.test", manager, { fetch });
    const calls = Array.from({ length: 10 }, () => api.me());
    transport.pending.resolve({ access_token: "fresh", expires_in: 3600 });
    await Promise.all(calls);
    expect(transport.refreshCalls).toHaveLength(1);
    expect(fetch.requests.map((r) => r.headers.Authorization)).toEqual(Array(10).fill("Bearer fresh"));
  });

  it("a 401 after another call refreshed repeats at once with the newer token", async () => {
    const { manager, transport } = setup(blob());
    await manager.restore();
    // the session is replaced while the first sending is under way
    const fetch = fakeFetch(
      async () => {
        await manager.signIn({ access_token: "other", expires_in: 3600, refresh_token: RT("z") }, "https://c.test");
        return jsonResponse({}, 401);
      },
      jsonResponse({ rooms: [] }),
    );
    const api = new ApiClient("https://c.test", manager, { fetch });
    await api.rooms("r");
    expect(transport.refreshCalls).toHaveLength(0);
    expect(fetch.requests.map((r) => r.headers.Authorization)).toEqual(["Bearer acc", "Bearer other"]);
  });

  it("keeps the old refresh token when the answer carries none", async () => {
    const { manager, transport } = setup(blob({ access_expires_at: NOW }));
    const result = manager.restore();
    await new Promise((r) => setTimeout(r, 0));
    transport.pending.resolve({ access_token: "n", expires_in: 10 });
    expect(await result).toBe("ok");
    expect(manager.current()).toMatchObject({
      access_token: "n",
      refresh_token: RT("a"),
      refresh_expires_at: NOW + 86_400_000,
    });
  });

  it.each<[string, unknown, string, boolean]>([
    ["status 500", new ApiError(500, "http_500", ""), "offline", false],
    ["no answer", new TransportError("unreachable", "down"), "offline", false],
    ["status 400", new ApiError(400, "bad", ""), "expired", true],
    ["status 401", new ApiError(401, "bad", ""), "expired", true],
    ["status 403", new ApiError(403, "bad", ""), "expired", true],
  ])("a refresh failing with %s answers %s", async (_n, error, result, ended) => {
    const { manager, transport, events, store } = setup(blob({ access_expires_at: NOW }));
    transport.pending.reject(error);
    expect(await manager.restore()).toBe(result);
    if (ended) {
      expect(manager.current()).toBeNull();
      expect(events).toEqual([{ type: "expired" }]);
      expect(store.text).toBeNull();
    } else {
      expect(manager.current()).toEqual(blob({ access_expires_at: NOW }));
      expect(events).toEqual([]);
    }
  });

  it("a sign-out while a refresh runs leaves the manager signed out and its callers get expired", async () => {
    const { manager, transport, store } = setup(blob({ access_expires_at: NOW }));
    await manager.signIn({ access_token: "a", expires_in: 0, refresh_token: RT("d") }, "https://c.test");
    const writes = store.writes.length;
    const callers = [manager.ensureFresh(), manager.ensureFresh(), manager.refresh("a")];
    await new Promise((r) => setTimeout(r, 0));
    await manager.signOut();
    transport.pending.resolve({ access_token: "late", expires_in: 3600, refresh_token: RT("e") });
    expect(await Promise.all(callers)).toEqual(["expired", "expired", "expired"]);
    expect(transport.refreshCalls).toHaveLength(1);
    expect(manager.current()).toBeNull();
    expect(store.writes).toHaveLength(writes);
    expect(store.text).toBeNull();
    expect(transport.logoutCalls).toEqual([["https://c.test", RT("d")]]);
  });

  it("answers ok at once when the refused token is already replaced", async () => {
    const { manager, transport } = setup(blob());
    await manager.restore();
    expect(await manager.refresh("older")).toBe("ok");
    expect(transport.refreshCalls).toHaveLength(0);
  });

  it("expires without a call when there is no usable refresh token", async () => {
    const { manager, transport, events } = setup();
    await manager.signIn({ access_token: "a", expires_in: 0 }, "https://c.test");
    expect(await manager.ensureFresh()).toBe("expired");
    expect(transport.refreshCalls).toHaveLength(0);
    expect(events).toEqual([{ type: "expired" }]);
  });

  it("answers expired with no session", async () => {
    const { manager } = setup();
    expect(await manager.ensureFresh()).toBe("expired");
    expect(await manager.refresh()).toBe("expired");
  });
});

describe("sign-out", () => {
  it("clears everything and tells the service; a failed logout is ignored", async () => {
    const { manager, transport, store } = setup(blob());
    await manager.restore();
    transport.logout = async (s, t) => {
      transport.logoutCalls.push([s, t]);
      throw new TransportError("timeout", "slow");
    };
    await manager.signOut();
    expect(manager.current()).toBeNull();
    expect(store.clears).toBe(1);
    expect(transport.logoutCalls).toEqual([["https://c.test", RT("a")]]);
  });

  it("does not call the service without a refresh token", async () => {
    const { manager, transport } = setup();
    await manager.signIn({ access_token: "a", expires_in: 60 }, "https://c.test");
    await manager.signOut();
    expect(transport.logoutCalls).toEqual([]);
  });
});

describe("session store over the bridge", () => {
  it("calls the four commands with their arguments and passes failures on", async () => {
    const calls: [string, unknown][] = [];
    const bridge: ShellBridge = {
      async invoke(name, args) {
        calls.push([name, args]);
        if (name === "secure_get") return "{}";
        if (name === "secure_set") throw "too_large";
        if (name === "secure_status") return { persistent: true, backend: "secret-service", reason: null };
        return null;
      },
      async listen() {
        return async () => {};
      },
    };
    const store = bridgeSessionStore(bridge);
    expect(await store.get()).toBe("{}");
    await expect(store.set('{"a":1}')).rejects.toBe("too_large");
    await store.clear();
    expect((await store.status()).persistent).toBe(true);
    expect(calls).toEqual([
      ["secure_get", {}],
      ["secure_set", { value: '{"a":1}' }],
      ["secure_clear", {}],
      ["secure_status", {}],
    ]);
  });
});
