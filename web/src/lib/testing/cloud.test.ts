/// <reference types="node" />
import { request } from "node:https";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Agent, fetch as undiciFetch } from "undici";
import { ApiClient, ApiError, HttpTokenTransport, type FetchLike } from "../api/client";
import { SessionManager } from "../session/manager";
import { browserSessionStore } from "../session/store";
import { StandInCloud } from "./cloud";

const cloud = new StandInCloud({ basePath: "/api", refreshTokenPrefix: "krt" });
let fetch: FetchLike;
let agent: Agent;

beforeAll(async () => {
  await cloud.start();
  agent = new Agent({ connect: { ca: cloud.ca } });
  fetch = (url, init) => undiciFetch(url, { ...(init as object), dispatcher: agent }) as unknown as Promise<Response>;
});

afterAll(async () => {
  await agent.close();
  await cloud.stop();
});

function preflight(origin: string): Promise<{ status: number; headers: Record<string, unknown> }> {
  const u = new URL(`${cloud.url}/installer/v1/me`);
  return new Promise((resolve, reject) => {
    const req = request(
      {
        host: u.hostname,
        port: u.port,
        path: u.pathname,
        method: "OPTIONS",
        ca: cloud.ca,
        headers: {
          Origin: origin,
          "Access-Control-Request-Method": "GET",
          "Access-Control-Request-Headers": "authorization",
        },
      },
      (res) => {
        res.resume();
        resolve({ status: res.statusCode ?? 0, headers: res.headers });
      },
    );
    req.on("error", reject);
    req.end();
  });
}

describe("client against the stand-in cloud over HTTPS", () => {
  it("signs in, reads, registers, survives an expired token and signs out", async () => {
    const transport = new HttpTokenTransport({ fetch });
    const session = new SessionManager(browserSessionStore(), transport, { refreshTokenPrefix: "krt" });
    const api = new ApiClient(`${cloud.url}/`, session, { fetch });

    await expect(api.login("tech@korumex.test", "wrong")).rejects.toMatchObject({
      status: 401,
      code: "invalid_credentials",
    });
    const tokens = await api.login("tech@korumex.test", "correct horse");
    await session.signIn(tokens, cloud.url);
    expect(session.current()?.refresh_token).toMatch(/^krt[A-Za-z0-9_-]{43}$/);

    const me = await api.me();
    expect(me.properties.map((p) => p.id)).toEqual(["prop-1", "prop/2"]);
    expect((await api.rooms("prop-1")).rooms).toHaveLength(3);
    expect((await api.rooms("prop/2")).rooms).toEqual([]);
    expect(cloud.requestsTo("GET", "/installer/v1/properties/prop%2F2/rooms")).toHaveLength(1);

    const release = await api.currentRelease("prop-1");
    expect(release.url).toBe(`${cloud.url}/files/pallomo-10500.apk`);

    const key = "3f2b8c1e-9a4d-4e6f-8b7a-1c2d3e4f5a6b";
    const device = { serial: "SN1", model: "M", android_version: "11", app_version: "1.5.0" };
    const first = await api.provision({ property_id: "prop-1", room_id: "r-101", install_id: "i1", device }, key);
    const again = await api.provision({ property_id: "prop-1", room_id: "r-101", install_id: "i1", device }, key);
    expect(again).toEqual(first);
    expect(first.activation.code).toMatch(/^[A-HJ-NP-Z2-9]{6}$/);
    await expect(
      api.provision({ property_id: "prop-1", room_id: "r-103", install_id: "i2", device }),
    ).rejects.toMatchObject({
      status: 409,
      code: "room_not_contracted",
    });
    await expect(
      api.report(first.device.id, {
        provision_id: first.provision_id,
        steps: [{ step: "download", result: "ok" }],
        app_version: "1.5.0",
      }),
    ).resolves.toBeUndefined();

    cloud.failNext("POST /installer/v1/devices/apps", { status: 503 });
    const body = {
      property_id: "prop-1",
      device_ids: [first.device.id],
      packages: ["com.hotel.menu"],
      install_now: true,
    };
    await expect(api.queueApps(body, "k-apps")).rejects.toMatchObject({ status: 503 });
    expect((await api.queueApps(body, "k-apps")).devices[0].queued).toEqual([{ package: "com.hotel.menu" }]);
    await expect(api.queueApps({ ...body, packages: ["gone"] }, "k-2")).rejects.toMatchObject({
      code: "APP_NOT_AVAILABLE",
    });

    cloud.expireAccessTokens();
    const before = session.accessToken();
    await api.me();
    expect(session.accessToken()).not.toBe(before);
    expect(cloud.requestsTo("POST", "/staff/v1/auth/refresh")).toHaveLength(1);

    const refresh = session.current()!.refresh_token!;
    await session.signOut();
    expect(cloud.requestsTo("POST", "/staff/v1/auth/logout").at(-1)?.body).toEqual({ refresh_token: refresh });
    await expect(api.me()).rejects.toBeInstanceOf(ApiError);
  });

  it("answers CORS preflights for the app's origin only", async () => {
    const ok = await preflight("qelvo://app");
    expect(ok.status).toBe(204);
    expect(ok.headers["access-control-allow-origin"]).toBe("qelvo://app");
    expect(String(ok.headers["access-control-allow-headers"])).toContain("Idempotency-Key");
    const other = await preflight("https://evil.test");
    expect(other.headers["access-control-allow-origin"]).toBeUndefined();
  });
});

describe("stand-in files", () => {
  it("serves a stored file without sign-in and answers 404 for others", async () => {
    cloud.data.files["pallomo-10500.apk"] = Buffer.from('{"package":"dev.korumex.iptv"}');
    const hit = await fetch(`${cloud.url}/files/pallomo-10500.apk`, { method: "GET" });
    expect(hit.status).toBe(200);
    expect(await hit.text()).toBe('{"package":"dev.korumex.iptv"}');
    expect((await fetch(`${cloud.url}/files/other.apk`, { method: "GET" })).status).toBe(404);
  });
});
