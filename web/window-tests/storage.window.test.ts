// What the page stores right before the window closes is there at the next start: the window is closed
// the way a user closes it (no kill) at once after the last write, and the app must end by itself.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { HISTORY_KEY, newHistoryEntry, type HistoryEntry } from "../src/lib/workspace/history";
import { launchApp, type App } from "./rig";

const ROUNDS = 4;
const ENTRIES = 5;

async function stored(app: App): Promise<HistoryEntry[]> {
  return JSON.parse(
    ((await app.driver.executeScript(`return localStorage.getItem(arguments[0])`, HISTORY_KEY)) as string | null) ??
      "[]",
  );
}

describe("closing the window right after the page stored something", () => {
  let app: App;
  beforeAll(async () => {
    app = await launchApp();
  });
  afterAll(async () => {
    await app?.close();
  });

  it("keeps every entry across a close and a restart, round after round", async () => {
    const expected: string[] = [];
    for (let round = 0; round < ROUNDS; round++) {
      // One write per entry, newest first, as the workspace records its actions.
      for (let i = 0; i < ENTRIES; i++) {
        const entry = newHistoryEntry({
          serial: `ROOM${round}${i}`,
          deviceName: "Room TV",
          ip: "",
          action: "reboot",
          result: "ok",
        });
        expected.unshift(entry.id);
        await app.driver.executeScript(
          `const key = arguments[0];
           localStorage.setItem(key, JSON.stringify([arguments[1], ...JSON.parse(localStorage.getItem(key) ?? "[]")]));`,
          HISTORY_KEY,
          entry,
        );
      }
      expect(await app.closeWindow(), "the app ends by itself after its window closed").toBe(true);
      await app.restart();
      expect(
        (await stored(app)).map((e) => e.id),
        `after round ${round + 1}`,
      ).toEqual(expected);
    }
  });
});
