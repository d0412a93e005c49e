// @vitest-environment happy-dom
import { describe, expect, it, vi } from "vitest";
import { en, id } from "../i18n";
import {
  HISTORY_BACKUP_PREFIX,
  HISTORY_KEY,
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
  class CountingStorage extends MemoryStorage {
    writes = 0;
    setItem(k: string, v: string) {
      this.writes++;
      super.setItem(k, v);
    }
  }
  const entry = (serial: string) =>
    newHistoryEntry({ serial, deviceName: serial, ip: "", action: "reboot", result: "ok" });
  const storedSerials = (s: MemoryStorage) =>
    (JSON.parse(s.getItem(HISTORY_KEY) ?? "[]") as HistoryEntry[]).map((e) => e.serial);

  it("stores entries that come close together in one write, and shows them at once", () => {
    vi.useFakeTimers();
    try {
      const storage = new CountingStorage();
      const book = new HistoryBook(storage, 250);
      book.load();
      for (const s of ["A", "B", "C"]) book.add(entry(s));
      expect(book.list.map((e) => e.serial)).toEqual(["C", "B", "A"]);
      expect(book.load().map((e) => e.serial)).toEqual(["C", "B", "A"]);
      expect(storage.writes).toBe(0);
      vi.advanceTimersByTime(250);
      expect(storage.writes).toBe(1);
      expect(storedSerials(storage)).toEqual(["C", "B", "A"]);
      book.add(entry("D"));
      vi.advanceTimersByTime(250);
      expect(storage.writes).toBe(2);
      expect(storedSerials(storage)).toEqual(["D", "C", "B", "A"]);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each(["beforeunload", "pagehide"])("writes a waiting list at %s, and clearing drops one", (leaving) => {
    const storage = new CountingStorage();
    const book = new HistoryBook(storage, 60_000);
    book.add(entry("A"));
    window.dispatchEvent(new Event(leaving));
    expect(storedSerials(storage)).toEqual(["A"]);
    book.add(entry("B"));
    book.clear();
    book.flush();
    expect(storage.getItem(HISTORY_KEY)).toBeNull();
    expect(storage.writes).toBe(1);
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
