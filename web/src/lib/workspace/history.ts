// The workspace's action history: entries, the stored list, filters and the CSV export.
import { csvFile, dateText } from "../csv/csv";
import { uuidv4 } from "../uuid";
import type { HistoryResult } from "./logic";

export const HISTORY_KEY = "qelvo.history.v1";
/** Where a stored value that cannot be read is kept before a new list replaces it. */
export const HISTORY_BACKUP_PREFIX = "qelvo.history.v1.unreadable.";
export const HISTORY_LIMIT = 500;
/** An entry added while the page runs, one small value per entry, numbered in the order they came. */
export const HISTORY_RECENT_PREFIX = "qelvo.history.v1.recent.";
/** Set when the history was cleared while the page ran: the list under the key no longer counts. */
export const HISTORY_CLEARED_KEY = "qelvo.history.v1.cleared";

export const HISTORY_ACTIONS = [
  "install",
  "uninstall",
  "launcher_on",
  "launcher_off",
  "reboot",
  "open_app",
  "force_stop",
  "clear_cache",
] as const;
export type HistoryAction = (typeof HISTORY_ACTIONS)[number];

export interface HistoryEntry {
  id: string;
  at: string;
  serial: string;
  deviceName: string;
  ip: string;
  action: HistoryAction;
  result: HistoryResult;
  code?: string;
  version?: string;
}

export type HistoryFields = Omit<HistoryEntry, "id" | "at">;

export interface HistoryStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
  key(index: number): string | null;
  readonly length: number;
}

/** The web view's local storage, or null when it is missing or cannot be reached. */
export function browserStorage(scope: unknown = globalThis): HistoryStorage | null {
  try {
    const s = (scope as { localStorage?: HistoryStorage }).localStorage;
    return s && typeof s.getItem === "function" ? s : null;
  } catch {
    return null;
  }
}

function entryId(now: Date): string {
  try {
    if (globalThis.crypto && typeof globalThis.crypto.getRandomValues === "function") return uuidv4();
  } catch {
    // fall through to the time-based id
  }
  return `${now.getTime()}-${Math.random()}`;
}

export function newHistoryEntry(fields: HistoryFields, now: Date = new Date()): HistoryEntry {
  const e: HistoryEntry = {
    id: entryId(now),
    at: now.toISOString(),
    serial: fields.serial,
    deviceName: fields.deviceName,
    ip: fields.ip,
    action: fields.action,
    result: fields.result,
  };
  if (fields.code !== undefined) e.code = fields.code;
  if (fields.version !== undefined) e.version = fields.version;
  return e;
}

const isText = (v: unknown): v is string => typeof v === "string";

/** A stored element as an entry, or null when it is not one. */
export function readEntry(raw: unknown): HistoryEntry | null {
  if (!raw || typeof raw !== "object" || Array.isArray(raw)) return null;
  const r = raw as Record<string, unknown>;
  if (![r.id, r.at, r.serial, r.deviceName, r.ip].every(isText)) return null;
  if (!(HISTORY_ACTIONS as readonly unknown[]).includes(r.action)) return null;
  if (r.result !== "ok" && r.result !== "warn" && r.result !== "failed") return null;
  if (r.code !== undefined && r.code !== null && !isText(r.code)) return null;
  if (r.version !== undefined && r.version !== null && !isText(r.version)) return null;
  return newHistoryEntryFrom(r);
}

function newHistoryEntryFrom(r: Record<string, unknown>): HistoryEntry {
  const e: HistoryEntry = {
    id: r.id as string,
    at: r.at as string,
    serial: r.serial as string,
    deviceName: r.deviceName as string,
    ip: r.ip as string,
    action: r.action as HistoryAction,
    result: r.result as HistoryResult,
  };
  if (isText(r.code)) e.code = r.code;
  if (isText(r.version)) e.version = r.version;
  return e;
}

interface StoredRead {
  entries: HistoryEntry[];
  /** True when the stored text holds something the list cannot show (unparsable, not a list, bad entries). */
  lossy: boolean;
}

