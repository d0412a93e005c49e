// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { en, id } from "../i18n";
import {
  HISTORY_BACKUP_PREFIX,
  HISTORY_KEY,
  HISTORY_LIMIT,
  HISTORY_RECENT_PREFIX,
  HistoryBook,
  addHistoryEntry,
  clearHistory,
  historyCsv,
  historyFileName,
  historyTvs,
  loadHistory,
  newHistoryEntry,
  type HistoryEntry,
  type HistoryStorage,
} from "./history";

class MemoryStorage implements HistoryStorage {
  data = new Map<string, string>();
  failWrites = false;
  getItem(k: string) {
    return this.data.has(k) ? this.data.get(k)! : null;
  }
  setItem(k: string, v: string) {
    if (this.failWrites) throw new Error("QuotaExceededError");
    this.data.set(k, v);
  }
  removeItem(k: string) {
    this.data.delete(k);
  }
  key(i: number) {
    return [...this.data.keys()][i] ?? null;
  }
  get length() {
    return this.data.size;
  }
}

const at = new Date("2024-05-01T08:30:00.000Z");
const entry = (n: number, o: Partial<HistoryEntry> = {}): HistoryEntry =>
  newHistoryEntry({ serial: `TV${n}`, deviceName: `TV ${n}`, ip: "", action: "install", result: "ok", ...o }, at);

describe("history entries", () => {
  it("carry a UUID, the time with milliseconds and Z, and the optional keys only when given", () => {
    const e = entry(1, { code: "home_not_set", result: "warn" });
    expect(e.id).toMatch(/^[0-9a-f-]{36}$/);
    expect(Object.keys(e)).toEqual(["id", "at", "serial", "deviceName", "ip", "action", "result", "code"]);
    expect(e.at).toBe("2024-05-01T08:30:00.000Z");
    expect(Object.keys(entry(2))).not.toContain("version");
  });
});

describe("stored history", () => {
  it("keeps 500 entries, newest first", () => {
    const s = new MemoryStorage();
    const full = Array.from({ length: 500 }, (_, i) => entry(i));
    s.setItem(HISTORY_KEY, JSON.stringify(full));
    const next = addHistoryEntry(loadHistory(s), entry(999), s);
    const stored = JSON.parse(s.getItem(HISTORY_KEY)!);
    expect(stored).toHaveLength(500);
    expect(stored[0].serial).toBe("TV999");
    expect(stored.at(-1).serial).toBe("TV498");
    expect(next).toEqual(stored);
  });

  it.each([
    ["an object", "{}"],
    ["text that does not parse", "[{"],
    ["a number", "5"],
  ])("%s shows empty, is kept under a backup key and the next entry starts a new list", (_n, raw) => {
    const s = new MemoryStorage();
    s.setItem(HISTORY_KEY, raw);
    expect(loadHistory(s)).toEqual([]);
    addHistoryEntry([], entry(1), s, at);
    expect(JSON.parse(s.getItem(HISTORY_KEY)!).map((e: HistoryEntry) => e.serial)).toEqual(["TV1"]);
    expect(s.getItem(`${HISTORY_BACKUP_PREFIX}${at.getTime()}`)).toBe(raw);
  });

  it("skips malformed entries but keeps the good ones, and backs the original up once", () => {
    const s = new MemoryStorage();
    const good = [entry(1), entry(2, { result: "failed", code: "offline" })];
    const raw = JSON.stringify([
      good[0],
      null,
      { ...good[0], action: "format_tv" },
      { ...good[0], at: 5 },
      "x",
      good[1],
    ]);
    s.setItem(HISTORY_KEY, raw);
    const loaded = loadHistory(s);
    expect(loaded).toEqual(good);
    expect(historyCsv(loaded, (a) => a).split("\r\n")).toHaveLength(4);
    const once = addHistoryEntry(loaded, entry(3), s, at);
    addHistoryEntry(once, entry(4), s, new Date(at.getTime() + 1));
    const backups = [...s.data.keys()].filter((k) => k.startsWith(HISTORY_BACKUP_PREFIX));
    expect(backups).toEqual([`${HISTORY_BACKUP_PREFIX}${at.getTime()}`]);
    expect(s.getItem(backups[0])).toBe(raw);
  });

  it("keeps entries in memory when writing fails or there is no storage; clearing removes the key", () => {
    const s = new MemoryStorage();
    s.failWrites = true;
    expect(addHistoryEntry([], entry(1), s)).toHaveLength(1);
    expect(addHistoryEntry([entry(2)], entry(1), null)).toHaveLength(2);
    expect(loadHistory(null)).toEqual([]);
    s.failWrites = false;
    addHistoryEntry([], entry(1), s);
    expect(clearHistory(s)).toEqual([]);
    expect(s.getItem(HISTORY_KEY)).toBeNull();
  });
});

