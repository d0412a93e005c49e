// The install screen's live entries, one per TV: a progress event changes its
// TV's entry and wakes that TV's card only, not the whole screen.
import { useEffect, useState } from "preact/hooks";
import type { LiveEntry } from "../../lib/provisioning/run";

export class LiveEntries {
  private readonly entries = new Map<string, LiveEntry>();
  private readonly listeners = new Map<string, Set<() => void>>();

  get(serial: string): LiveEntry | undefined {
    return this.entries.get(serial);
  }

  /** Sets (or with null clears) a TV's entry; `serial` null clears them all. */
  set(serial: string | null, entry: LiveEntry | null): void {
    const changed = serial === null ? [...this.entries.keys()] : [serial];
    if (serial === null) this.entries.clear();
    else if (entry === null) this.entries.delete(serial);
    else this.entries.set(serial, entry);
    for (const s of changed) for (const wake of this.listeners.get(s) ?? []) wake();
  }

  subscribe(serial: string, wake: () => void): () => void {
    const set = this.listeners.get(serial) ?? new Set();
    set.add(wake);
    this.listeners.set(serial, set);
    return () => set.delete(wake);
  }
}

/** A TV's live entry, redrawing the caller whenever that entry changes. */
export function useLiveEntry(entries: LiveEntries, serial: string): LiveEntry | undefined {
  const [, redraw] = useState(0);
  useEffect(() => entries.subscribe(serial, () => redraw((n) => n + 1)), [entries, serial]);
  return entries.get(serial);
}
