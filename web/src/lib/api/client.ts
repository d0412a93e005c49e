// Client of the maker's cloud API: JSON over HTTPS, bearer tokens, one
// refresh-and-retry on 401.
import { CLOUD_CALL_TIMEOUT_MS, LOGOUT_TIMEOUT_MS, PROVISION_CLIENT_LABEL } from "../config";
import { uuidv4 } from "../uuid";
import type {
  AppOffer,
  AppUpdate,
  MeResponse,
  ProvisionBody,
  ProvisionResponse,
  QueueAppsBody,
  QueueAppsResponse,
  ReleaseRecord,
  ReportBody,
  RoomRecord,
  SurveyBody,
  TokenResponse,
} from "./types";

/** The service answered with a failure status, or the session could not be refreshed. */
export class ApiError extends Error {
  constructor(
    readonly status: number,
    readonly code: string,
    message: string,
  ) {
    super(message);
    this.name = "ApiError";
  }
}

export type TransportFailureKind = "invalid_server" | "unreachable" | "timeout" | "aborted" | "bad_body";

/** The service could not be reached or gave an unreadable answer. */
export class TransportError extends Error {
  constructor(
    readonly kind: TransportFailureKind,
    message: string,
  ) {
    super(message);
    this.name = "TransportError";
  }
}

export const SESSION_EXPIRED = "SESSION_EXPIRED";

export function sessionExpiredError(): ApiError {
  return new ApiError(401, SESSION_EXPIRED, "Session expired");
}

export type FreshResult = "ok" | "expired" | "offline";

export interface TokenSource {
  token(): string | null;
  ensureFresh(): Promise<FreshResult>;
  refresh(refused: string | null): Promise<FreshResult>;
}

export interface TokenTransport {
  refresh(server: string, refreshToken: string): Promise<TokenResponse>;
  logout(server: string, refreshToken: string): Promise<void>;
}

export type FetchLike = (url: string, init: RequestInit) => Promise<Response>;

export interface HttpOptions {
  fetch?: FetchLike;
  /** Time-out of every call but logout. */
  timeoutMs?: number;
  logoutTimeoutMs?: number;
  newKey?: () => string;
}

/** Removes every trailing "/". */
export function trimBase(base: string): string {
  return base.replace(/\/+$/, "");
}

/** Percent-encodes one path segment (RFC 3986 unreserved and !*'() stay). */
export function encodeSegment(id: string): string {
  return encodeURIComponent(
    id.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, "\uFFFD"),
  );
}