describe("the history book", () => {
  /** Records the largest value written: the web view can fold its storage log only while none is over 1 KB. */
  class RecordingStorage extends MemoryStorage {
    largest = 0;
    setItem(k: string, v: string) {
      super.setItem(k, v);
      this.largest = Math.max(this.largest, v.length);
    }
  }
  const entry = (serial: string) =>
    newHistoryEntry({ serial, deviceName: `Room TV ${serial}`, ip: "10.0.0.7", action: "reboot", result: "ok" });
  const serials = (list: HistoryEntry[]) => list.map((e) => e.serial);
  const storedSerials = (s: MemoryStorage) => serials(JSON.parse(s.getItem(HISTORY_KEY) ?? "[]") as HistoryEntry[]);
  const recentKeys = (s: MemoryStorage) => [...s.data.keys()].filter((k) => k.startsWith(HISTORY_RECENT_PREFIX));
  const started = (list: HistoryEntry[]) => {
    const storage = new RecordingStorage();
    storage.setItem(HISTORY_KEY, JSON.stringify(list));
    storage.largest = 0;
    return storage;
  };

  it.each(["beforeunload", "pagehide"])(
    "stores each entry at once in a small value, and writes the whole list when the page is left (%s)",
    (leaving) => {
      const base = Array.from({ length: 20 }, (_, i) => entry(`OLD${i}`));
      const storage = started(base);
      const book = new HistoryBook(storage);
      book.load();
      for (const s of ["A", "B", "C"]) book.add(entry(s));
      const shown = ["C", "B", "A", ...serials(base)];
      expect(serials(book.list)).toEqual(shown);
      // What a new start of the page would read, with the list under the key untouched meanwhile.
      expect(serials(loadHistory(storage))).toEqual(shown);
      expect(storedSerials(storage)).toEqual(serials(base));
      expect(storage.largest).toBeLessThan(1024);
      window.dispatchEvent(new Event(leaving));
      expect(storedSerials(storage)).toEqual(shown);
      expect(recentKeys(storage)).toEqual([]);
      expect(serials(new HistoryBook(storage).load())).toEqual(shown);
    },
  );

  it("keeps the newest 500 while the page runs, without a large write", () => {
    const storage = started(Array.from({ length: 500 }, (_, i) => entry(`OLD${i}`)));
    const book = new HistoryBook(storage);
    book.load();
    for (let i = 0; i < 620; i++) book.add(entry(`NEW${i}`));
    expect(storage.largest).toBeLessThan(1024);
    expect(recentKeys(storage)).toHaveLength(500);
    const newest = Array.from({ length: 500 }, (_, i) => `NEW${619 - i}`);
    expect(serials(loadHistory(storage))).toEqual(newest);
    book.flush();
    expect(storedSerials(storage)).toEqual(newest);
  });

  it("keeps an entry longer than a kilobyte in small parts, reads it back whole, and removes every part", () => {
    const storage = started([]);
    const book = new HistoryBook(storage);
    // A TV whose name runs long, with characters outside Latin-1 and one beyond the basic plane at a cut.
    const name = `${"x".repeat(392)}😀${"電視".repeat(700)}`;
    const long = newHistoryEntry({ serial: "LONG", deviceName: name, ip: "", action: "reboot", result: "ok" });
    book.add(long);
    expect(JSON.stringify(long).indexOf("😀")).toBe(499);
    expect(storage.largest).toBeLessThanOrEqual(512);
    expect(new HistoryBook(storage).load()).toEqual([long]);
    for (let i = 0; i < HISTORY_LIMIT; i++) book.add(entry(`N${i}`));
    expect(storage.largest).toBeLessThanOrEqual(512);
    expect(serials(loadHistory(storage))).not.toContain("LONG");
    expect(recentKeys(storage)).toHaveLength(HISTORY_LIMIT);
    book.add(long);
    book.flush();
    expect((JSON.parse(storage.getItem(HISTORY_KEY)!) as HistoryEntry[])[0]).toEqual(long);
    expect(recentKeys(storage)).toEqual([]);
  });

  it("shows an entry once when the page was left after writing the list but before removing its own key", () => {
    const a = entry("A");
    const storage = started([a, entry("OLD")]);
    storage.setItem(`${HISTORY_RECENT_PREFIX}7`, JSON.stringify(a));
    expect(serials(loadHistory(storage))).toEqual(["A", "OLD"]);
  });

  it("keeps every entry when the storage refuses the write at leaving", () => {
    const storage = started([entry("OLD")]);
    const book = new HistoryBook(storage);
    book.add(entry("A"));
    storage.failWrites = true;
    book.flush();
    storage.failWrites = false;
    expect(serials(loadHistory(storage))).toEqual(["A", "OLD"]);
  });

  /** Storage of a page that stops at its nth change: that write is refused and the process is gone after it. */
  class StoppingStorage extends MemoryStorage {
    steps = 0;
    stopAt = Infinity;
    private step() {
      if (++this.steps >= this.stopAt) throw new Error("stopped");
    }
    setItem(k: string, v: string) {
      this.step();
      super.setItem(k, v);
    }
    removeItem(k: string) {
      this.step();
      super.removeItem(k);
    }
  }
  const longName = "Suite TV ".repeat(120);
  /** A page's run up to its leaving, and what it showed then. */
  const leavings = {
    "after a clear": (book: HistoryBook) => {
      book.add(entry("A"));
      book.clear();
      book.add(entry("B"));
      book.add(newHistoryEntry({ serial: "C", deviceName: longName, ip: "", action: "reboot", result: "ok" }));
      return ["C", "B"];
    },
    "without a clear": (book: HistoryBook) => {
      for (const s of ["A", "B"]) book.add(entry(s));
      book.add(newHistoryEntry({ serial: "C", deviceName: longName, ip: "", action: "reboot", result: "ok" }));
      return ["C", "B", "A", "OLD0", "OLD1", "OLD2"];
    },
  };
  type Leaving = keyof typeof leavings;
  const leave = (how: Leaving, stopAt = Infinity) => {
    const storage = new StoppingStorage();
    storage.setItem(HISTORY_KEY, JSON.stringify(["OLD0", "OLD1", "OLD2"].map(entry)));
    const book = new HistoryBook(storage);
    book.load();
    const shown = leavings[how](book);
    storage.steps = 0;
    storage.stopAt = stopAt;
    book.flush();
    storage.stopAt = Infinity;
    return { storage, shown, steps: storage.steps };
  };
  const stops = (Object.keys(leavings) as Leaving[]).flatMap((how) =>
    Array.from({ length: leave(how).steps + 1 }, (_, i) => [how, i + 1] as const),
  );

  it.each(stops)("reads the same list at the next start when leaving %s stops at step %i", (how, n) => {
    const { storage, shown } = leave(how, n);
    expect(serials(new HistoryBook(storage).load())).toEqual(shown);
    // The next start's own leaving finishes the write.
    const next = new HistoryBook(storage);
    next.load();
    next.flush();
    expect(storedSerials(storage)).toEqual(shown);
    expect([...storage.data.keys()]).toEqual([HISTORY_KEY]);
  });

  it.each([
    ["an entry", `${Number.MAX_SAFE_INTEGER}`],
    ["a part left without its entry", `${Number.MAX_SAFE_INTEGER}.1`],
  ])("keeps later entries readable after %s numbered 2^53-1", (_what, suffix) => {
    const x = entry("X");
    const storage = started([entry("OLD")]);
    storage.setItem(`${HISTORY_RECENT_PREFIX}${suffix}`, JSON.stringify(x));
    const before = serials(loadHistory(storage));
    const book = new HistoryBook(storage);
    book.load();
    for (const s of ["A", "B"]) book.add(entry(s));
    const shown = ["B", "A", ...before];
    expect(serials(new HistoryBook(storage).load())).toEqual(shown);
    for (const key of recentKeys(storage))
      expect(Number.isSafeInteger(Number(key.slice(HISTORY_RECENT_PREFIX.length).split(".")[0]))).toBe(true);
    book.flush();
    expect(storedSerials(storage)).toEqual(shown);
    expect(recentKeys(storage)).toEqual([]);
  });

  it("reads a recent entry once when another key spells its number differently", () => {
    const storage = started([]);
    storage.setItem(`${HISTORY_RECENT_PREFIX}1`, JSON.stringify(entry("A")));
    storage.setItem(`${HISTORY_RECENT_PREFIX}01`, JSON.stringify(entry("B")));
    expect(serials(loadHistory(storage))).toEqual(["A"]);
  });

  it("clears with a small mark while the page runs, and removes the key when the page is left", () => {
    const storage = started(Array.from({ length: 20 }, (_, i) => entry(`OLD${i}`)));
    const book = new HistoryBook(storage);
    book.load();
    book.add(entry("A"));
    expect(book.clear()).toEqual([]);
    expect(loadHistory(storage)).toEqual([]);
    book.add(entry("B"));
    expect(serials(new HistoryBook(storage).load())).toEqual(["B"]);
    expect(storage.largest).toBeLessThan(1024);
    book.flush();
    expect(storedSerials(storage)).toEqual(["B"]);
    book.clear();
    book.flush();
    expect(storage.getItem(HISTORY_KEY)).toBeNull();
    expect([...storage.data.keys()]).toEqual([]);
  });
});

