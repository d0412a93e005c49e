import { describe, expect, it } from "vitest";
import { codeMessage, en, id, interpolate, keyPaths, lookup, placeholders, tables } from "./index";

function leafTexts(table: object): Map<string, string> {
  const out = new Map<string, string>();
  const walk = (node: unknown, path: string) => {
    if (typeof node === "string") out.set(path, node);
    else if (Array.isArray(node)) node.forEach((rec, i) => walk(rec, `${path}[${i}]`));
    else if (node && typeof node === "object")
      for (const [k, v] of Object.entries(node)) walk(v, path ? `${path}.${k}` : k);
  };
  walk(table, "");
  return out;
}

describe("translation tables", () => {
  it("hold the same 466 keys per area in both languages", () => {
    const idKeys = keyPaths(id);
    const enKeys = keyPaths(en);
    expect(idKeys.sort()).toEqual(enKeys.sort());
    expect(enKeys).toHaveLength(466);
    const area = (k: string) =>
      ["ws", "update", "devmode", "pairing", "run"].includes(k.split(".")[0]) ? k.split(".")[0] : "root";
    const counts: Record<string, number> = {};
    for (const k of enKeys) counts[area(k)] = (counts[area(k)] ?? 0) + 1;
    expect(counts).toEqual({ root: 184, ws: 152, update: 18, devmode: 41, pairing: 43, run: 28 });
  });

  it("use the same placeholders and list shapes in both languages, and no empty texts", () => {
    const e = leafTexts(en);
    const i = leafTexts(id);
    expect([...i.keys()].sort()).toEqual([...e.keys()].sort());
    let withPlaceholders = 0;
    for (const [path, text] of e) {
      expect(text.length, path).toBeGreaterThan(0);
      expect(i.get(path)!.length, path).toBeGreaterThan(0);
      expect(placeholders(i.get(path)!).sort(), path).toEqual(placeholders(text).sort());
      if (placeholders(text).length > 0) withPlaceholders++;
    }
    expect(withPlaceholders).toBe(37);
    expect(en.devmode.steps).toHaveLength(6);
    expect(en.devmode.variants).toHaveLength(2);
    expect(en.devmode.wireless.steps).toHaveLength(5);
  });

  it("keep the typographic characters", () => {
    expect(id.common.loading).toBe("Memuat…");
    expect(en.scanHelp.noLan).toContain("Wi\u2011Fi");
    expect(en.connect.connectFailed).toContain("11\u201314");
    expect(en.connect.adbHelp).toContain("Google\u2019s");
    expect(en.survey.fix.dev_mode_off).toContain("7\u00d7");
    expect(en.ws.help.tv_newer).toContain(" \u2014 ");
    expect(en.pairing.intro).toContain(" \u2192 ");
    for (const table of [en, id]) for (const text of leafTexts(table).values()) expect(text).not.toContain("Wi-Fi");
  });

  it("are reached by dotted paths", () => {
    expect(lookup(tables.id, "steps.login")).toBe("Masuk");
    expect(lookup(tables.en, "ws.nav.tv")).toBe("TV");
    expect(lookup(tables.en, "update.errors.offline")).toBe(en.update.errors.offline);
    expect(lookup(tables.en, "ws.nav")).toBeUndefined();
    expect(lookup(tables.en, "no.such.key")).toBeUndefined();
  });
});

describe("interpolate", () => {
  it.each([
    ["Step {n} of {total}", { n: 2, total: 6 }, "Step 2 of 6"],
    ["build {n}", {}, "build {n}"],
    ["build {n}", { m: 1 }, "build {n}"],
    ["{n} and {n}", { n: 3 }, "3 and 3"],
    ["value {a}", { a: "{n}", n: 9 }, "value {n}"],
    ["{ n } {n-1} {}", { n: 1 }, "{ n } {n-1} {}"],
    ["{free} of {total}", { free: "1.5 GB", total: 0 }, "1.5 GB of 0"],
  ])("%s with %j gives %s", (text, values, expected) => {
    expect(interpolate(text, values)).toBe(expected);
  });
});

describe("codeMessage", () => {
  it.each([
    ["device_owner_locked", en.ws.codes.device_owner_locked],
    ["offline", en.ws.codes.offline],
    ["no_such_code", en.ws.codes.unknown],
    ["", en.ws.codes.unknown],
    [undefined, en.ws.codes.unknown],
    [null, en.ws.codes.unknown],
    ["toString", en.ws.codes.unknown],
  ])("ws code %s", (code, expected) => {
    expect(codeMessage(en.ws, code)).toBe(expected);
  });

  it("gives the documented texts", () => {
    expect(codeMessage(en.ws, "device_owner_locked")).toBe(
      "Pallomo+ is a release Device Owner and cannot be released over ADB. Factory reset the TV to remove it.",
    );
    expect(codeMessage(en.ws, "nope")).toBe("Command failed. Retry; if it repeats, contact the Korumex team.");
    expect(codeMessage(id.ws, "nope")).toBe("Perintah gagal. Coba lagi; bila berulang, hubungi tim Korumex.");
  });
});
