import { describe, expect, it } from "vitest";
import type { ShellBridge } from "../bridge";
import { bridgeSessionStore, readSessionAhead } from "./store";

// A shell whose store answers each secure_get with the next of `answers` (a text,
// or an Error to fail with) and counts the reads.
function shell(answers: (string | null | Error)[]): ShellBridge & { reads: number } {
  const bridge = {
    reads: 0,
    async invoke(name: string) {
      if (name !== "secure_get") throw new Error(`unexpected ${name}`);
      const answer = answers[bridge.reads++];
      if (answer instanceof Error) throw answer;
      return answer;
    },
    async listen() {
      return async () => {};
    },
  };
  return bridge;
}

describe("the stored session read ahead of the page's code", () => {
  it("is taken by the next read of a store on the same bridge, and only by that one", async () => {
    const bridge = shell(["first", "second"]);
    readSessionAhead(bridge);
    expect(bridge.reads).toBe(1);
    const store = bridgeSessionStore(bridge);
    expect(await store.get()).toBe("first");
    expect(bridge.reads).toBe(1);
    expect(await store.get()).toBe("second");
    expect(bridge.reads).toBe(2);
  });

  it("passes a failed read on to the read that takes it", async () => {
    const bridge = shell([new Error("read_failed"), "later"]);
    readSessionAhead(bridge);
    const store = bridgeSessionStore(bridge);
    await expect(store.get()).rejects.toThrow("read_failed");
    expect(await store.get()).toBe("later");
  });

  it("is never taken by a store on another bridge", async () => {
    const early = shell(["early"]);
    const other = shell(["other"]);
    readSessionAhead(early);
    expect(await bridgeSessionStore(other).get()).toBe("other");
    expect(await bridgeSessionStore(early).get()).toBe("early");
    expect([early.reads, other.reads]).toEqual([1, 1]);
  });

  it("does nothing without a shell", () => {
    expect(() => readSessionAhead(null)).not.toThrow();
  });
});
