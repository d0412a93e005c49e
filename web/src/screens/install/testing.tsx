// Component-test helper for the install road's screens: the screen inside the
// language state with the real wizard reducer, a scripted cloud and devices.
import { cleanup } from "@testing-library/preact";
import type { FunctionComponent } from "preact";
import { afterEach } from "vitest";
import type { ApiClient } from "../../lib/api/client";
import type { DeviceAdapter } from "../../lib/device/adapter";
import type { ShellBridge } from "../../lib/bridge";
import type { Language } from "../../lib/i18n";
import { initialWizardState, type WizardState } from "../../lib/wizard/state";
import { renderWizardScreen } from "../testing/wizard";
import type { WizardScreenProps } from "../types";

afterEach(() => cleanup());

export function mountScreen(
  Screen: FunctionComponent<WizardScreenProps>,
  start: Partial<WizardState>,
  opts: {
    api?: Partial<ApiClient>;
    adapter?: Partial<DeviceAdapter>;
    bridge?: ShellBridge | null;
    lang?: Language;
  } = {},
) {
  return renderWizardScreen(Screen, {
    ...opts,
    state: { ...initialWizardState(), ...start },
    adapter: opts.adapter ?? {},
  });
}

export { deferred } from "../../lib/testing/deferred";