/** Makes a release address absolute against the base address (with its path). */
export function absoluteUrl(base: string, url: string): string {
  if (/^https?:\/\//i.test(url)) return url;
  const root = trimBase(base);
  return url.startsWith("/") ? root + url : `${root}/${url}`;
}

/** An https address with a host, or null. Credentials never go anywhere else. */
function checkedBase(base: string): string | null {
  const trimmed = trimBase(base.trim());
  if (trimmed === "") return null;
  try {
    const u = new URL(trimmed);
    return u.protocol === "https:" && u.host !== "" ? trimmed : null;
  } catch {
    return null;
  }
}

interface RequestPlan {
  method: "GET" | "POST";
  path: string;
  query?: [string, string][];
  body?: unknown;
  key?: string;
  timeoutMs: number;
}

function pickText(v: unknown): string | undefined {
  if (typeof v === "string") return v;
  if (typeof v === "number" && Number.isFinite(v)) return String(v);
  return undefined;
}

async function failureFrom(res: Response): Promise<ApiError> {
  let code = `http_${res.status}`;
  let message = res.statusText ?? "";
  let text = "";
  try {
    text = await res.text();
  } catch {
    text = "";
  }
  try {
    const body: unknown = JSON.parse(text);
    if (body && typeof body === "object") {
      const b = body as Record<string, unknown>;
      const err = b.error && typeof b.error === "object" ? (b.error as Record<string, unknown>) : {};
      code = pickText(b.code) ?? pickText(err.code) ?? code;
      message = pickText(b.message) ?? pickText(err.message) ?? message;
    }
  } catch {
    // not JSON: keep the status-based code and text
  }
  return new ApiError(res.status, code, message);
}

/** One HTTP exchange against a base address, with the answer read. */
class Http {
  private readonly fetchFn: FetchLike;
  readonly timeoutMs: number;
  readonly logoutTimeoutMs: number;
  readonly newKey: () => string;

  constructor(opts: HttpOptions = {}) {
    this.fetchFn = opts.fetch ?? ((url, init) => globalThis.fetch(url, init));
    this.timeoutMs = opts.timeoutMs ?? CLOUD_CALL_TIMEOUT_MS;
    this.logoutTimeoutMs = opts.logoutTimeoutMs ?? LOGOUT_TIMEOUT_MS;
    this.newKey = opts.newKey ?? uuidv4;
  }

  /** Sends and reads: resolves with the parsed body (undefined for 204), rejects with ApiError or TransportError. */
  async exchange<T>(
    base: string,
    plan: RequestPlan,
    token: string | null,
  ): Promise<{ status: number; value?: T; error?: ApiError }> {
    const root = checkedBase(base);
    if (root === null) throw new TransportError("invalid_server", "the server address must be an https address");
    let url = root + plan.path;
    if (plan.query && plan.query.length > 0) url += `?${new URLSearchParams(plan.query).toString()}`;
    const headers: Record<string, string> = { Accept: "application/json" };
    if (plan.body !== undefined) headers["Content-Type"] = "application/json";
    if (token) headers.Authorization = `Bearer ${token}`;
    if (plan.key) headers["Idempotency-Key"] = plan.key;

    const abort = new AbortController();
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      abort.abort();
    }, plan.timeoutMs);
    try {
      let res: Response;
      try {
        res = await this.fetchFn(url, {
          method: plan.method,
          headers,
          body: plan.body === undefined ? undefined : JSON.stringify(plan.body),
          signal: abort.signal,
        });
      } catch (e) {
        if (timedOut) throw new TransportError("timeout", "the server did not answer in time");
        throw new TransportError(
          abort.signal.aborted ? "aborted" : "unreachable",
          e instanceof Error ? e.message : String(e),
        );
      }
      if (res.status >= 200 && res.status <= 299) {
        if (res.status === 204) return { status: res.status, value: undefined };
        let text: string;
        try {
          text = await res.text();
        } catch (e) {
          if (timedOut) throw new TransportError("timeout", "the server did not answer in time");
          throw new TransportError("unreachable", e instanceof Error ? e.message : String(e));
        }
        try {
          return { status: res.status, value: JSON.parse(text) as T };
        } catch {
          throw new TransportError("bad_body", "the server's answer is not JSON");
        }
      }
      const error = await failureFrom(res);
      if (timedOut) throw new TransportError("timeout", "the server did not answer in time");
      return { status: res.status, error };
    } finally {
      clearTimeout(timer);
    }
  }

  async send<T>(base: string, plan: RequestPlan, token: string | null): Promise<T> {
    const out = await this.exchange<T>(base, plan, token);
    if (out.error) throw out.error;
    return out.value as T;
  }
}

/** The two token calls, made against the session's own stored server. */
export class HttpTokenTransport implements TokenTransport {
  private readonly http: Http;

  constructor(opts: HttpOptions = {}) {
    this.http = new Http(opts);
  }

  refresh(server: string, refreshToken: string): Promise<TokenResponse> {
    return this.http.send<TokenResponse>(
      server,
      {
        method: "POST",
        path: "/staff/v1/auth/refresh",
        body: { refresh_token: refreshToken },
        timeoutMs: this.http.timeoutMs,
      },
      null,
    );
  }

  async logout(server: string, refreshToken: string): Promise<void> {
    await this.http.send<unknown>(
      server,
      {
        method: "POST",
        path: "/staff/v1/auth/logout",
        body: { refresh_token: refreshToken },
        timeoutMs: this.http.logoutTimeoutMs,
      },
      null,
    );
  }
}

/** Keeps one Idempotency-Key for as long as the body's JSON text stays the same. */
export class IdempotencyKeeper {
  private last: { body: string; key: string } | null = null;

  constructor(private readonly newKey: () => string = uuidv4) {}

  keyFor(body: unknown): string {
    const text = JSON.stringify(body);
    if (this.last?.body !== text) this.last = { body: text, key: this.newKey() };
    return this.last.key;
  }
}

export class ApiClient implements TokenTransport {
  private readonly http: Http;
  private readonly transport: HttpTokenTransport;
  readonly base: string;

  constructor(
    base: string,
    private readonly tokens: TokenSource,
    opts: HttpOptions = {},
  ) {
    this.base = trimBase(base);
    this.http = new Http(opts);
    this.transport = new HttpTokenTransport(opts);
  }

