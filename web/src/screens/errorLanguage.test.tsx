// A failure shown in one language reads in the other after the switch, on
// every screen that shows one: the views keep the failure's code and put it
// into words when they draw.
import { act, fireEvent, screen, waitFor, within } from "@testing-library/preact";
import { describe, expect, it } from "vitest";
import type { DeviceAdapter } from "../lib/device/adapter";
import { en, id, type TranslationTable } from "../lib/i18n";
import type { LangRender } from "../lib/testing/render";
import { initialWizardState, type WizardState } from "../lib/wizard/state";
import { ConnectScreen } from "./connect/ConnectScreen";
import { SurveyScreen } from "./survey/SurveyScreen";
import { renderWizardScreen } from "./testing/wizard";
import { renderWorkspace, scriptedAdapter, tv } from "./workspace/testkit";

async function settle() {
  await act(async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
  });
}

function wizardAt(step: WizardState["step"]): WizardState {
  return { ...initialWizardState(), step, me: { properties: [] }, property: { id: "p", name: "P" } };
}

const offUsb = { platformInfo: async () => ({ platform: "linux", usb: false, adbReady: true }) };

/** Each case renders a screen, makes it fail, and names the text it must show. */
interface Case {
  name: string;
  show: () => Promise<LangRender>;
  text: (t: TranslationTable) => string;
}

const CASES: Case[] = [
  ...(
    [
      ["adb not ready", (t: TranslationTable) => t.connect.connectFailed],
      ["auth_pending", (t: TranslationTable) => t.pairing.errors.auth_pending],
    ] as const
  ).map(([failure, text]): Case => ({
    name: `connect screen, connect failing with ${failure}`,
    text,
    show: async () => {
      const adapter = { ...offUsb, connect: () => Promise.reject(failure) } as unknown as DeviceAdapter;
      const view = renderWizardScreen(ConnectScreen, { state: wizardAt("connect"), adapter });
      await settle();
      fireEvent.input(screen.getByLabelText(en.connect.ip), { target: { value: "10.0.0.7" } });
      fireEvent.click(screen.getByRole("button", { name: en.connect.connect }));
      await settle();
      return view;
    },
  })),
  ...(
    [
      ["invalid range: 10.0.0.x", (t: TranslationTable) => t.survey.rangeInvalid],
      ["adb not ready", (t: TranslationTable) => t.survey.scanFailed],
    ] as const
  ).map(([failure, text]): Case => ({
    name: `survey screen, scan failing with ${failure}`,
    text,
    show: async () => {
      const adapter = { surveyScan: () => Promise.reject(failure) } as unknown as DeviceAdapter;
      const view = renderWizardScreen(SurveyScreen, { state: wizardAt("survey"), adapter });
      fireEvent.click(screen.getByRole("button", { name: en.survey.scan }));
      await settle();
      return view;
    },
  })),
  {
    name: "TV tab, connect refused",
    text: (t) => t.connect.connectFailed,
    show: async () => {
      const view = renderWorkspace({ adapter: scriptedAdapter({ connect: () => Promise.reject("connect_refused") }) });
      fireEvent.input(screen.getByRole("textbox", { name: en.connect.ip }), { target: { value: "10.0.0.2" } });
      const manual = screen.getByRole("region", { name: en.ws.tv.manual });
      fireEvent.click(within(manual).getByRole("button", { name: en.connect.connect }));
      await settle();
      return view;
    },
  },
  {
    name: "TV tab, search failing",
    text: (t) => t.survey.scanFailed,
    show: async () => {
      const view = renderWorkspace({ adapter: scriptedAdapter({ surveyScan: () => Promise.reject("boom") }) });
      fireEvent.click(screen.getByRole("button", { name: en.ws.tv.discover }));
      await settle();
      return view;
    },
  },
  {
    name: "Control tab, a call that fails",
    text: (t) => t.ws.codes.unknown,
    show: async () => {
      const view = renderWorkspace({
        adapter: scriptedAdapter({ control: () => Promise.reject("adb not ready") }),
        ws: { devices: [tv("A")], active: "A", tab: "control" },
      });
      const button = await screen.findByRole("button", { name: en.ws.control.forceStop });
      await waitFor(() => expect((button as HTMLButtonElement).disabled).toBe(false));
      fireEvent.click(button);
      await settle();
      return view;
    },
  },
];

describe("failures follow the language", () => {
  it.each(CASES.map((c) => [c.name, c] as const))("%s", async (_name, c) => {
    const view = await c.show();
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain(c.text(en));
    await view.switchLang("id");
    expect(screen.getByRole("alert").textContent).toContain(c.text(id));
    expect(screen.getByRole("alert").textContent).not.toContain(c.text(en));
    await view.switchLang("en");
    expect(screen.getByRole("alert").textContent).toContain(c.text(en));
  });
});
