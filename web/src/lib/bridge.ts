// The window shell's bridge object. Its absence means the page runs in an
// ordinary browser (demo devices, memory-only session, downloads).

export type Unlisten = () => Promise<void>;

export interface ShellBridge {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
}

export function shellBridge(scope: unknown = globalThis): ShellBridge | null {
  const candidate = (scope as { __QELVO__?: unknown } | undefined)?.__QELVO__ as Partial<ShellBridge> | undefined;
  if (candidate && typeof candidate.invoke === "function" && typeof candidate.listen === "function") {
    return candidate as ShellBridge;
  }
  return null;
}

/** The text of a failure value: a text as it is, an error's message, else "". */
export function failureText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  if (failure && typeof failure === "object" && typeof (failure as { message?: unknown }).message === "string") {
    return (failure as { message: string }).message;
  }
  return "";
}
