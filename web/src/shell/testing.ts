// Test helpers for the shell and its screens: a session store in memory, a
// fake shell bridge that records every command, and stored session records.
import type { ShellBridge } from "../lib/bridge";
import type { CommandAnswers, CommandName } from "../lib/commands";
import { createDeviceLayer, type DeviceLayer } from "../lib/device";
import type { SessionBlob } from "../lib/session/manager";
import type { SecureStatus, SessionStoreAdapter } from "../lib/session/store";

export class MemStore implements SessionStoreAdapter {
  writes: string[] = [];
  clears = 0;
  getFails: unknown = null;
  setFails: unknown = null;
  statusAnswer: SecureStatus | Error = { persistent: true, backend: "secret-service", reason: null };

  constructor(public text: string | null = null) {}

  async get() {
    if (this.getFails) throw this.getFails;
    return this.text;
  }
  async set(text: string) {
    if (this.setFails) throw this.setFails;
    this.writes.push(text);
    this.text = text;
  }
  async clear() {
    this.clears++;
    this.text = null;
  }
  async status() {
    if (this.statusAnswer instanceof Error) throw this.statusAnswer;
    return this.statusAnswer;
  }
}

export const TEST_REFRESH_TOKEN = "krt" + "a".repeat(43);

/** A stored record with a usable access token (and refresh token) for `server`. */
export function storedBlob(server: string, now = Date.now()): string {
  const blob: SessionBlob = {
    v: 1,
    server,
    access_token: "at-stored",
    access_expires_at: now + 3_600_000,
    refresh_token: TEST_REFRESH_TOKEN,
    refresh_expires_at: now + 86_400_000,
  };
  return JSON.stringify(blob);
}

export interface FakeBridge extends ShellBridge {
  calls: string[];
}

/** A shell bridge answering the commands the shell itself uses; others fail. */
export function fakeBridge(answers: Record<string, (args: unknown) => unknown> = {}): FakeBridge {
  const calls: string[] = [];
  const defaults: { [N in CommandName]?: (args: unknown) => CommandAnswers[N] } = {
    platform_info: () => ({ platform: "linux", usb: true, adbReady: true }),
    device_list: () => [],
    ensure_adb: () => null,
    app_version: () => ({ versionName: "0.1.6", versionCode: 1006 }),
  };
  return {
    calls,
    async invoke(name, args) {
      calls.push(name);
      const answer = answers[name] ?? defaults[name as CommandName];
      if (!answer) throw `no answer for ${name}`;
      return answer(args);
    },
    async listen() {
      return async () => {};
    },
  };
}

export function fakeDevices(bridge: ShellBridge = fakeBridge()): DeviceLayer {
  return createDeviceLayer({ __QELVO__: bridge });
}