describe("history CSV", () => {
  it("names the file by the UTC day", () => {
    expect(historyFileName(new Date("2024-05-01T23:59:59.000Z"))).toBe("qelvo-riwayat-2024-05-01.csv");
    expect(historyFileName(new Date("2024-04-30T23:30:00.000-02:00"))).toBe("qelvo-riwayat-2024-05-01.csv");
  });

  it("writes guarded cells, the action in the given language and the stored result word", () => {
    const rows = [
      entry(1, { deviceName: "=HYPERLINK(x)", version: "1.5.0 (10500)" }),
      entry(2, { deviceName: "Lobby, left", ip: "10.0.0.2", action: "reboot", result: "warn", code: "unknown" }),
    ];
    const text = historyCsv(rows, (a) => id.ws.history.actions[a]);
    expect(text.startsWith("\uFEFFtime_utc,device,ip,serial,action,result,code,version\r\n")).toBe(true);
    expect(text.endsWith("\r\n")).toBe(true);
    const lines = text.slice(1).split("\r\n");
    expect(lines[1]).toBe("2024-05-01T08:30:00.000Z,'=HYPERLINK(x),,TV1,Pasang,ok,,1.5.0 (10500)");
    expect(lines[2]).toBe('2024-05-01T08:30:00.000Z,"Lobby, left",10.0.0.2,TV2,Nyalakan ulang,warn,unknown,');
    expect(historyCsv(rows, (a) => en.ws.history.actions[a])).toContain(",Install,ok,");
  });
});

describe("history TVs", () => {
  it("lists the TV acted on last first, named by its oldest entry", () => {
    const list = [entry(2), entry(1, { deviceName: "New name" }), entry(2), entry(1, { deviceName: "Old name" })];
    expect(historyTvs(list)).toEqual([
      { serial: "TV2", name: "TV 2" },
      { serial: "TV1", name: "Old name" },
    ]);
  });
});