function readStored(raw: string | null): StoredRead {
  if (raw === null) return { entries: [], lossy: false };
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    return { entries: [], lossy: true };
  }
  if (!Array.isArray(parsed)) return { entries: [], lossy: true };
  const entries: HistoryEntry[] = [];
  for (const item of parsed) {
    const e = readEntry(item);
    if (e) entries.push(e);
  }
  return { entries: entries.slice(0, HISTORY_LIMIT), lossy: entries.length !== parsed.length };
}

/**
 * Most characters in one value stored while the page runs: a kilobyte even at
 * two bytes a character. A longer entry (a TV with a very long name) is kept
 * in parts under `<key>.1`, `<key>.2`, ...
 */
const RECENT_PART_CHARS = 500;

interface RecentKeys {
  /** The numbers of the recent entries, oldest first. */
  entries: number[];
  /** Every key of the recent entries and their parts. */
  all: string[];
  /** The number the next entry takes. */
  next: number;
}

function recentKey(n: number, part = 0): string {
  return part === 0 ? `${HISTORY_RECENT_PREFIX}${n}` : `${HISTORY_RECENT_PREFIX}${n}.${part}`;
}

function recentKeys(storage: HistoryStorage): RecentKeys {
  const out: RecentKeys = { entries: [], all: [], next: 1 };
  for (let i = 0; i < storage.length; i++) {
    const key = storage.key(i);
    if (key === null || !key.startsWith(HISTORY_RECENT_PREFIX)) continue;
    out.all.push(key);
    const [n, part] = key.slice(HISTORY_RECENT_PREFIX.length).split(".");
    const number = Number(n);
    // Only the numbers this book writes: a key that reads as another's number ("01", "1e3") is not one.
    if (!Number.isSafeInteger(number) || number <= 0 || String(number) !== n) continue;
    // A part left without its entry still holds its number.
    out.next = Math.max(out.next, number + 1);
    if (part === undefined) out.entries.push(number);
  }
  out.entries.sort((a, b) => a - b);
  return out;
}

function writeRecent(storage: HistoryStorage, n: number, text: string): void {
  const cuts = [0];
  while (text.length - cuts[cuts.length - 1] > RECENT_PART_CHARS) {
    let cut = cuts[cuts.length - 1] + RECENT_PART_CHARS;
    // Never between the two halves of one character.
    if (/[\uD800-\uDBFF]/.test(text[cut - 1])) cut--;
    cuts.push(cut);
  }
  // The parts first: an entry counts once its first value is there.
  for (let part = cuts.length - 1; part >= 0; part--)
    storage.setItem(recentKey(n, part), text.slice(cuts[part], cuts[part + 1]));
}

function removeRecent(storage: HistoryStorage, n: number): void {
  storage.removeItem(recentKey(n));
  for (let part = 1; storage.getItem(recentKey(n, part)) !== null; part++) storage.removeItem(recentKey(n, part));
}

function readRecent(storage: HistoryStorage, n: number): HistoryEntry | null {
  let text = storage.getItem(recentKey(n));
  if (text === null) return null;
  for (let part = 1; ; part++) {
    const more = storage.getItem(recentKey(n, part));
    if (more === null) break;
    text += more;
  }
  try {
    return readEntry(JSON.parse(text));
  } catch {
    return null; // an unreadable recent entry is skipped
  }
}

function recentEntries(storage: HistoryStorage, numbers: number[]): HistoryEntry[] {
  const out: HistoryEntry[] = [];
  for (let i = numbers.length - 1; i >= 0; i--) {
    const e = readRecent(storage, numbers[i]);
    if (e) out.push(e);
  }
  return out;
}

/**
 * The stored history, newest first: the entries added since the list under the
 * key was last written, then that list (none once it was cleared); malformed
 * entries are skipped, an unreadable list gives none of its entries.
 */
