// A view's asynchronous work, one piece at a time, with its busy mark.
//
// What a piece of work does to the wizard, the workspace, the history or the
// error log happens inside `work` and always takes effect, also when the view
// has gone meanwhile. Only the view's own state (its busy mark and what the
// `done` and `failed` handlers and `view` change) is dropped once it has gone.
import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { recentErrors } from "../diagnostics/log";

export interface TaskHandlers<T> {
  /** The view's own state after the work answered; skipped when the view has gone. */
  done?: (value: T) => void;
  /** The view's own state after the work failed; skipped when the view has gone. */
  failed?: (failure: unknown) => void;
}

/** What a piece of work is handed: the view's abort signal and a way to change its busy mark. */
export interface TaskStep<K extends string> {
  /** Aborts when the view goes away. */
  signal: AbortSignal;
  /** Changes the busy mark while the work runs (work of several stages). */
  mark: (key: K) => void;
}

export interface ViewTask<K extends string> {
  /** The key of the work that runs, or null. */
  busy: K | null;
  /** Runs `work` unless another piece of this task runs (then answers false at once). */
  run: <T>(key: K, work: (step: TaskStep<K>) => Promise<T>, handlers?: TaskHandlers<T>) => Promise<boolean>;
  /** Changes the view's own state, but only while the view is there (progress during the work). */
  view: (change: () => void) => void;
}

export function useViewTask<K extends string = string>(): ViewTask<K> {
  const [busy, setBusy] = useState<K | null>(null);
  const present = useRef(true);
  const running = useRef(false);
  const abort = useRef<AbortController | null>(null);
  useEffect(() => {
    present.current = true;
    abort.current = new AbortController();
    return () => {
      present.current = false;
      abort.current?.abort();
    };
  }, []);

  const view = useCallback((change: () => void) => {
    if (present.current) change();
  }, []);

  const run = useCallback(
    async <T>(key: K, work: (step: TaskStep<K>) => Promise<T>, handlers: TaskHandlers<T> = {}): Promise<boolean> => {
      if (running.current) return false;
      running.current = true;
      setBusy(key);
      const signal = abort.current?.signal ?? new AbortController().signal;
      try {
        const value = await work({ signal, mark: (next) => view(() => setBusy(next)) });
        view(() => handlers.done?.(value));
      } catch (failure) {
        view(() => handlers.failed?.(failure));
      } finally {
        running.current = false;
        view(() => setBusy(null));
      }
      return true;
    },
    [view],
  );

  return { busy, run, view };
}

/** `work`, its failure recorded in the error log under `context` (whatever becomes of the view) and passed on. */
export async function logged<T>(context: string, work: Promise<T>): Promise<T> {
  try {
    return await work;
  } catch (failure) {
    recentErrors.record(context, failure);
    throw failure;
  }
}
