// Component-test helper for the install road's screens: the screen inside the
// language state with the real wizard reducer, a scripted cloud and devices.
import { cleanup } from "@testing-library/preact";
import type { FunctionComponent } from "preact";
import { afterEach } from "vitest";
import { useReducer } from "preact/hooks";
import type { ApiClient } from "../../lib/api/client";
import type { DeviceAdapter } from "../../lib/device/adapter";
import { BusyTracker } from "../../lib/device/adapter";
import type { DeviceLayer } from "../../lib/device";
import type { ShellBridge } from "../../lib/bridge";
import type { Language } from "../../lib/i18n";
import { renderWithLang } from "../../lib/testing/render";
import { initialWizardState, wizardReducer, type WizardAction, type WizardState } from "../../lib/wizard/state";
import type { WizardScreenProps } from "../types";

afterEach(() => cleanup());

export interface Mounted {
  state: () => WizardState;
  dispatch: (a: WizardAction) => void;
  actions: WizardAction[];
}

export function mountScreen(
  Screen: FunctionComponent<WizardScreenProps>,
  start: Partial<WizardState>,
  opts: { api?: Partial<ApiClient>; adapter?: Partial<DeviceAdapter>; bridge?: ShellBridge | null; lang?: Language } = {},
): Mounted & ReturnType<typeof renderWithLang> {
  const holder: { state: WizardState; dispatch: (a: WizardAction) => void } = {
    state: { ...initialWizardState(), ...start },
    dispatch: () => {},
  };
  const actions: WizardAction[] = [];
  const devices: DeviceLayer = { bridge: opts.bridge ?? null, adapter: (opts.adapter ?? {}) as DeviceAdapter, busy: new BusyTracker() };
  function Host() {
    const [state, dispatch] = useReducer((s: WizardState, a: WizardAction) => {
      return wizardReducer(s, a);
    }, holder.state);
    holder.state = state;
    holder.dispatch = (a) => {
      actions.push(a);
      dispatch(a);
    };
    return <Screen state={state} dispatch={holder.dispatch} api={(opts.api ?? {}) as ApiClient} devices={devices} />;
  }
  const rendered = renderWithLang(<Host />, opts.lang ?? "en");
  return { ...rendered, state: () => holder.state, dispatch: (a) => holder.dispatch(a), actions };
}

export { deferred } from "../../lib/testing/deferred";
