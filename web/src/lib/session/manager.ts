// The one keeper of the technician's sign-in session.
import { ApiError, type FreshResult, type TokenSource, type TokenTransport } from "../api/client";
import type { TokenResponse } from "../api/types";
import { failureText } from "../bridge";
import { REFRESH_TOKEN_PREFIX } from "../config";
import type { SessionStoreAdapter } from "./store";

export interface SessionBlob {
  v: 1;
  server: string;
  access_token: string | null;
  access_expires_at: number;
  refresh_token: string | null;
  refresh_expires_at: number;
}

export type RestoreResult = "ok" | "none" | "expired" | "read_failed" | "offline";
export type SessionEvent = { type: "store_failed" } | { type: "expired" };
export type SessionListener = (event: SessionEvent) => void;

const ACCESS_MARGIN_MS = 60_000;
const DEFAULT_REFRESH_LIFETIME_S = 43_200;

function escapeRegExp(s: string): string {
  return s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

export function isRefreshTokenForm(token: unknown, prefix: string = REFRESH_TOKEN_PREFIX): token is string {
  return typeof token === "string" && new RegExp(`^${escapeRegExp(prefix)}[A-Za-z0-9_-]{43}$`).test(token);
}

/** Keys in their stored order. */
function ordered(b: SessionBlob): SessionBlob {
  return {
    v: 1,
    server: b.server,
    access_token: b.access_token,
    access_expires_at: b.access_expires_at,
    refresh_token: b.refresh_token,
    refresh_expires_at: b.refresh_expires_at,
  };
}

/** A stored text as a valid record, or null. */
export function parseSessionBlob(text: string, prefix: string = REFRESH_TOKEN_PREFIX): SessionBlob | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (value === null || typeof value !== "object" || Array.isArray(value)) return null;
  const o = value as Record<string, unknown>;
  const finite = (x: unknown): x is number => typeof x === "number" && Number.isFinite(x);
  if (o.v !== 1) return null;
  if (typeof o.server !== "string" || o.server === "") return null;
  if (!finite(o.access_expires_at) || !finite(o.refresh_expires_at)) return null;
  if (!(o.access_token === null || (typeof o.access_token === "string" && o.access_token !== ""))) return null;
  if (!(o.refresh_token === null || isRefreshTokenForm(o.refresh_token, prefix))) return null;
  if (o.access_token === null && o.refresh_token === null) return null;
  return ordered(o as unknown as SessionBlob);
}

/** A record from a token answer received at `now`. */
export function blobFromTokens(
  answer: TokenResponse,
  server: string,
  now: number,
  prefix: string = REFRESH_TOKEN_PREFIX,
): SessionBlob {
  const refresh = isRefreshTokenForm(answer.refresh_token, prefix) ? answer.refresh_token : null;
  const lifetime =
    typeof answer.refresh_expires_in === "number" &&
    Number.isFinite(answer.refresh_expires_in) &&
    answer.refresh_expires_in > 0
      ? answer.refresh_expires_in
      : DEFAULT_REFRESH_LIFETIME_S;
  const expiresIn = typeof answer.expires_in === "number" && Number.isFinite(answer.expires_in) ? answer.expires_in : 0;
  const access = typeof answer.access_token === "string" && answer.access_token !== "" ? answer.access_token : null;
  return {
    v: 1,
    server,
    access_token: access,
    access_expires_at: now + Math.max(0, expiresIn) * 1000,
    refresh_token: refresh,
    refresh_expires_at: refresh ? now + lifetime * 1000 : 0,
  };
}

export function accessUsable(b: SessionBlob, now: number): boolean {
  return b.access_token !== null && b.access_expires_at - ACCESS_MARGIN_MS > now;
}

export function refreshUsable(b: SessionBlob, now: number): boolean {
  return b.refresh_token !== null && b.refresh_expires_at > now;
}

export interface SessionManagerOptions {
  now?: () => number;
  refreshTokenPrefix?: string;
}

export class SessionManager implements TokenSource {
  private session: SessionBlob | null = null;
  private refreshing: Promise<FreshResult> | null = null;
  private restoring: Promise<RestoreResult> | null = null;
  private generation = 0;
  private readonly listeners = new Set<SessionListener>();
  private readonly prefix: string;
  /** Source of the current time in milliseconds; tests replace it. */
  now: () => number;

  constructor(
    private readonly store: SessionStoreAdapter,
    private readonly transport: TokenTransport,
    opts: SessionManagerOptions = {},
  ) {
    this.now = opts.now ?? (() => Date.now());
    this.prefix = opts.refreshTokenPrefix ?? REFRESH_TOKEN_PREFIX;
  }

  accessToken(): string | null {
    return this.session?.access_token ?? null;
  }

  token(): string | null {
    return this.accessToken();
  }

