import { act, cleanup, renderHook } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { deferred } from "../testing/deferred";
import { useViewTask } from "./task";

afterEach(() => cleanup());

describe("a view's task", () => {
  it("marks its work busy, runs one piece at a time and hands the answer to the view", async () => {
    const { result } = renderHook(() => useViewTask<"a" | "b">());
    const answer = deferred<number>();
    const shown: number[] = [];
    let first!: Promise<boolean>;
    act(() => {
      first = result.current.run("a", () => answer.promise, { done: (n) => shown.push(n) });
    });
    expect(result.current.busy).toBe("a");
    let second!: Promise<boolean>;
    act(() => {
      second = result.current.run("b", async () => 2);
    });
    expect(await second).toBe(false);
    await act(async () => answer.resolve(1));
    expect(await first).toBe(true);
    expect(shown).toEqual([1]);
    expect(result.current.busy).toBeNull();
  });

  it("finishes the work after the view has gone, but keeps its answer and failure from the view", async () => {
    const { result, unmount } = renderHook(() => useViewTask());
    const answer = deferred<string>();
    const effects: string[] = [];
    let signal!: AbortSignal;
    act(() => {
      void result.current.run(
        "x",
        async (step) => {
          signal = step.signal;
          const value = await answer.promise;
          effects.push(`kept ${value}`);
          result.current.view(() => effects.push("view change"));
          throw new Error("late");
        },
        { done: () => effects.push("done"), failed: () => effects.push("failed") },
      );
    });
    unmount();
    expect(signal.aborted).toBe(true);
    await act(async () => answer.resolve("TV"));
    expect(effects).toEqual(["kept TV"]);
  });
});
