// The session manager's view of the shell's session store.
import type { ShellBridge } from "../bridge";
import { invokeCommand } from "../commands";

export interface SecureStatus {
  persistent: boolean;
  backend: string;
  reason: string | null;
}

export interface SessionStoreAdapter {
  /** The stored text or null; rejects with the store's code text. */
  get(): Promise<string | null>;
  /** Rejects with the store's code text, for instance "too_large". */
  set(text: string): Promise<void>;
  clear(): Promise<void>;
  status(): Promise<SecureStatus>;
}

// The stored session's first read, started while the rest of the page's code
// still loads (`readSessionAhead`), and taken by the store's next `get`.
let readAhead: { bridge: ShellBridge; answer: Promise<unknown> } | null = null;

/** Starts reading the stored session now; the next `get` of a store on the same bridge takes its answer. */
export function readSessionAhead(bridge: ShellBridge | null): void {
  if (!bridge) return;
  const answer = invokeCommand(bridge, "secure_get");
  answer.catch(() => {}); // the `get` that takes it passes a failure on
  readAhead = { bridge, answer };
}

/** The store inside the desktop shell. Failures are passed on unchanged. */
export function bridgeSessionStore(bridge: ShellBridge): SessionStoreAdapter {
  return {
    async get() {
      let ahead: Promise<unknown> | null = null;
      if (readAhead?.bridge === bridge) {
        ahead = readAhead.answer;
        readAhead = null;
      }
      const value = await (ahead ?? invokeCommand(bridge, "secure_get"));
      return typeof value === "string" ? value : null;
    },
    async set(text) {
      await invokeCommand(bridge, "secure_set", { value: text });
    },
    async clear() {
      await invokeCommand(bridge, "secure_clear");
    },
    async status() {
      return await invokeCommand(bridge, "secure_status");
    },
  };
}

export const BROWSER_STORE_STATUS: SecureStatus = { persistent: false, backend: "memory", reason: "browser" };

/** Browser mode: nothing is stored; the session lives only in the page's memory. */
export function browserSessionStore(): SessionStoreAdapter {
  return {
    async get() {
      return null;
    },
    async set() {},
    async clear() {},
    async status() {
      return { ...BROWSER_STORE_STATUS };
    },
  };
}

export function sessionStoreFor(bridge: ShellBridge | null): SessionStoreAdapter {
  return bridge ? bridgeSessionStore(bridge) : browserSessionStore();
}
