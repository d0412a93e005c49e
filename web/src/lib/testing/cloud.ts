/// <reference types="node" />
// A stand-in for the maker's cloud service, for tests: HTTPS on 127.0.0.1
// with a self-signed certificate made at start, every endpoint the page uses,
// CORS answered for the app's origin, scripted failures per route and a log
// of every request.
import { createServer, type Server } from "node:https";
import type { IncomingMessage, ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { randomBytes, randomUUID } from "node:crypto";
import selfsigned from "selfsigned";

export interface LoggedRequest {
  method: string;
  path: string;
  query: Record<string, string>;
  headers: Record<string, string>;
  body: unknown;
}

export interface ScriptedFailure {
  status: number;
  body?: unknown;
}

export interface CloudOptions {
  refreshTokenPrefix?: string;
  /** Origins answered with CORS headers. */
  allowedOrigins?: string[];
  /** Path prefix in front of every route, such as "/api". */
  basePath?: string;
  accessLifetimeSecs?: number;
}

export interface Room {
  id: string;
  number: string;
  room_type?: string;
  installable: boolean;
  devices: unknown[];
}

export interface CloudData {
  users: { email: string; password: string }[];
  properties: { id: string; name: string; property_type: string }[];
  rooms: Record<string, Room[]>;
  release: Record<string, unknown>;
  apps: Record<string, unknown[]>;
  update: unknown;
  /** Files served without sign-in under /files/<name> (the release APK). */
  files: Record<string, Buffer>;
}

function defaultData(): CloudData {
  return {
    users: [{ email: "tech@korumex.test", password: "correct horse" }],
    properties: [
      { id: "prop-1", name: "Grand Hotel Bali", property_type: "hotel" },
      { id: "prop/2", name: "RS Sehat", property_type: "hospital" },
    ],
    rooms: {
      "prop-1": [
        { id: "r-101", number: "101", room_type: "deluxe", installable: true, devices: [] },
        { id: "r-102", number: "102", installable: true, devices: [{ id: "d-old" }] },
        { id: "r-103", number: "103", installable: false, devices: [] },
      ],
    },
    release: {
      version_name: "1.5.0",
      version_code: 10500,
      channel: "stable",
      size_bytes: 12_345_678,
      sha256: "a".repeat(64),
      url: "files/pallomo-10500.apk",
    },
    apps: {
      "prop-1": [
        {
          package: "com.hotel.menu",
          name: "Hotel menu",
          version_name: "2.0",
          version_code: 20,
          size_bytes: 1000,
          targeted: true,
        },
      ],
    },
    update: null,
    files: {},
  };
}

const ALLOWED_HEADERS = "Accept, Authorization, Content-Type, Idempotency-Key";

export class StandInCloud {
  readonly requests: LoggedRequest[] = [];
  readonly data: CloudData = defaultData();
  /** The self-signed certificate (PEM) to trust. */
  readonly ca: string;
  private readonly key: string;
  private server: Server | null = null;
  private readonly failures = new Map<string, ScriptedFailure[]>();
  private readonly accessTokens = new Map<string, { email: string; expiresAt: number }>();
  private readonly refreshTokens = new Map<string, string>();
  private readonly idempotent = new Map<string, { status: number; body: unknown }>();
  private readonly prefix: string;
  private readonly origins: string[];
  private readonly basePath: string;
  private readonly accessLifetime: number;
  url = "";

  constructor(opts: CloudOptions = {}) {
    this.prefix = opts.refreshTokenPrefix ?? "krt";
    this.origins = opts.allowedOrigins ?? ["qelvo://app"];
    this.basePath = (opts.basePath ?? "").replace(/\/+$/, "");
    this.accessLifetime = opts.accessLifetimeSecs ?? 900;
    const pems = selfsigned.generate([{ name: "commonName", value: "127.0.0.1" }], {
      days: 2,
      keySize: 2048,
      algorithm: "sha256",
      extensions: [
        {
          name: "subjectAltName",
          altNames: [
            { type: 7, ip: "127.0.0.1" },
            { type: 2, value: "localhost" },
          ],
        },
      ],
    });
    this.ca = pems.cert;
    this.key = pems.private;
  }

  async start(): Promise<string> {
    const server = createServer({ key: this.key, cert: this.ca }, (req, res) => {
      this.handle(req, res).catch((e) => {
        if (!res.headersSent) this.send(res, req, 500, { code: "internal", message: String(e) });
      });
    });
    await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
    this.server = server;
    this.url = `https://127.0.0.1:${(server.address() as AddressInfo).port}${this.basePath}`;
    return this.url;
  }

  async stop(): Promise<void> {
    const server = this.server;
    this.server = null;
    if (!server) return;
    server.closeAllConnections();
    await new Promise<void>((resolve) => server.close(() => resolve()));
  }

  /** The next `times` requests to the route ("POST /installer/v1/devices/provision", ids as ":id") fail so. */
  failNext(route: string, failure: ScriptedFailure, times = 1): void {
    const list = this.failures.get(route) ?? [];
    for (let i = 0; i < times; i++) list.push(failure);
    this.failures.set(route, list);
  }

  /** Makes every access token handed out so far expired. */
  expireAccessTokens(): void {
    for (const t of this.accessTokens.values()) t.expiresAt = 0;
  }

  revokeRefreshTokens(): void {
    this.refreshTokens.clear();
  }

  requestsTo(method: string, path: string): LoggedRequest[] {
    return this.requests.filter((r) => r.method === method && r.path === path);
  }

  private newTokens(email: string) {
    const access = `at-${randomUUID()}`;
    const refresh = this.prefix + randomBytes(32).toString("base64url").slice(0, 43);
    this.accessTokens.set(access, { email, expiresAt: Date.now() + this.accessLifetime * 1000 });
    this.refreshTokens.set(refresh, email);
    return {
      access_token: access,
      expires_in: this.accessLifetime,
      refresh_token: refresh,
      refresh_expires_in: 30 * 86400,
    };
  }

  private corsHeaders(req: IncomingMessage): Record<string, string> {
    const origin = req.headers.origin;
    if (typeof origin === "string" && this.origins.includes(origin)) {
      return { "Access-Control-Allow-Origin": origin, Vary: "Origin" };
    }
    return {};
  }

  private send(res: ServerResponse, req: IncomingMessage, status: number, body?: unknown): void {
    const headers: Record<string, string> = { ...this.corsHeaders(req) };
    if (body === undefined || status === 204) {
      res.writeHead(status, headers).end();
      return;
    }
    headers["Content-Type"] = "application/json";
    res.writeHead(status, headers).end(JSON.stringify(body));
  }

  private async readBody(req: IncomingMessage): Promise<unknown> {
    const chunks: Buffer[] = [];
    for await (const c of req) chunks.push(c as Buffer);
    const text = Buffer.concat(chunks).toString("utf8");
    if (text === "") return undefined;
    try {
      return JSON.parse(text);
    } catch {
      return text;
    }
  }

  private async handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const url = new URL(req.url ?? "/", "https://127.0.0.1");
    let path = url.pathname;
    const method = req.method ?? "GET";

    if (method === "OPTIONS") {
      const cors = this.corsHeaders(req);
      if (cors["Access-Control-Allow-Origin"]) {
        cors["Access-Control-Allow-Methods"] = "GET, POST, OPTIONS";
        cors["Access-Control-Allow-Headers"] = ALLOWED_HEADERS;
        cors["Access-Control-Max-Age"] = "600";
      }
      res.writeHead(204, cors).end();
      return;
    }

    const body = await this.readBody(req);
    const headers: Record<string, string> = {};
    for (const [k, v] of Object.entries(req.headers)) if (typeof v === "string") headers[k] = v;
    if (this.basePath && !path.startsWith(`${this.basePath}/`)) {
      this.send(res, req, 404, { code: "not_found", message: "no such route" });
      return;
    }
    path = path.slice(this.basePath.length);
    this.requests.push({ method, path, query: Object.fromEntries(url.searchParams), headers, body });

    const segments = path
      .split("/")
      .slice(1)
      .map((s) => decodeURIComponent(s));
    const routeKey = `${method} /${path
      .split("/")
      .slice(1)
      .map((s, i, all) => (isIdSegment(all, i) ? ":id" : s))
      .join("/")}`;

    const scripted = this.failures.get(routeKey)?.shift();
    if (scripted) {
      this.send(
        res,
        req,
        scripted.status,
        scripted.body ?? { code: `scripted_${scripted.status}`, message: "scripted failure" },
      );
      return;
    }

    const b = (body ?? {}) as Record<string, unknown>;
    switch (routeKey) {
      case "POST /staff/v1/auth/login": {
        const user = this.data.users.find((u) => u.email === b.email && u.password === b.password);
        if (!user)
          return this.send(res, req, 401, {
            error: { code: "invalid_credentials", message: "wrong email or password" },
          });
        return this.send(res, req, 200, this.newTokens(user.email));
      }
      case "POST /staff/v1/auth/refresh": {
        const email = typeof b.refresh_token === "string" ? this.refreshTokens.get(b.refresh_token) : undefined;
        if (!email)
          return this.send(res, req, 401, { code: "invalid_refresh_token", message: "refresh token refused" });
        this.refreshTokens.delete(b.refresh_token as string);
        return this.send(res, req, 200, this.newTokens(email));
      }
      case "POST /staff/v1/auth/logout":
        if (typeof b.refresh_token === "string") this.refreshTokens.delete(b.refresh_token);
        return this.send(res, req, 204);
    }

    if (method === "GET" && segments[0] === "files" && segments.length === 2) {
      const file = Object.prototype.hasOwnProperty.call(this.data.files, segments[1])
        ? this.data.files[segments[1]]
        : undefined;
      if (!file) return this.send(res, req, 404, { code: "not_found", message: "no such file" });
      res
        .writeHead(200, {
          "Content-Type": "application/vnd.android.package-archive",
          "Content-Length": String(file.length),
        })
        .end(file);
      return;
    }

    const auth = /^Bearer (.+)$/.exec(headers.authorization ?? "");
    const session = auth ? this.accessTokens.get(auth[1]) : undefined;
    if (!session || session.expiresAt <= Date.now()) {
      return this.send(res, req, 401, { code: "token_expired", message: "access token refused" });
    }

    switch (routeKey) {
      case "GET /installer/v1/me":
        return this.send(res, req, 200, { email: session.email, properties: this.data.properties });
      case "GET /installer/v1/properties/:id/rooms":
        return this.send(res, req, 200, { rooms: this.data.rooms[segments[3]] ?? [] });
      case "GET /installer/v1/releases/current":
        return this.send(res, req, 200, { ...this.data.release, channel: url.searchParams.get("channel") });
      case "POST /installer/v1/devices/provision":
        return this.idempotently(req, res, headers, () => {
          const room = Object.values(this.data.rooms)
            .flat()
            .find((r) => r.id === b.room_id);
          if (!room || !room.installable)
            return { status: 409, body: { code: "room_not_contracted", message: "room not covered" } };
          const code = Array.from(randomBytes(6), (x) => "ABCDEFGHJKLMNPQRSTUVWXYZ23456789"[x % 32]).join("");
          return {
            status: 201,
            body: {
              device: { id: `dev-${randomUUID()}` },
              provision_id: `prov-${randomUUID()}`,
              activation: { code, install_id: `inst-${randomUUID()}` },
            },
          };
        });
      case "POST /installer/v1/devices/:id/provision-report":
        return this.send(res, req, 204);
      case "POST /installer/v1/properties/:id/surveys":
        return this.idempotently(req, res, headers, () => ({ status: 201, body: { id: `survey-${randomUUID()}` } }));
      case "GET /installer/v1/properties/:id/apps":
        return this.send(res, req, 200, { apps: this.data.apps[segments[3]] ?? [] });
      case "POST /installer/v1/devices/apps":
        return this.idempotently(req, res, headers, () => {
          const offered = (this.data.apps[String(b.property_id)] ?? []) as { package: string }[];
          const packages = Array.isArray(b.packages) ? (b.packages as string[]) : [];
          if (packages.some((p) => !offered.some((o) => o.package === p))) {
            return { status: 422, body: { code: "APP_NOT_AVAILABLE", message: "app not available" } };
          }
          const ids = Array.isArray(b.device_ids) ? (b.device_ids as string[]) : [];
          return {
            status: 200,
            body: { devices: ids.map((device_id) => ({ device_id, queued: packages.map((p) => ({ package: p })) })) },
          };
        });
      case "GET /installer/v1/app-update":
        return this.send(res, req, 200, { update: this.data.update });
    }
    this.send(res, req, 404, { code: "not_found", message: "no such route" });
  }

  private idempotently(
    req: IncomingMessage,
    res: ServerResponse,
    headers: Record<string, string>,
    make: () => { status: number; body: unknown },
  ): void {
    const key = headers["idempotency-key"];
    if (!key) return this.send(res, req, 400, { code: "idempotency_key_required", message: "Idempotency-Key missing" });
    const answer = this.idempotent.get(key) ?? make();
    if (answer.status < 300) this.idempotent.set(key, answer);
    this.send(res, req, answer.status, answer.body);
  }
}

/** Which path segments are identifiers: the one after "properties" or "devices" (but not "devices/provision" or "devices/apps"). */
function isIdSegment(all: string[], i: number): boolean {
  const before = all[i - 1];
  if (before === "properties") return true;
  if (before === "devices") return all[i] !== "provision" && all[i] !== "apps";
  return false;
}
