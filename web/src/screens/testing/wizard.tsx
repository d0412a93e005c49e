// Component-test helper: one wizard screen with the real wizard reducer, a
// device layer and an API client chosen by the test, inside the guide.
import type { FunctionComponent } from "preact";
import { useReducer, useState } from "preact/hooks";
import type { ApiClient } from "../../lib/api/client";
import type { ShellBridge } from "../../lib/bridge";
import type { DeviceLayer } from "../../lib/device";
import { BusyTracker, type DeviceAdapter } from "../../lib/device/adapter";
import type { Language } from "../../lib/i18n";
import { wizardReducer, type WizardAction, type WizardState } from "../../lib/wizard/state";
import { GuideProvider } from "../devmode/GuideContext";
import type { WizardScreenProps } from "../types";
import { renderWithLang } from "../../lib/testing/render";

export interface WizardHarness {
  /** The wizard state as it stands after the last render. */
  state: () => WizardState;
  /** Dispatches as the screen does; every action is kept in `actions`. */
  dispatch: (a: WizardAction) => void;
  actions: WizardAction[];
  /** Takes the screen away while the wizard stays, as a step change does (call inside act). */
  leave: () => void;
}

export function renderWizardScreen(
  Screen: FunctionComponent<WizardScreenProps>,
  opts: {
    state: WizardState;
    adapter: Partial<DeviceAdapter>;
    api?: Partial<ApiClient>;
    bridge?: ShellBridge | null;
    lang?: Language;
  },
): WizardHarness & ReturnType<typeof renderWithLang> {
  const holder: { state: WizardState; reduce: (a: WizardAction) => void; leave: () => void } = {
    state: opts.state,
    reduce: () => {},
    leave: () => {},
  };
  const actions: WizardAction[] = [];
  const devices: DeviceLayer = {
    bridge: opts.bridge ?? null,
    adapter: opts.adapter as DeviceAdapter,
    busy: new BusyTracker(),
  };
  const api = (opts.api ?? {}) as ApiClient;
  // One dispatch for the whole test, as the shell's reducer gives one.
  const dispatch = (a: WizardAction) => {
    actions.push(a);
    holder.reduce(a);
  };
  function Host() {
    const [state, reduce] = useReducer(wizardReducer, opts.state);
    const [shown, setShown] = useState(true);
    holder.state = state;
    holder.reduce = reduce;
    holder.leave = () => setShown(false);
    return shown ? <Screen state={state} dispatch={dispatch} api={api} devices={devices} /> : null;
  }
  const rendered = renderWithLang(
    <GuideProvider>
      <Host />
    </GuideProvider>,
    opts.lang ?? "en",
  );
  return { ...rendered, state: () => holder.state, dispatch, actions, leave: () => holder.leave() };
}
