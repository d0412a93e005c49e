import { act, fireEvent, screen } from "@testing-library/preact";
import { describe, expect, it, vi } from "vitest";
import type { ShellBridge } from "../../lib/bridge";
import { freshRun, type WizardState } from "../../lib/wizard/state";
import { mountScreen } from "../install/testing";
import { ReportScreen } from "./ReportScreen";

const props = (model: string) => ({ serial: "SN", model, manufacturer: "TCL", androidVersion: "11", sdk: 30 });

function start(over: Partial<WizardState> = {}): Partial<WizardState> {
  return {
    step: "report",
    me: { properties: [{ id: "p1", name: "Grand Hotel Bali" }] },
    property: { id: "p1", name: "Grand Hotel Bali" },
    apps: [{ package: "com.menu", name: "Hotel menu" }],
    appsQueue: { status: "done", error: null, byDevice: { d10: ["com.menu"] } },
    runs: {
      r101: {
        ...freshRun(),
        done: true,
        ok: true,
        deviceId: "d101",
        roomNumber: "101",
        appVersion: "1.5.0",
        props: props("A"),
        steps: [{ id: "register", status: "ok", duration_ms: 1 }],
      },
      r10: {
        ...freshRun(),
        done: true,
        ok: true,
        deviceId: "d10",
        roomNumber: "10",
        appVersion: "1.5.0",
        props: props("B"),
        steps: [{ id: "register", status: "ok", duration_ms: 1 }],
      },
      none: {
        ...freshRun(),
        done: true,
        ok: false,
        roomNumber: "",
        appVersion: "1.5.0",
        steps: [{ id: "register", status: "fail", code: "register_failed", duration_ms: 1 }],
      },
      r2: {
        ...freshRun(),
        done: true,
        ok: true,
        deviceId: "d2",
        roomNumber: "2",
        appVersion: "1.5.0",
        props: props("C"),
        steps: [{ id: "grant", status: "warn", code: "grant_failed", duration_ms: 1 }],
      },
    },
    ...over,
  };
}

function bridge(answer: () => Promise<unknown>): ShellBridge & { invoke: ReturnType<typeof vi.fn> } {
  return { invoke: vi.fn(answer), listen: async () => async () => {} };
}

const rowTexts = (c: Element, field: string) =>
  [...c.querySelectorAll(`tbody [data-field="${field}"]`)].map((e) => e.textContent);

describe("report screen", () => {
  it("sorts by room, counts the tiles and fills every column", () => {
    const m = mountScreen(ReportScreen, start());
    expect([...m.container.querySelectorAll("tbody tr")].map((r) => r.getAttribute("data-serial"))).toEqual([
      "none",
      "r2",
      "r10",
      "r101",
    ]);
    expect(m.container.querySelector('[data-field="ok-count"]')!.textContent).toBe("3succeeded");
    expect(m.container.querySelector('[data-field="failed-count"]')!.textContent).toBe("1need action");
    expect(rowTexts(m.container, "apps")).toEqual(["–", "–", "Hotel menu", "–"]);
    expect(rowTexts(m.container, "hint")[0]).toBe(
      "Installed but not registered with the server. Check the internet, then retry.",
    );
    expect(rowTexts(m.container, "hint")[1]).toContain("Cast name permission failed.");
    expect(m.container.querySelectorAll('tbody [aria-label="failed"]')).toHaveLength(1);
  });

  it("shows Queueing failed in the danger colour for the TVs that ended ok", () => {
    const m = mountScreen(ReportScreen, start({ appsQueue: { status: "failed", error: "failed", byDevice: {} } }));
    const cells = [...m.container.querySelectorAll('tbody [data-field="apps"]')];
    expect(cells.map((c) => c.textContent)).toEqual(["–", "Queueing failed", "Queueing failed", "Queueing failed"]);
    expect(cells[1].className).toBe("qi-danger");
  });

  it("keeps each run's room and app version after the property and release changed", () => {
    const m = mountScreen(ReportScreen, start());
    act(() => {
      m.dispatch({ type: "selectProperty", property: { id: "p2", name: "Other" }, rooms: [] });
      m.dispatch({
        type: "selectRelease",
        release: {
          version_name: "9.9",
          version_code: 1,
          channel: "stable",
          size_bytes: 1,
          sha256: "b".repeat(64),
          url: "https://x",
        },
      });
    });
    expect([...m.container.querySelectorAll("tbody tr td:first-child")].map((c) => c.textContent)).toEqual([
      "",
      "2",
      "10",
      "101",
    ]);
  });

  it("saves the CSV through report_save and shows where it went", async () => {
    const b = bridge(async () => "/home/tech/Downloads/qelvo-install-grand-hotel-bali-2026-12-22.csv");
    mountScreen(ReportScreen, start(), { bridge: b });
    fireEvent.click(screen.getByRole("button", { name: /Export CSV/ }));
    expect(
      await screen.findByText("Report saved: /home/tech/Downloads/qelvo-install-grand-hotel-bali-2026-12-22.csv"),
    ).toBeTruthy();
    const saves = b.invoke.mock.calls.filter((c) => c[0] === "report_save");
    expect(saves).toHaveLength(1);
    const args = saves[0][1] as { fileName: string; contents: string };
    expect(args.fileName).toMatch(/^qelvo-install-grand-hotel-bali-\d{4}-\d{2}-\d{2}\.csv$/);
    const lines = args.contents.split("\r\n");
    expect(lines[0]).toBe(
      "\uFEFFroom,serial,model,android_version,app_version,result,device_id,props,precheck,install,device_owner,grant,launch,verify,register,apps_queued,hint",
    );
    expect(lines[1]).toBe(
      ',none,,,1.5.0,failed,,,,,,,,,fail,,"Installed but not registered with the server. Check the internet, then retry."',
    );
    expect(lines[3]).toBe("10,r10,B,11,1.5.0,ok,d10,,,,,,,,ok,Hotel menu,");
  });

  it("shows a save that failed with the system's reason", async () => {
    mountScreen(ReportScreen, start(), {
      bridge: bridge(async () => Promise.reject("Permission denied (os error 13)")),
    });
    fireEvent.click(screen.getByRole("button", { name: /Export CSV/ }));
    expect((await screen.findByRole("alert")).textContent).toBe(
      "The report could not be saved: Permission denied (os error 13)",
    );
  });

  it("starts the next pass with the same sign-in", () => {
    const m = mountScreen(ReportScreen, start());
    fireEvent.click(screen.getByRole("button", { name: /Install more TVs/ }));
    expect(m.state()).toMatchObject({ step: "hotel", runs: {}, devices: [], me: start().me });
  });
});
