// A scripted fetch for tests: answers queued per call, records every request.
import type { FetchLike } from "./client";

export interface RecordedRequest {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: string | undefined;
  signal?: AbortSignal | null;
}

export type Scripted = Response | Error | "hang" | ((req: RecordedRequest) => Response | Promise<Response>);

export function jsonResponse(body: unknown, status = 200, statusText = ""): Response {
  return new Response(JSON.stringify(body), { status, statusText, headers: { "Content-Type": "application/json" } });
}

export function fakeFetch(...script: Scripted[]): FetchLike & { requests: RecordedRequest[] } {
  const requests: RecordedRequest[] = [];
  const fn = (async (url: string, init: RequestInit) => {
    const req: RecordedRequest = {
      url,
      method: init.method ?? "GET",
      headers: { ...(init.headers as Record<string, string>) },
      body: init.body === undefined || init.body === null ? undefined : String(init.body),
      signal: init.signal,
    };
    requests.push(req);
    const next = script.shift();
    if (next === undefined) throw new Error(`unexpected request ${req.method} ${url}`);
    if (next === "hang") {
      return new Promise<Response>((_, reject) => {
        init.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")));
      });
    }
    if (next instanceof Error) throw next;
    if (typeof next === "function") return next(req);
    return next;
  }) as FetchLike & { requests: RecordedRequest[] };
  fn.requests = requests;
  return fn;
}
