// Component-test helper: one wizard screen with the real wizard reducer, a
// device layer and an API client chosen by the test, inside the guide.
import type { FunctionComponent } from "preact";
import { useReducer } from "preact/hooks";
import type { ApiClient } from "../../lib/api/client";
import type { ShellBridge } from "../../lib/bridge";
import type { DeviceLayer } from "../../lib/device";
import { BusyTracker, type DeviceAdapter } from "../../lib/device/adapter";
import type { Language } from "../../lib/i18n";
import { wizardReducer, type WizardState } from "../../lib/wizard/state";
import { GuideProvider } from "../devmode/GuideContext";
import type { WizardScreenProps } from "../types";
import { renderWithLang } from "../../lib/testing/render";

export interface WizardHarness {
  /** The wizard state as it stands after the last render. */
  state: () => WizardState;
}

export function renderWizardScreen(
  Screen: FunctionComponent<WizardScreenProps>,
  opts: { state: WizardState; adapter: DeviceAdapter; api?: Partial<ApiClient>; bridge?: ShellBridge | null; lang?: Language },
): WizardHarness {
  let current = opts.state;
  const devices: DeviceLayer = { bridge: opts.bridge ?? null, adapter: opts.adapter, busy: new BusyTracker() };
  const api = (opts.api ?? {}) as ApiClient;
  function Host() {
    const [state, dispatch] = useReducer(wizardReducer, opts.state);
    current = state;
    return <Screen state={state} dispatch={dispatch} api={api} devices={devices} />;
  }
  renderWithLang(
    <GuideProvider>
      <Host />
    </GuideProvider>,
    opts.lang ?? "en",
  );
  return { state: () => current };
}