  private plan(method: "GET" | "POST", path: string, extra: Partial<RequestPlan> = {}): RequestPlan {
    return { method, path, timeoutMs: this.http.timeoutMs, ...extra };
  }

  /** An authenticated call: fresh token first, one refresh-and-retry on 401. */
  private async authed<T>(plan: RequestPlan): Promise<T> {
    if ((await this.tokens.ensureFresh()) === "expired") throw sessionExpiredError();
    const sent = this.tokens.token();
    const first = await this.http.exchange<T>(this.base, plan, sent);
    if (first.status === 401) {
      const outcome = await this.tokens.refresh(sent);
      if (outcome === "expired") throw sessionExpiredError();
      if (outcome === "ok") return this.http.send<T>(this.base, plan, this.tokens.token());
    }
    if (first.error) throw first.error;
    return first.value as T;
  }

  async login(email: string, password: string): Promise<TokenResponse> {
    const path = "/staff/v1/auth/login";
    try {
      return await this.http.send<TokenResponse>(
        this.base,
        this.plan("POST", path, { body: { email, password, client: "installer" } }),
        null,
      );
    } catch (e) {
      if (e instanceof ApiError && e.status === 400) {
        return this.http.send<TokenResponse>(this.base, this.plan("POST", path, { body: { email, password } }), null);
      }
      throw e;
    }
  }

  refresh(server: string, refreshToken: string): Promise<TokenResponse> {
    return this.transport.refresh(server, refreshToken);
  }

  logout(server: string, refreshToken: string): Promise<void> {
    return this.transport.logout(server, refreshToken);
  }

  me(): Promise<MeResponse> {
    return this.authed(this.plan("GET", "/installer/v1/me"));
  }

  rooms(propertyId: string): Promise<{ rooms: RoomRecord[] }> {
    return this.authed(this.plan("GET", `/installer/v1/properties/${encodeSegment(propertyId)}/rooms`));
  }

  async currentRelease(propertyId: string, channel = "stable"): Promise<ReleaseRecord> {
    const release = await this.authed<ReleaseRecord>(
      this.plan("GET", "/installer/v1/releases/current", {
        query: [
          ["channel", channel],
          ["property_id", propertyId],
        ],
      }),
    );
    if (release && typeof release === "object" && typeof release.url === "string") {
      return { ...release, url: absoluteUrl(this.base, release.url) };
    }
    return release;
  }

  provision(body: Omit<ProvisionBody, "client">, key: string = this.http.newKey()): Promise<ProvisionResponse> {
    const sent: ProvisionBody = {
      property_id: body.property_id,
      room_id: body.room_id,
      install_id: body.install_id,
      device: {
        serial: body.device.serial,
        model: body.device.model,
        android_version: body.device.android_version,
        app_version: body.device.app_version,
      },
      client: PROVISION_CLIENT_LABEL,
    };
    return this.authed(this.plan("POST", "/installer/v1/devices/provision", { body: sent, key }));
  }

  async report(deviceId: string, body: ReportBody, key: string = this.http.newKey()): Promise<void> {
    const sent = { provision_id: body.provision_id, steps: body.steps, app_version: body.app_version };
    await this.authed<unknown>(
      this.plan("POST", `/installer/v1/devices/${encodeSegment(deviceId)}/provision-report`, { body: sent, key }),
    );
  }

  async createSurvey(propertyId: string, body: SurveyBody, key: string = this.http.newKey()): Promise<void> {
    const sent = { summary: body.summary, devices: body.devices };
    await this.authed<unknown>(
      this.plan("POST", `/installer/v1/properties/${encodeSegment(propertyId)}/surveys`, { body: sent, key }),
    );
  }

  apps(propertyId: string): Promise<{ apps: AppOffer[] }> {
    return this.authed(this.plan("GET", `/installer/v1/properties/${encodeSegment(propertyId)}/apps`));
  }

  queueApps(body: QueueAppsBody, key: string): Promise<QueueAppsResponse> {
    const sent = {
      property_id: body.property_id,
      device_ids: body.device_ids,
      packages: body.packages,
      install_now: body.install_now,
    };
    return this.authed(this.plan("POST", "/installer/v1/devices/apps", { body: sent, key }));
  }

  appUpdate(versionCode: number, platform = "android"): Promise<{ update: AppUpdate | null }> {
    return this.authed(
      this.plan("GET", "/installer/v1/app-update", {
        query: [
          ["platform", platform],
          ["version_code", String(Math.trunc(versionCode))],
        ],
      }),
    );
  }
}