export function loadHistory(storage: HistoryStorage | null): HistoryEntry[] {
  if (!storage) return [];
  try {
    return readHistory(storage, recentKeys(storage).entries);
  } catch {
    return [];
  }
}

/** loadHistory, throwing when the storage cannot be read. */
function readHistory(storage: HistoryStorage, numbers: number[]): HistoryEntry[] {
  const recent = recentEntries(storage, numbers);
  const cleared = storage.getItem(HISTORY_CLEARED_KEY) !== null;
  const base = cleared ? [] : readStored(storage.getItem(HISTORY_KEY)).entries;
  // An entry may be in both when the page was left between writing the list and removing its recent keys.
  const seen = new Set(recent.map((e) => e.id));
  return [...recent, ...base.filter((e) => !seen.has(e.id))].slice(0, HISTORY_LIMIT);
}

/**
 * Puts the entry first, keeps 500, and stores the list. A stored value that
 * the list could not fully show is first copied under a backup key, so the
 * write never drops anything silently. Write failures keep the list in memory only.
 */
export function addHistoryEntry(
  list: HistoryEntry[],
  entry: HistoryEntry,
  storage: HistoryStorage | null,
  now: Date = new Date(),
): HistoryEntry[] {
  const next = [entry, ...list].slice(0, HISTORY_LIMIT);
  storeHistory(next, storage, now);
  return next;
}

/**
 * Stores the list. A stored value that the list could not fully show is first
 * copied under a backup key. Write failures keep the list in memory only.
 */
export function storeHistory(next: HistoryEntry[], storage: HistoryStorage | null, now: Date = new Date()): void {
  if (!storage) return;
  try {
    writeList(next, storage, now);
  } catch {
    // storage full or refused: the entry lives in memory only
  }
}

/** storeHistory, throwing when the storage refuses a write. */
function writeList(next: HistoryEntry[], storage: HistoryStorage, now: Date): void {
  const raw = storage.getItem(HISTORY_KEY);
  if (raw !== null && readStored(raw).lossy) storage.setItem(`${HISTORY_BACKUP_PREFIX}${now.getTime()}`, raw);
  storage.setItem(HISTORY_KEY, JSON.stringify(next));
}

export function clearHistory(storage: HistoryStorage | null): HistoryEntry[] {
  try {
    storage?.removeItem(HISTORY_KEY);
  } catch {
    // nothing stored to remove
  }
  return [];
}

export function historyFileName(date: Date): string {
  return `qelvo-riwayat-${dateText(date)}.csv`;
}

export const HISTORY_CSV_COLUMNS = ["time_utc", "device", "ip", "serial", "action", "result", "code", "version"];

export function historyCsv(entries: HistoryEntry[], actionLabel: (action: HistoryAction) => string): string {
  return csvFile(
    HISTORY_CSV_COLUMNS,
    entries.map((e) => [
      e.at,
      e.deviceName,
      e.ip,
      e.serial,
      actionLabel(e.action),
      e.result,
      e.code ?? "",
      e.version ?? "",
    ]),
  );
}

export interface HistoryTv {
  serial: string;
  /** The name of the TV's oldest entry in the list. */
  name: string;
}

/** The TVs of the history, the one acted on last first. */
export function historyTvs(entries: HistoryEntry[]): HistoryTv[] {
  const out: HistoryTv[] = [];
  for (const e of entries)
    if (!out.some((t) => t.serial === e.serial)) out.push({ serial: e.serial, name: e.deviceName });
  for (const tv of out) {
    for (let i = entries.length - 1; i >= 0; i--) {
      if (entries[i].serial === tv.serial) {
        tv.name = entries[i].deviceName;
        break;
      }
    }
  }
  return out;
}

