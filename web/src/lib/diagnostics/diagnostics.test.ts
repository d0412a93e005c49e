import { describe, expect, it } from "vitest";
import { ApiError } from "../api/client";
import { freshRun, initialWizardState } from "../wizard/state";
import { wizardDiagnostics, workspaceDiagnostics } from "./builders";
import { copyDiagnostics, copyText } from "./copy";
import {
  cleanField,
  diagnosticsText,
  platformWord,
  RecentErrors,
  registerFailureText,
  stepLine,
  systemName,
} from "./log";
import { redact } from "./redact";

describe("redact", () => {
  it.each([
    ["password: hunter2", "password: <redacted>"],
    ["token=abc123", "token=<redacted>"],
    ['PIN = "12 34"', "PIN = <redacted>"],
    ["api-key:xyz", "api-key:<redacted>"],
    ["Authorization: Bearer abc.def", "Authorization: Bearer <redacted>"],
    ["BEARER eyJhbGciOi.eyJzdWIi.sig-_", "BEARER <redacted>"],
    ["jwt eyJhbGciOi.eyJzdWIi.c2ln here", "jwt <token> here"],
    ['{"password":"p\\"w d","user":"x"}', '{"password":"<redacted>","user":"x"}'],
    ['{"refresh_token": "krt-abc", "pin":1234}', '{"refresh_token": "<redacted>", "pin":"<redacted>"}'],
    [
      "am start --es iptv.activation_code K7M2QX --es iptv.install_id abc",
      "am start --es iptv.activation_code <redacted> --es iptv.install_id <redacted>",
    ],
    ["id 0F8FAD5B-D9CB-469F-A165-70867728950E done", "id <uuid> done"],
    ["mail tech.one+x@hotel-bali.co.id now", "mail <email> now"],
    ["k Zm9vYmFyYmF6cXV4MTIzNDU2Nzg5MGFiY2Rl==", "k <redacted>"],
    ["path ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGH stays", "path ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGH stays"],
    ["otp 123456 ok", "otp <6 digits> ok"],
    ["n 1234567 stays", "n 1234567 stays"],
    ["code K7M2QX shown", "code <code> shown"],
    ["code: K7M2QX shown", "code: <redacted> shown"],
    ["act K7M2QX", "act <code>"],
    ["no KOM2QX", "no KOM2QX"],
    ["no ABCDEF", "no ABCDEF"],
    ["no 234567x", "no 234567x"],
    ["keyboard: fine", "keyboard: fine"],
  ])("%s", (input, expected) => {
    expect(redact(input)).toBe(expected);
  });
});

describe("recent errors", () => {
  it("keeps the last ten, oldest first, with UTC time, context and the scrubbed message cut to 300", () => {
    const errors = new RecentErrors(() => new Date(Date.UTC(2024, 0, 2, 3, 4, 5)));
    for (let i = 1; i <= 12; i++) errors.record("adb", `failure ${i}`);
    const list = errors.list();
    expect(list).toHaveLength(10);
    expect(list[0]).toBe("03:04:05 adb: failure 3");
    expect(list[9]).toBe("03:04:05 adb: failure 12");
    errors.record("install", "x ".repeat(500) + "password: secret");
    expect(errors.list()[9]).toBe(`03:04:05 install: ${"x ".repeat(150)}`);
  });

  it.each<[unknown, string]>([
    [new Error("adb not ready"), "adb not ready"],
    ["auth_pending", "auth_pending"],
    [{ code: 1 }, '{"code":"<redacted>"}'],
    [42, "42"],
  ])("records %j as %s", (failure, message) => {
    const errors = new RecentErrors(() => new Date(0));
    errors.record("connect", failure);
    expect(errors.list()[0]).toBe(`00:00:00 connect: ${message}`);
  });

  it("gives the register message of an ApiError as status and code", () => {
    expect(registerFailureText(new ApiError(409, "room_taken", "x"))).toBe("409 room_taken");
    expect(registerFailureText("adb not ready")).toBe("adb not ready");
  });
});

describe("fields and user agent", () => {
  it.each<[string | null, number, string]>([
    ["  TV-1\u00e9\u2013x ", 60, "TV-1x"],
    ["", 60, "-"],
    [null, 60, "-"],
    ["\u00e9\u00e9", 60, "-"],
    ["abcdefghij", 4, "abcd"],
  ])("cleans %j to %j", (value, max, out) => {
    expect(cleanField(value, max)).toBe(out);
  });

  it.each<[string | null, string, string]>([
    ["Mozilla/5.0 (Linux; Android 11.0.1; TV) AppleWebKit", "android", "Android 11.0.1"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "windows", "Windows"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)", "desktop", "macOS"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit", "desktop", "unknown"],
    [null, "unknown", "unknown"],
  ])("user agent %s", (ua, platform, system) => {
    expect(platformWord(ua)).toBe(platform);
    expect(systemName(ua)).toBe(system);
  });
});

