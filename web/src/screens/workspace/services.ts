// What the workspace view hands to each of its tabs.
import type { ApiClient } from "../../lib/api/client";
import type { DeviceLayer } from "../../lib/device";
import type { DeviceAdapter } from "../../lib/device/adapter";
import type { ActionOutcome, DeviceOverview, PlatformInfo } from "../../lib/device/types";
import type { WizardAction, WizardState } from "../../lib/wizard/state";
import type { HistoryAction, HistoryEntry } from "../../lib/workspace/history";
import type { WorkspaceAction, WorkspaceState } from "../../lib/workspace/state";

export type OverviewStatus = "idle" | "loading" | "ready" | "error";

export interface WorkspaceServices {
  ws: WorkspaceState;
  wsDispatch: (action: WorkspaceAction) => void;
  wizard: WizardState;
  dispatch: (action: WizardAction) => void;
  api: ApiClient;
  devices: DeviceLayer;
  adapter: DeviceAdapter;
  platform: PlatformInfo | null;
  overview: DeviceOverview | null;
  overviewStatus: OverviewStatus;
  refresh: () => Promise<void>;
  record: (action: HistoryAction, outcome: ActionOutcome, version?: string) => void;
  onOpenWizard: () => void;
  footer: HTMLElement | null;
  diagnostics: () => string;
  /** Asks what the diagnostics text needs from the computer (the installer version) ahead of a copy. */
  prepareDiagnostics: () => void;
  history: HistoryEntry[];
  clearHistory: () => void;
}
