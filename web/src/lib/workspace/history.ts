// The workspace's action history: entries, the stored list, filters and the CSV export.
import { csvFile, dateText } from "../csv/csv";
import { uuidv4 } from "../uuid";
import type { HistoryResult } from "./logic";

export const HISTORY_KEY = "qelvo.history.v1";
/** Where a stored value that cannot be read is kept before a new list replaces it. */
export const HISTORY_BACKUP_PREFIX = "qelvo.history.v1.unreadable.";
export const HISTORY_LIMIT = 500;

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

function readRaw(storage: HistoryStorage | null): string | null {
  if (!storage) return null;
  try {
    return storage.getItem(HISTORY_KEY);
  } catch {
    return null;
  }
}

/** The stored list, newest first; malformed entries are skipped, an unreadable value gives an empty list. */
export function loadHistory(storage: HistoryStorage | null): HistoryEntry[] {
  return readStored(readRaw(storage)).entries;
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
    const raw = readRaw(storage);
    if (raw !== null && readStored(raw).lossy) storage.setItem(`${HISTORY_BACKUP_PREFIX}${now.getTime()}`, raw);
    storage.setItem(HISTORY_KEY, JSON.stringify(next));
  } catch {
    // storage full or refused: the entry lives in memory only
  }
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
 */
export class HistoryBook {
  list: HistoryEntry[] = [];
  private pending: ReturnType<typeof setTimeout> | null = null;

  /**
   * Entries that come close together (the outcomes of one batch, a quick
   * series of actions) are stored in one write of the list, `writeDelayMs`
   * after the first of them; leaving the page writes at once.
   */
  constructor(
    private readonly storage: HistoryStorage | null,
    private readonly writeDelayMs = HISTORY_WRITE_DELAY_MS,
  ) {
    if (storage) onPageLeave(() => this.flush());
  }

  load(): HistoryEntry[] {
    if (this.pending === null) this.list = loadHistory(this.storage);
    return this.list;
  }

  add(entry: HistoryEntry): HistoryEntry[] {
    this.list = [entry, ...this.list].slice(0, HISTORY_LIMIT);
    if (this.storage && this.pending === null) this.pending = setTimeout(() => this.flush(), this.writeDelayMs);
    return this.list;
  }

  /** Stores a list that is still waiting to be written. */
  flush(): void {
    if (this.pending === null) return;
    clearTimeout(this.pending);
    this.pending = null;
    storeHistory(this.list, this.storage);
  }

  clear(): HistoryEntry[] {
    if (this.pending !== null) clearTimeout(this.pending);
    this.pending = null;
    this.list = clearHistory(this.storage);
    return this.list;
  }
}

/** How long the book gathers entries before it stores the list. */
export const HISTORY_WRITE_DELAY_MS = 1000;

function onPageLeave(run: () => void): void {
  const scope = globalThis as {
    addEventListener?: (type: string, fn: () => void) => void;
    document?: { visibilityState?: string };
  };
  if (typeof scope.addEventListener !== "function") return;
  // Closing the window reaches the page as beforeunload only.
  scope.addEventListener("beforeunload", run);
  scope.addEventListener("pagehide", run);
  scope.addEventListener("visibilitychange", () => {
    if (scope.document?.visibilityState === "hidden") run();
  });
}

const books = new WeakMap<HistoryStorage, HistoryBook>();

/** The shared book of a storage; without storage each caller gets a book of its own. */
export function historyBookFor(storage: HistoryStorage | null): HistoryBook {
  if (!storage) return new HistoryBook(null);
  let book = books.get(storage);
  if (!book) books.set(storage, (book = new HistoryBook(storage)));
  return book;
}