/**
 * The page's one history list for a storage. A view that is shown again loads
 * it afresh; an action that ends after its view was left still adds to the
 * same list, so no writer replaces another's entries.
 *
 * While the page runs, each new entry is stored at once under a key of its own
 * and the list under the history key is left as it is; leaving the page writes
 * the whole list there and removes the entries' own keys. The web view keeps
 * its local storage in a database whose log it can only fold back while no
 * value larger than a kilobyte has been rewritten; rewriting the whole list
 * after every action made that log grow by the list's size each time, for as
 * long as the window stayed open. A clear is kept as a small mark the same way.
 */
export class HistoryBook {
  list: HistoryEntry[] = [];

  constructor(private readonly storage: HistoryStorage | null) {
    if (storage) onPageLeave(() => this.flush());
  }

  load(): HistoryEntry[] {
    if (this.storage) this.list = loadHistory(this.storage);
    return this.list;
  }

  add(entry: HistoryEntry): HistoryEntry[] {
    this.list = [entry, ...this.list].slice(0, HISTORY_LIMIT);
    const storage = this.storage;
    if (!storage) return this.list;
    try {
      let recent = recentKeys(storage);
      if (!Number.isSafeInteger(recent.next)) {
        // The numbers ran out (a key from elsewhere numbered near the largest exact one): fold the
        // recent entries into the list, which numbers the next ones from 1 again.
        this.flush();
        recent = recentKeys(storage);
        // Never write a number the reader would skip: the entry then lives in memory only.
        if (!Number.isSafeInteger(recent.next)) return this.list;
      }
      writeRecent(storage, recent.next, JSON.stringify(entry));
      // Entries past the limit can never show again: the newest 500 recent ones hide every older one.
      for (const n of recent.entries.slice(0, Math.max(0, recent.entries.length + 1 - HISTORY_LIMIT)))
        removeRecent(storage, n);
    } catch {
      // storage full or refused: the entry lives in memory only
    }
    return this.list;
  }

  /**
   * Writes the whole list under the history key and removes a clear's mark and the recent entries' keys,
   * in an order where stopping after any step leaves what the next start reads the same: the list
   * holds every recent entry before the mark goes, and the recent entries go oldest first, so the
   * ones left are always the newest of the list and are shown once, in their place.
   */
  flush(): void {
    const storage = this.storage;
    if (!storage) return;
    try {
      const recent = recentKeys(storage);
      const cleared = storage.getItem(HISTORY_CLEARED_KEY) !== null;
      if (recent.all.length === 0 && !cleared) return;
      const list = readHistory(storage, recent.entries);
      if (list.length > 0) writeList(list, storage, new Date());
      else storage.removeItem(HISTORY_KEY);
      storage.removeItem(HISTORY_CLEARED_KEY);
      for (const n of recent.entries) removeRecent(storage, n);
      // Parts left without their entry and keys of numbers this book does not write.
      for (const key of recent.all) if (storage.getItem(key) !== null) storage.removeItem(key);
    } catch {
      // storage refused: what is stored stays as it was and is read the same way next time
    }
  }

  clear(): HistoryEntry[] {
    this.list = [];
    const storage = this.storage;
    if (!storage) return this.list;
    try {
      for (const key of recentKeys(storage).all) storage.removeItem(key);
      if (storage.getItem(HISTORY_KEY) !== null) storage.setItem(HISTORY_CLEARED_KEY, "1");
    } catch {
      // nothing stored to remove
    }
    return this.list;
  }
}

function onPageLeave(run: () => void): void {
  const scope = globalThis as { addEventListener?: (type: string, fn: () => void) => void };
  if (typeof scope.addEventListener !== "function") return;
  // Closing the window reaches the page as beforeunload only.
  scope.addEventListener("beforeunload", run);
  scope.addEventListener("pagehide", run);
}

const books = new WeakMap<HistoryStorage, HistoryBook>();

/** The shared book of a storage; without storage each caller gets a book of its own. */
export function historyBookFor(storage: HistoryStorage | null): HistoryBook {
  if (!storage) return new HistoryBook(null);
  let book = books.get(storage);
  if (!book) books.set(storage, (book = new HistoryBook(storage)));
  return book;
}
