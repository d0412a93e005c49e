import { afterEach, describe, expect, it, vi } from "vitest";
import { UUID_V4 } from "../uuid";
import {
  absoluteUrl,
  ApiClient,
  ApiError,
  encodeSegment,
  IdempotencyKeeper,
  TransportError,
  type FreshResult,
  type TokenSource,
} from "./client";
import { fakeFetch, jsonResponse, type Scripted } from "./fake-fetch";

class Tokens implements TokenSource {
  current: string | null = "tok-1";
  fresh: FreshResult = "ok";
  refreshResult: FreshResult = "ok";
  refreshedWith: (string | null)[] = [];
  token() {
    return this.current;
  }
  async ensureFresh() {
    return this.fresh;
  }
  async refresh(refused: string | null) {
    this.refreshedWith.push(refused);
    if (this.refreshResult === "ok") this.current = "tok-2";
    return this.refreshResult;
  }
}

function client(base: string, ...script: Scripted[]) {
  const fetch = fakeFetch(...script);
  const tokens = new Tokens();
  return { api: new ApiClient(base, tokens, { fetch }), fetch, tokens };
}

async function failure(p: Promise<unknown>): Promise<unknown> {
  try {
    await p;
  } catch (e) {
    return e;
  }
  throw new Error("expected a failure");
}

afterEach(() => {
  vi.useRealTimers();
});

describe("requests", () => {
  it.each([
    ["https://cloud.test/api/", "https://cloud.test/api/installer/v1/me"],
    ["https://cloud.test/api//", "https://cloud.test/api/installer/v1/me"],
    ["https://cloud.test", "https://cloud.test/installer/v1/me"],
  ])("base %s puts me at %s", async (base, url) => {
    const { api, fetch } = client(base, jsonResponse({ properties: [] }));
    await api.me();
    expect(fetch.requests[0].url).toBe(url);
    expect(fetch.requests[0].headers).toEqual({ Accept: "application/json", Authorization: "Bearer tok-1" });
    expect(fetch.requests[0].body).toBeUndefined();
  });

  it("sends bodies with keys in order, content type and idempotency key", async () => {
    const { api, fetch } = client("https://c.test", jsonResponse({ device: { id: "d" } }));
    const extra = { surprise: 1 };
    await api.provision(
      {
        install_id: "i-1",
        room_id: "r 1",
        property_id: "p1",
        device: { app_version: "1.5.0", android_version: "11", model: "M", serial: "S", ...extra } as never,
      },
      "key-1",
    );
    const req = fetch.requests[0];
    expect(req.method).toBe("POST");
    expect(req.body).toBe(
      '{"property_id":"p1","room_id":"r 1","install_id":"i-1","device":{"serial":"S","model":"M","android_version":"11","app_version":"1.5.0"},"client":"qelvo-desktop 0.0.0"}',
    );
    expect(req.headers["Content-Type"]).toBe("application/json");
    expect(req.headers["Idempotency-Key"]).toBe("key-1");
  });

  it("gives each creating call a fresh random UUID v4 unless a key is given", async () => {
    const { api, fetch } = client(
      "https://c.test",
      new Response(null, { status: 204 }),
      new Response(null, { status: 204 }),
    );
    await api.report("dev/1", { provision_id: "p", steps: [{ step: "download", result: "ok" }], app_version: "1" });
    await api.createSurvey("prop", { summary: { ready: 1 }, devices: [] });
    const [a, b] = fetch.requests.map((r) => r.headers["Idempotency-Key"]);
    expect(a).toMatch(UUID_V4);
    expect(b).toMatch(UUID_V4);
    expect(a).not.toBe(b);
    expect(fetch.requests[0].url).toBe("https://c.test/installer/v1/devices/dev%2F1/provision-report");
  });

  it("keeps the queue key while the body stays the same", () => {
    let n = 0;
    const keeper = new IdempotencyKeeper(() => `k${++n}`);
    const body = { property_id: "p", device_ids: ["a"], packages: ["x"], install_now: false };
    expect(keeper.keyFor(body)).toBe("k1");
    expect(keeper.keyFor({ ...body })).toBe("k1");
    expect(keeper.keyFor({ ...body, install_now: true })).toBe("k2");
    expect(keeper.keyFor(body)).toBe("k3");
  });

  it("form-encodes queries in the documented order", async () => {
    const { api, fetch } = client(
      "https://c.test",
      jsonResponse({ url: "x.apk", sha256: "a" }),
      jsonResponse({ update: null }),
    );
    await api.currentRelease("prop 1&2");
    await api.appUpdate(10500.9);
    expect(fetch.requests[0].url).toBe(
      "https://c.test/installer/v1/releases/current?channel=stable&property_id=prop+1%262",
    );
    expect(fetch.requests[1].url).toBe("https://c.test/installer/v1/app-update?platform=android&version_code=10500");
  });

  it.each([
    ["plain", "plain"],
    ["a b/c?d#e", "a%20b%2Fc%3Fd%23e"],
    ["!*'()-._~", "!*'()-._~"],
    ["kamar-ç", "kamar-%C3%A7"],
    ["bad\uD800", "bad%EF%BF%BD"],
  ])("encodes the id %s as %s", (id, encoded) => {
    expect(encodeSegment(id)).toBe(encoded);
  });

  it.each(["", "   ", "http://cloud.test", "cloud.test", "/api", "ftp://cloud.test", "https://"])(
    "refuses the base address %j without sending anything",
    async (base) => {
      const { api, fetch } = client(base, jsonResponse({}));
      const e = await failure(api.login("a@b.c", "pw"));
      expect(e).toBeInstanceOf(TransportError);
      expect((e as TransportError).kind).toBe("invalid_server");
      expect(fetch.requests).toHaveLength(0);
    },
  );
});

