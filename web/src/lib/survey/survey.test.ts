import { describe, expect, it } from "vitest";
import type { SurveyRow } from "../device/types";
import { en, id } from "../i18n";
import {
  deviceText,
  osText,
  guidePlaceForRows,
  isRangeRefusal,
  pickTargets,
  sortRows,
  splitRanges,
  statusCounts,
  surveyCsv,
  surveyFileName,
  uploadSummary,
} from "./survey";

const row = (ip: string, status: SurveyRow["status"], extra: Partial<SurveyRow> = {}): SurveyRow => ({
  ip,
  os: "android",
  status,
  ...extra,
});

describe("range text", () => {
  it.each([
    ["192.168.10.0/24, 10.0.0.10-10.0.0.80;;", ["192.168.10.0/24", "10.0.0.10-10.0.0.80"]],
    ["  192.168.1.5\n192.168.1.9\t;, 10.0.0.1 ", ["192.168.1.5", "192.168.1.9", "10.0.0.1"]],
    ["", []],
    [" ;, ", []],
  ])("%j sends %j", (text, want) => expect(splitRanges(text)).toEqual(want));
});

describe("rows", () => {
  it("are ordered by numeric address", () => {
    const rows = [
      row("192.168.1.100", "ready"),
      row("192.168.1.20", "ready"),
      row("192.168.1.3", "ready"),
      row("10.0.0.200", "ready"),
    ];
    expect(sortRows(rows).map((r) => r.ip)).toEqual(["10.0.0.200", "192.168.1.3", "192.168.1.20", "192.168.1.100"]);
  });

  it("count every status and upload only those above 0, in status order", () => {
    const rows = [row("192.168.1.9", "unsupported"), row("192.168.1.2", "ready"), row("192.168.1.3", "ready")];
    expect(statusCounts(rows)).toEqual({
      ready: 2,
      needs_debug_auth: 0,
      needs_pairing_code: 0,
      dev_mode_off: 0,
      has_google_account: 0,
      installed: 0,
      unsupported: 1,
    });
    expect(Object.entries(uploadSummary(rows))).toEqual([
      ["ready", 2],
      ["unsupported", 1],
    ]);
  });

  it("pick the ready rows of the selection as TVs on port 5555, in row order", () => {
    const rows = sortRows([
      row("192.168.1.22", "ready"),
      row("192.168.1.21", "ready", { model: "Philips 43PUT" }),
      row("192.168.1.40", "installed"),
    ]);
    expect(pickTargets(rows, new Set(["192.168.1.22", "192.168.1.21", "192.168.1.40"]))).toEqual([
      { serial: "192.168.1.21:5555", transport: "tcp", state: "device", model: "Philips 43PUT" },
      { serial: "192.168.1.22:5555", transport: "tcp", state: "device" },
    ]);
    expect(pickTargets(rows, new Set())).toEqual([]);
  });

  it.each([
    [{ brand: "TCL", model: "TCL 43P" }, "TCL TCL 43P"],
    [{ name: "Lobby TV", model: "BRAVIA 4K" }, "BRAVIA 4K"],
    [{ brand: "LG" }, "LG"],
    [{ name: "Samsung 7 Series (43)" }, "Samsung 7 Series (43)"],
    [{ brand: null, model: "", name: null }, "—"],
    [{}, "—"],
  ] as [Partial<SurveyRow>, string][])("device column of %j is %j", (extra, want) => {
    expect(deviceText(row("192.168.1.2", "ready", extra))).toBe(want);
  });
});

describe("guide place for rows", () => {
  it.each([
    [["needs_debug_auth", "needs_pairing_code"], { place: undefined }],
    [["needs_debug_auth", "ready", "needs_debug_auth"], { place: 5 }],
    [["needs_pairing_code", "installed"], { place: "wireless" }],
    [["dev_mode_off"], { place: undefined }],
    [["ready", "installed", "unsupported", "has_google_account"], null],
    [[], null],
  ] as [SurveyRow["status"][], unknown][])("%j -> %j", (statuses, want) => {
    expect(guidePlaceForRows(statuses.map((s, i) => row(`192.168.1.${i + 1}`, s)))).toEqual(want);
  });
});

describe("survey CSV", () => {
  it("writes the 13 columns in row order with labels and fixes of the language, guarded and quoted", () => {
    const rows = sortRows([
      row("192.168.1.40", "installed", {
        brand: "Philips",
        model: "50PUS",
        our_app_version: "1.4.0",
        device_owner: true,
      }),
      row("192.168.1.3", "ready", {
        mac: "a4:5e:60:12:34:56",
        name: '=HYPERLINK("x")',
        android_version: "11",
        device_owner: false,
      }),
      row("192.168.1.50", "weird" as SurveyRow["status"], { os: "tizen", notes: "a,b" }),
    ]);
    const text = surveyCsv(rows, en);
    expect(text.startsWith("\uFEFF")).toBe(true);
    expect(text.endsWith("\r\n")).toBe(true);
    const lines = text.slice(1).split("\r\n");
    expect(lines[0]).toBe(
      "ip,mac,name,brand,model,android_version,os,status,status_label,our_app_version,device_owner,notes,fix",
    );
    expect(lines[1]).toBe(
      `192.168.1.3,a4:5e:60:12:34:56,"'=HYPERLINK(""x"")",,,11,android,ready,Ready to install,,no,,Pick it for installation.`,
    );
    expect(lines[2]).toBe(
      "192.168.1.40,,,Philips,50PUS,,android,installed,Qelvo already installed,1.4.0,yes,,No action needed. Reinstall only for a newer version.",
    );
    expect(lines[3]).toBe(`192.168.1.50,,,,,,tizen,weird,,,,"a,b",`);
    expect(lines).toHaveLength(5);
    expect(surveyCsv(rows, id).split("\r\n")[1]).toContain(id.survey.status.ready);
  });

  it.each([
    ["Grand Hotel Bali", "qelvo-survey-grand-hotel-bali-2026-12-21.csv"],
    [null, "qelvo-survey-property-2026-12-21.csv"],
    ["(((", "qelvo-survey--2026-12-21.csv"],
    ["x".repeat(240), `qelvo-survey-${"x".repeat(80)}-2026-12-21.csv`],
  ])("file name for %j is %j", (name, want) => {
    expect(surveyFileName(name, new Date("2026-12-21T23:30:00Z"))).toBe(want);
  });
});

describe("range refusals", () => {
  it.each([
    ["invalid range: 10.0.0.x", true],
    ["prefix too large: 10.0.0.0/8", true],
    ["not a private address: 8.8.8.8", true],
    ["too many hosts (max 1024)", true],
    ["adb not ready", false],
    [new Error("invalid range: x"), true],
    [{ code: 1 }, false],
  ])("%j -> %s", (failure, want) => expect(isRangeRefusal(failure)).toBe(want));
});

describe("OS column", () => {
  it.each([
    ["android", "Android", "Android"],
    ["tizen", "Tizen", "Tizen"],
    ["webos", "webOS", "webOS"],
    ["other", "Other", "Lainnya"],
    ["harmony", "Harmony", "Harmony"],
  ])("%s reads %s in English and %s in Indonesian", (os, inEnglish, inIndonesian) => {
    expect([osText(en, os), osText(id, os)]).toEqual([inEnglish, inIndonesian]);
  });
});
