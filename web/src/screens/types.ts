// What the shell hands to every wizard screen.
import type { ApiClient } from "../lib/api/client";
import type { DeviceLayer } from "../lib/device";
import type { WizardAction, WizardState } from "../lib/wizard/state";

export interface WizardScreenProps {
  state: WizardState;
  dispatch: (action: WizardAction) => void;
  api: ApiClient;
  /** The device layer chosen at page load (bridge or demo adapter, busy tracker). */
  devices: DeviceLayer;
}