describe("answers", () => {
  it.each([
    ["own code and message", jsonResponse({ code: "X0", message: "M0" }, 409, "Conflict"), 409, "X0", "M0"],
    ["error object", jsonResponse({ error: { code: "X1", message: "M1" } }, 422, "Unprocessable"), 422, "X1", "M1"],
    ["null fields fall through", jsonResponse({ code: null, error: { code: "X2" } }, 400, "Bad"), 400, "X2", "Bad"],
    ["plain text", new Response("oops", { status: 502, statusText: "Bad Gateway" }), 502, "http_502", "Bad Gateway"],
    ["empty body", new Response(null, { status: 500 }), 500, "http_500", ""],
  ])("failure with %s", async (_name, res, status, code, message) => {
    const { api } = client("https://c.test", res as Response);
    const e = await failure(api.apps("p"));
    expect(e).toBeInstanceOf(ApiError);
    expect(e).toMatchObject({ status, code, message });
  });

  it("yields no value for 204 on any call", async () => {
    const none = () => new Response(null, { status: 204 });
    const { api } = client("https://c.test", none(), none(), none(), none());
    await expect(api.me()).resolves.toBeUndefined();
    await expect(
      api.queueApps({ property_id: "p", device_ids: [], packages: [], install_now: true }, "k"),
    ).resolves.toBeUndefined();
    await expect(api.login("a", "b")).resolves.toBeUndefined();
    await expect(api.logout("https://c.test", "rt")).resolves.toBeUndefined();
  });

  it("fails a success whose body is not JSON as a transport failure", async () => {
    const { api } = client("https://c.test", new Response("<html>", { status: 200 }));
    const e = await failure(api.me());
    expect(e).toBeInstanceOf(TransportError);
    expect((e as TransportError).kind).toBe("bad_body");
  });

  it("fails an unreachable service as a transport failure", async () => {
    const { api } = client("https://c.test", new TypeError("fetch failed"));
    const e = await failure(api.me());
    expect((e as TransportError).kind).toBe("unreachable");
  });

  it.each([
    ["files/app.apk", "https://c.test/api/files/app.apk"],
    ["/files/app.apk", "https://c.test/api/files/app.apk"],
    ["HTTPS://cdn.test/app.apk", "HTTPS://cdn.test/app.apk"],
    ["http://cdn.test/app.apk", "http://cdn.test/app.apk"],
  ])("makes the release url %s absolute as %s", async (url, expected) => {
    expect(absoluteUrl("https://c.test/api/", url)).toBe(expected);
    const { api } = client("https://c.test/api", jsonResponse({ version_code: 1, url, sha256: "x" }));
    expect((await api.currentRelease("p")).url).toBe(expected);
  });
});

describe("sign-in", () => {
  it("sends a refused-with-400 login again without client; the second answer decides", async () => {
    const { api, fetch } = client(
      "https://c.test",
      jsonResponse({ code: "bad_field" }, 400),
      jsonResponse({ access_token: "a", expires_in: 60 }),
    );
    await expect(api.login("t@h.id", "pw")).resolves.toEqual({ access_token: "a", expires_in: 60 });
    expect(fetch.requests.map((r) => r.body)).toEqual([
      '{"email":"t@h.id","password":"pw","client":"installer"}',
      '{"email":"t@h.id","password":"pw"}',
    ]);
    expect(fetch.requests.every((r) => r.headers.Authorization === undefined)).toBe(true);
  });

  it.each([401, 403, 500])("does not repeat a login answered %i", async (status) => {
    const { api, fetch } = client("https://c.test", jsonResponse({}, status));
    const e = await failure(api.login("a", "b"));
    expect(e).toMatchObject({ status });
    expect(fetch.requests).toHaveLength(1);
  });

  it("a second 400 to login is the outcome", async () => {
    const { api, fetch } = client("https://c.test", jsonResponse({}, 400), jsonResponse({ code: "wrong" }, 400));
    expect(await failure(api.login("a", "b"))).toMatchObject({ status: 400, code: "wrong" });
    expect(fetch.requests).toHaveLength(2);
  });
});

