// Copying the diagnostics text: the clipboard service first, then the
// web view's copy command on a hidden text area.

export interface CopyEnvironment {
  clipboard?: { writeText(text: string): Promise<void> } | null;
  document?: Document | null;
}

function defaultEnvironment(): CopyEnvironment {
  const nav = (globalThis as { navigator?: Navigator }).navigator;
  return { clipboard: nav?.clipboard ?? null, document: (globalThis as { document?: Document }).document ?? null };
}

function copyWithCommand(text: string, doc: Document): boolean {
  const area = doc.createElement("textarea");
  area.value = text;
  area.readOnly = true;
  area.setAttribute("readonly", "");
  area.setAttribute("aria-hidden", "true");
  Object.assign(area.style, { position: "fixed", top: "0", left: "0", opacity: "0", pointerEvents: "none" });
  doc.body.appendChild(area);
  try {
    area.select();
    return doc.execCommand("copy") === true;
  } finally {
    area.remove();
  }
}

/** Puts the text on the clipboard; answers whether that worked. Never throws. */
export async function copyText(text: string, env: CopyEnvironment = defaultEnvironment()): Promise<boolean> {
  if (env.clipboard && typeof env.clipboard.writeText === "function") {
    try {
      await env.clipboard.writeText(text);
      return true;
    } catch {
      // fall back to the copy command
    }
  }
  try {
    return env.document ? copyWithCommand(text, env.document) : false;
  } catch {
    return false;
  }
}

export interface CopyResult {
  copied: boolean;
  /** The text that was built; shown for copying by hand when not copied. */
  text: string;
}

/** The copy button's press: builds the text afresh and copies it. */
export async function copyDiagnostics(build: () => string, env?: CopyEnvironment): Promise<CopyResult> {
  const text = build();
  return { copied: await copyText(text, env), text };
}
