// What each back-end command answers and what each event carries, as the page
// reads them. Every call and subscription of the page goes through these two
// tables, and the back end's contract test checks real answers against them.
import type { ShellBridge } from "./bridge";
import type {
  ActionOutcome,
  ConnectProgress,
  DeviceDetails,
  DeviceEntry,
  DeviceInfo,
  DeviceOverview,
  NetworkInfo,
  PairResult,
  PlatformInfo,
  PrecheckResult,
  ProvisionOutcome,
  ProvisionProgressEvent,
  ProvisionStepEvent,
  SurveyRow,
} from "./device/types";
import type { SecureStatus } from "./session/store";

export interface AppVersion {
  versionName: string;
  versionCode: number;
}

/** A workspace batch's event: one TV's outcome. */
export interface WorkspaceActionEvent {
  outcome: ActionOutcome;
}

/**
 * The provisioning run that the back end keeps for the page: the batch that runs, or the last
 * one that ended, until a page has taken its outcomes.
 */
export interface KeptRun {
  running: boolean;
  /** The TVs of the batch, in job order. */
  serials: string[];
  /** Every step event of the batch so far. */
  steps: ProvisionStepEvent[];
  /** The last progress event of each TV that is still working. */
  live: ProvisionProgressEvent[];
  /** The batch's answer, once it has ended. */
  outcomes: ProvisionOutcome[] | null;
  /** What the page handed the batch to keep with the run. */
  page: unknown;
}

/** Command name → its answer. A command that answers nothing answers null. */
export interface CommandAnswers {
  platform_info: PlatformInfo;
  app_version: AppVersion;
  network_info: NetworkInfo;
  secure_get: string | null;
  secure_set: null;
  secure_clear: null;
  secure_status: SecureStatus;
  ensure_adb: null;
  /** The path of the cached APK. */
  apk_fetch: string;
  device_list: DeviceEntry[];
  device_connect: DeviceEntry;
  device_wireless_connect: DeviceEntry;
  device_pair: PairResult;
  device_find_connect_port: number | null;
  device_props: DeviceInfo;
  device_precheck: PrecheckResult;
  device_details: DeviceDetails;
  device_overview: DeviceOverview;
  /** Base64 text of a PNG. */
  device_screenshot: string;
  device_control: ActionOutcome;
  remote_key: ActionOutcome;
  remote_text: ActionOutcome;
  provision_batch: ProvisionOutcome[];
  provision_run: KeptRun | null;
  app_install: ActionOutcome;
  app_uninstall: ActionOutcome;
  launcher_set: ActionOutcome;
  workspace_batch: ActionOutcome[];
  /** The addresses that answered, as IPv4 texts. */
  lan_scan: string[];
  survey_scan: SurveyRow[];
  /** The path of the written file. */
  report_save: string;
  self_update_cleanup: null;
}

/** Commands that this platform answers only with the failure "unsupported"; the page calls neither. */
export type UnsupportedCommand = "self_update_download" | "self_update_install";

/** Event name → its payload. */
export interface EventPayloads {
  "device://connect-progress": ConnectProgress;
  "provision://progress": ProvisionProgressEvent;
  "provision://step": ProvisionStepEvent;
  "workspace://action": WorkspaceActionEvent;
}

export type CommandName = keyof CommandAnswers;
export type EventName = keyof EventPayloads;

/** Calls one command; the answer is typed by the table above. */
export function invokeCommand<N extends CommandName>(
  bridge: ShellBridge,
  name: N,
  args: Record<string, unknown> = {},
): Promise<CommandAnswers[N]> {
  return bridge.invoke(name, args) as Promise<CommandAnswers[N]>;
}
