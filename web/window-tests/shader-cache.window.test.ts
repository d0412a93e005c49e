// The GL shader cache of the sandboxed web process outlives a start on an
// ordinary desktop, where XDG_CACHE_HOME is not set: the second start finds
// the shaders of the first and compiles next to nothing again.
import { existsSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchApp, type App } from "./rig";

/** The cache's entries (files in its two-letter folders). */
function entries(dir: string): Set<string> {
  const found = new Set<string>();
  if (!existsSync(dir)) return found;
  for (const sub of readdirSync(dir, { withFileTypes: true })) {
    if (!sub.isDirectory()) continue;
    for (const f of readdirSync(join(dir, sub.name))) found.add(`${sub.name}/${f}`);
  }
  return found;
}

describe("the shader cache with XDG_CACHE_HOME unset", () => {
  let app: App;
  beforeAll(async () => {
    app = await launchApp({ unset: ["XDG_CACHE_HOME", "MESA_SHADER_CACHE_DISABLE"] });
  });
  afterAll(async () => {
    await app?.close();
  });

  /** Waits for the sign-in form, then until the cache has stopped growing for a second. */
  async function settled(dir: string): Promise<Set<string>> {
    await app.find('form[data-screen="login"]', 30_000);
    let last = -1;
    let stableSince = Date.now();
    await app.waitFor(
      async () => {
        const n = entries(dir).size;
        if (n !== last) {
          last = n;
          stableSince = Date.now();
        }
        return n > 0 && Date.now() - stableSince >= 1_000;
      },
      30_000,
      "shader cache entries",
    );
    return entries(dir);
  }

  it("keeps the first start's shaders in the app's cache folder for the next start", async () => {
    const dir = join(app.dirs.home, ".cache", "dev.korumex.qelvoinstaller", "mesa_shader_cache");
    await settled(dir);
    // The first start's count is taken once it has ended: what it still
    // compiled after settling belongs to it, not to the second start.
    let first = new Set<string>();
    await app.restart(() => {
      first = entries(dir);
    });
    const second = await settled(dir);
    expect(
      [...first].filter((e) => !second.has(e)),
      "entries lost between the starts",
    ).toEqual([]);
    const compiledAgain = second.size - first.size;
    expect(compiledAgain, `${first.size} entries after the first start, ${second.size} after the second`).toBeLessThan(
      first.size / 2,
    );
  });
});