describe("authenticated calls", () => {
  it("fails at once with SESSION_EXPIRED when the session has expired", async () => {
    const { api, fetch, tokens } = client("https://c.test", jsonResponse({}));
    tokens.fresh = "expired";
    expect(await failure(api.me())).toMatchObject({ status: 401, code: "SESSION_EXPIRED", message: "Session expired" });
    expect(fetch.requests).toHaveLength(0);
  });

  it("goes on without a token when offline and none is held", async () => {
    const { api, fetch, tokens } = client("https://c.test", jsonResponse({ properties: [] }));
    tokens.fresh = "offline";
    tokens.current = null;
    await api.me();
    expect(fetch.requests[0].headers.Authorization).toBeUndefined();
  });

  it.each<[string, FreshResult, Scripted[], number, object | null]>([
    ["refresh ok, retry succeeds", "ok", [jsonResponse({}, 401), jsonResponse({ devices: [] })], 2, null],
    [
      "refresh ok, second 401 fails",
      "ok",
      [jsonResponse({}, 401), jsonResponse({ code: "nope" }, 401)],
      2,
      { status: 401, code: "nope" },
    ],
    ["refresh expired", "expired", [jsonResponse({ code: "x" }, 401)], 1, { status: 401, code: "SESSION_EXPIRED" }],
    ["refresh offline keeps the 401", "offline", [jsonResponse({ code: "tok" }, 401)], 1, { status: 401, code: "tok" }],
  ])("after a 401: %s", async (_name, refreshResult, script, sends, error) => {
    const { api, fetch, tokens } = client("https://c.test", ...script);
    tokens.refreshResult = refreshResult;
    const call = api.queueApps(
      { property_id: "p", device_ids: ["d"], packages: ["x"], install_now: false },
      "same-key",
    );
    if (error) expect(await failure(call)).toMatchObject(error);
    else await expect(call).resolves.toEqual({ devices: [] });
    expect(fetch.requests).toHaveLength(sends);
    expect(tokens.refreshedWith).toEqual(["tok-1"]);
    expect(new Set(fetch.requests.map((r) => r.headers["Idempotency-Key"]))).toEqual(new Set(["same-key"]));
    expect(new Set(fetch.requests.map((r) => r.body)).size).toBe(1);
    if (sends === 2) expect(fetch.requests[1].headers.Authorization).toBe("Bearer tok-2");
  });

  it("never retries a 401 to login or to the token calls", async () => {
    const { api, fetch, tokens } = client("https://c.test", jsonResponse({}, 401), jsonResponse({}, 401));
    await failure(api.login("a", "b"));
    await failure(api.refresh("https://c.test", "rt"));
    expect(fetch.requests).toHaveLength(2);
    expect(tokens.refreshedWith).toEqual([]);
  });
});

describe("time-outs", () => {
  it("cuts logout off after 5 seconds", async () => {
    vi.useFakeTimers();
    const { api, fetch } = client("https://c.test", "hang");
    const outcome = failure(api.logout("https://c.test/", "rt"));
    await vi.advanceTimersByTimeAsync(4999);
    expect(fetch.requests[0].signal?.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    const e = await outcome;
    expect(e).toBeInstanceOf(TransportError);
    expect((e as TransportError).kind).toBe("timeout");
    expect(fetch.requests[0].url).toBe("https://c.test/staff/v1/auth/logout");
    expect(fetch.requests[0].body).toBe('{"refresh_token":"rt"}');
  });

  it("gives up any other call after 30 seconds as unreachable, and clears its timer", async () => {
    vi.useFakeTimers();
    const { api } = client("https://c.test", "hang", jsonResponse({ properties: [] }));
    const outcome = failure(api.me());
    await vi.advanceTimersByTimeAsync(29_999);
    await vi.advanceTimersByTimeAsync(1);
    expect(await outcome).toMatchObject({ kind: "timeout" });
    await api.me();
    expect(vi.getTimerCount()).toBe(0);
  });
});
