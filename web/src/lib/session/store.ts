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

/** The store inside the desktop shell. Failures are passed on unchanged. */
export function bridgeSessionStore(bridge: ShellBridge): SessionStoreAdapter {
  return {
    async get() {
      const value = await invokeCommand(bridge, "secure_get");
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