  server(): string | null {
    return this.session?.server ?? null;
  }

  current(): SessionBlob | null {
    return this.session ? { ...this.session } : null;
  }

  subscribe(listener: SessionListener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  private emit(event: SessionEvent): void {
    for (const l of [...this.listeners]) {
      try {
        l(event);
      } catch {
        // a failing listener must not break the others
      }
    }
  }

  async signIn(answer: TokenResponse, server: string): Promise<void> {
    this.generation++;
    this.refreshing = null;
    const record = blobFromTokens(answer, server, this.now(), this.prefix);
    this.session = record;
    await this.persist(record);
  }

  restore(): Promise<RestoreResult> {
    if (!this.restoring) {
      const running = this.runRestore().finally(() => {
        if (this.restoring === running) this.restoring = null;
      });
      this.restoring = running;
    }
    return this.restoring;
  }

  private async runRestore(): Promise<RestoreResult> {
    const gen = this.generation;
    let text: string | null;
    try {
      text = await this.store.get();
    } catch (e) {
      // A store that cannot be used at all has never held a session: nothing to
      // read, nothing to clear. The storage banner tells the technician.
      if (failureText(e) === "unavailable") return "none";
      await this.clearQuietly();
      return "read_failed";
    }
    if (gen !== this.generation) {
      // a sign-in or sign-out happened while reading: it wins over the stored record
      return this.session ? "ok" : "none";
    }
    if (text === null) return "none";
    const record = parseSessionBlob(text, this.prefix);
    if (!record) {
      await this.clearQuietly();
      return "none";
    }
    this.generation++;
    this.refreshing = null;
    this.session = record;
    const now = this.now();
    if (accessUsable(record, now)) return "ok";
    if (!refreshUsable(record, now)) {
      this.drop();
      await this.clearQuietly();
      return "expired";
    }
    return this.refresh();
  }

  async ensureFresh(): Promise<FreshResult> {
    if (!this.session) return "expired";
    if (this.refreshing) return this.refreshing;
    if (accessUsable(this.session, this.now())) return "ok";
    return this.refresh();
  }

  refresh(refused?: string | null): Promise<FreshResult> {
    if (this.refreshing) return this.refreshing;
    const session = this.session;
    if (!session) return Promise.resolve("expired");
    if (refused && refused !== session.access_token && accessUsable(session, this.now())) return Promise.resolve("ok");
    const running = this.runRefresh(session, this.generation).finally(() => {
      if (this.refreshing === running) this.refreshing = null;
    });
    this.refreshing = running;
    return running;
  }

  private async runRefresh(session: SessionBlob, gen: number): Promise<FreshResult> {
    await Promise.resolve(); // let the caller register this run before anything can end it
    if (!refreshUsable(session, this.now()) || session.refresh_token === null) {
      if (gen === this.generation) await this.expire();
      return "expired";
    }
    let answer: TokenResponse;
    try {
      answer = await this.transport.refresh(session.server, session.refresh_token);
    } catch (e) {
      if (gen !== this.generation) return "expired";
      if (e instanceof ApiError && [400, 401, 403].includes(e.status)) {
        await this.expire();
        return "expired";
      }
      return "offline";
    }
    if (gen !== this.generation) return "expired";
    let record: SessionBlob;
    try {
      record = blobFromTokens(answer, session.server, this.now(), this.prefix);
    } catch {
      return "offline";
    }
    if (record.refresh_token === null) {
      record.refresh_token = session.refresh_token;
      record.refresh_expires_at = session.refresh_expires_at;
    }
    this.session = record;
    await this.persist(record);
    return "ok";
  }

  private drop(): void {
    this.generation++;
    this.session = null;
    this.refreshing = null;
  }

  private async clearQuietly(): Promise<void> {
    try {
      await this.store.clear();
    } catch {
      // a failed clearing changes nothing for the page
    }
  }

  private async persist(record: SessionBlob): Promise<void> {
    try {
      await this.store.set(JSON.stringify(ordered(record)));
      return;
    } catch (e) {
      if (failureText(e) === "too_large" && record.refresh_token !== null) {
        try {
          await this.store.set(JSON.stringify(ordered({ ...record, access_token: null, access_expires_at: 0 })));
          return;
        } catch {
          // fall through to the warning
        }
      }
    }
    this.emit({ type: "store_failed" });
  }

  async expire(): Promise<void> {
    this.drop();
    await this.clearQuietly();
    this.emit({ type: "expired" });
  }

  async signOut(): Promise<void> {
    const copy = this.session;
    this.drop();
    await this.clearQuietly();
    if (copy?.refresh_token) {
      try {
        await this.transport.logout(copy.server, copy.refresh_token);
      } catch {
        // the service forgets the token on its own schedule
      }
    }
  }
}
