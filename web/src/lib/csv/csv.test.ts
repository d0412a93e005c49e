import { describe, expect, it } from "vitest";
import type { ShellBridge } from "../bridge";
import { csvField, csvFile, dateText, saveFile, slug, SLUG_MAX } from "./csv";

describe("CSV field rule", () => {
  it.each<[string | number | null | undefined, string]>([
    ["plain", "plain"],
    ["=SUM(A1)", "'=SUM(A1)"],
    ["+62 811", "'+62 811"],
    ["-5", "'-5"],
    [-5, "'-5"],
    ["@cmd", "'@cmd"],
    ["\tx", "'\tx"],
    ["\rx", '"\'\rx"'],
    ["a,b", '"a,b"'],
    ["line\nbreak", '"line\nbreak"'],
    ['say "hi"', '"say ""hi"""'],
    ["=1,2", '"\'=1,2"'],
    ["a;b", '"a;b"'],
    ["a;=cmd|' /C calc'!A0", "\"a;=cmd|' /C calc'!A0\""],
    ["=1;2", '"\'=1;2"'],
    ["mid-dash = fine", "mid-dash = fine"],
    [null, ""],
    [undefined, ""],
    [0, "0"],
  ])("%j is written %j", (value, field) => {
    expect(csvField(value)).toBe(field);
  });
});

describe("CSV framing", () => {
  it("writes the mark, an unguarded header and CR LF line ends", () => {
    expect(
      csvFile(
        ["=ip", "a,b"],
        [
          ["1", "=x"],
          ["2", null],
        ],
      ),
    ).toBe("\uFEFF=ip,a,b\r\n1,'=x\r\n2,\r\n");
  });
  it("keeps a semicolon-split formula inside one quoted field", () => {
    // A spreadsheet that splits on ";" sees one cell starting with "a", never one starting with "=".
    const text = csvFile(["name", "note"], [["Room 1;=cmd|' /C calc'!A0", "ok"]]);
    expect(text).toBe("\uFEFFname,note\r\n\"Room 1;=cmd|' /C calc'!A0\",ok\r\n");
  });
  it("with no data holds the mark, the header and one line end", () => {
    expect(csvFile(["ip", "status"], [])).toBe("\uFEFFip,status\r\n");
  });
});

describe("file name parts", () => {
  it.each([
    ["Grand Hotel Bali", "grand-hotel-bali"],
    ["-(Villa Sunset)-", "villa-sunset"],
    ["Hôtel Ünique", "h-tel-nique"],
    ["RS  Siloam #2", "rs-siloam-2"],
    ["!!!", ""],
    ["ÄÖÜ", ""],
  ])("%s gives %j", (name, s) => {
    expect(slug(name)).toBe(s);
  });

  it("caps a long name's slug without a trailing dash", () => {
    expect(slug("a".repeat(300))).toBe("a".repeat(SLUG_MAX));
    expect(slug(`${"b".repeat(SLUG_MAX - 1)} tower`)).toBe("b".repeat(SLUG_MAX - 1));
  });

  it.each([
    [new Date("2024-03-04T23:30:00Z"), "2024-03-04"],
    [new Date("2024-03-05T00:30:00+07:00"), "2024-03-04"],
    [new Date("0999-12-31T12:00:00Z"), "0999-12-31"],
  ])("the date of %s is %s", (d, text) => {
    expect(dateText(d)).toBe(text);
  });
});

describe("saving", () => {
  it("hands the file to report_save inside the shell", async () => {
    const calls: unknown[] = [];
    const bridge: ShellBridge = {
      invoke: async (name, args) => (calls.push([name, args]), "/home/u/Downloads/x.csv"),
      listen: async () => async () => {},
    };
    expect(await saveFile("x.csv", "\uFEFFa\r\n", { bridge })).toBe("/home/u/Downloads/x.csv");
    expect(calls).toEqual([["report_save", { fileName: "x.csv", contents: "\uFEFFa\r\n" }]]);
  });

  it("offers a csv download in a browser and answers the file name", async () => {
    const blobs: Blob[] = [];
    const clicked: { href: string; download: string }[] = [];
    const doc = {
      createElement: () => {
        const a = {
          href: "",
          download: "",
          style: {} as Record<string, string>,
          click: () => clicked.push({ href: a.href, download: a.download }),
          remove() {},
        };
        return a;
      },
      body: { appendChild() {} },
    } as unknown as Document;
    const name = await saveFile("survey-grand-2024-01-01.csv", "data", {
      bridge: null,
      document: doc,
      createObjectURL: (b) => (blobs.push(b), "blob:1"),
      revokeObjectURL: () => {},
    });
    expect(name).toBe("survey-grand-2024-01-01.csv");
    expect(clicked).toEqual([{ href: "blob:1", download: "survey-grand-2024-01-01.csv" }]);
    expect(blobs[0].type).toBe("text/csv;charset=utf-8");
    expect(await blobs[0].text()).toBe("data");
  });
});