describe("diagnostics text", () => {
  it.each([
    [
      { id: "props", status: "ok" as const, duration_ms: 1234, command: "getprop", detail: "ignored when ok" },
      "  props ok 1.2 s [getprop]",
    ],
    [
      {
        id: "install",
        status: "fail" as const,
        code: "timeout",
        duration_ms: 60000,
        command: "install",
        timeout_secs: 60,
        detail: "no\n answer  token=abc",
      },
      "  install fail timeout 60.0 s [install] (timeout 60 s) — no answer token=<redacted>",
    ],
    [{ id: "grant", status: "warn" as const, duration_ms: 5, detail: "" }, "  grant warn 0.0 s"],
  ])("step line %#", (step, line) => {
    expect(stepLine(step)).toBe(line);
  });

  const base = {
    installerVersion: "0.1.6",
    userAgent: "x (Windows NT 10.0)",
    errors: [] as string[],
    now: new Date(Date.UTC(2024, 4, 6, 7, 8, 9, 10)),
  };

  it("builds the wizard text", () => {
    const s = {
      ...initialWizardState(),
      step: "install" as const,
      devices: [
        { serial: "10.0.0.5:5555", transport: "tcp" as const, state: "device" as const, model: "Entry model" },
        { serial: "USB\u00e91", transport: "usb" as const, state: "unauthorized" as const, model: "" },
      ],
      runs: {
        "10.0.0.5:5555": {
          ...freshRun(),
          props: { serial: "S", model: "Props model", manufacturer: "M", androidVersion: "11", sdk: 30 },
          steps: [{ id: "props", status: "ok" as const, duration_ms: 250, command: "getprop" }],
        },
      },
      release: { version_name: null, version_code: 10500, channel: "stable", size_bytes: 1, sha256: "a", url: "u" },
    };
    const text = diagnosticsText(wizardDiagnostics(s, { ...base, errors: ["01:02:03 install: pin=1234"] }));
    expect(text.split("\n")).toEqual([
      "Qelvo Installer diagnostics",
      "time: 2024-05-06T07:08:09.010Z",
      "installer: 0.1.6 (windows)",
      "phone/pc: Windows",
      "context: wizard",
      "tvs: 2",
      "TV 1: 10.0.0.5:5555 · Props model · Android 11 · app -",
      "  props ok 0.3 s [getprop]",
      "TV 2: USB1 · - · Android - · app -",
      "recent:",
      "  wizard step: install",
      "  release - (10500)",
      "errors:",
      "  01:02:03 install: pin=<redacted>",
    ]);
  });

  it("builds the workspace text and ends with errors: none", () => {
    const overview = {
      serial: "a",
      name: "TV",
      model: "Philips",
      androidVersion: "11",
      sdk: 30,
      ip: null,
      installed: { versionName: "1.5.0", versionCode: 10500 },
      launcher: { current: null, isOurs: false, recorded: null, deviceOwner: false },
    };
    const history = Array.from({ length: 12 }, (_, i) => ({
      at: `t${i}`,
      serial: "a",
      action: "install",
      result: "failed",
      code: i === 0 ? "timeout" : undefined,
    }));
    const input = workspaceDiagnostics(
      [
        { serial: "a", state: "device", model: "ignored" },
        { serial: "b", state: "offline", model: "Box" },
      ],
      overview,
      history,
      base,
    );
    const lines = diagnosticsText(input).split("\n");
    expect(lines.slice(4, 9)).toEqual([
      "context: workspace",
      "tvs: 2",
      "TV 1: a (device) · Philips · Android 11 · app 1.5.0 (10500)",
      "TV 2: b (offline) · Box · Android - · app -",
      "recent:",
    ]);
    expect(lines[9]).toBe("  t0 a install failed timeout");
    expect(lines.filter((l) => l.startsWith("  t"))).toHaveLength(10);
    expect(lines[lines.length - 1]).toBe("errors: none");
    const absent = workspaceDiagnostics([{ serial: "a", state: "device" }], { ...overview, installed: null }, [], base);
    expect(diagnosticsText(absent)).toContain("TV 1: a (device) · Philips · Android 11 · app not installed");
  });
});

describe("copying", () => {
  function fakeDocument(copyWorks: boolean | "throws") {
    const appended: { value: string; removed: boolean }[] = [];
    const doc = {
      createElement: () => {
        const el = {
          value: "",
          readOnly: false,
          style: {},
          removed: false,
          setAttribute() {},
          select() {},
          remove() {
            el.removed = true;
          },
        };
        return el;
      },
      body: { appendChild: (el: { value: string; removed: boolean }) => appended.push(el) },
      execCommand: () => {
        if (copyWorks === "throws") throw new Error("no");
        return copyWorks;
      },
    };
    return { doc: doc as unknown as Document, appended };
  }

  it("uses the clipboard service first", async () => {
    const written: string[] = [];
    const result = await copyDiagnostics(() => "log", {
      clipboard: { writeText: async (t) => void written.push(t) },
      document: null,
    });
    expect(result).toEqual({ copied: true, text: "log" });
    expect(written).toEqual(["log"]);
  });

  it.each<[string, boolean | "throws", boolean]>([
    ["copy command works", true, true],
    ["copy command refuses", false, false],
    ["copy command throws", "throws", false],
  ])("falls back to a hidden text area: %s", async (_n, works, copied) => {
    const { doc, appended } = fakeDocument(works);
    const ok = await copyText("the log", {
      clipboard: {
        writeText: async () => {
          throw new Error("denied");
        },
      },
      document: doc,
    });
    expect(ok).toBe(copied);
    expect(appended).toHaveLength(1);
    expect(appended[0].value).toBe("the log");
    expect(appended[0].removed).toBe(true);
  });

  it("answers not copied with neither service nor document, keeping the text", async () => {
    expect(await copyDiagnostics(() => "whole log", { clipboard: null, document: null })).toEqual({
      copied: false,
      text: "whole log",
    });
  });
});
