// Records that the back end's device commands answer, as the page reads them.

export type Transport = "usb" | "tcp";
export type DeviceState = "device" | "unauthorized" | "offline" | "unknown";

export interface DeviceEntry {
  serial: string;
  transport: Transport;
  state: DeviceState;
  model?: string;
}

export interface PlatformInfo {
  platform: string;
  usb: boolean;
  adbReady: boolean;
}

export interface NetworkInfo {
  ip: string | null;
  interface: string | null;
  range: string | null;
}

export type ConnectStage = "tcpip" | "port_wait" | "connecting" | "auth_pending";

export interface ConnectProgress {
  target: string;
  stage: ConnectStage;
  waitSecs: number;
}

export interface PairResult {
  guid: string | null;
}

export interface DeviceInfo {
  serial: string;
  model: string;
  manufacturer: string;
  androidVersion: string;
  sdk: number;
}

export interface PrecheckResult {
  alreadyOwner: boolean;
  otherOwner: string | null;
  accounts: number;
  extraUsers: number;
  appInstalledVersion: string | null;
}

export interface InstalledApp {
  versionName: string | null;
  versionCode: number;
}

export interface HomeStatus {
  current: string | null;
  isOurs: boolean;
  recorded: string | null;
  deviceOwner: boolean;
}

export interface DeviceOverview {
  serial: string;
  name: string;
  model: string;
  androidVersion: string;
  sdk: number;
  ip: string | null;
  installed: InstalledApp | null;
  launcher: HomeStatus;
}

export interface DeviceDetails {
  name: string;
  manufacturer: string;
  model: string;
  androidVersion: string;
  sdk: number;
  storageFreeBytes: number | null;
  storageTotalBytes: number | null;
  ip: string | null;
  mac: string | null;
}

export type OutcomeStatus = "ok" | "warn" | "fail" | "skipped";

export interface ActionOutcome {
  serial: string;
  status: OutcomeStatus;
  code?: string;
  detail?: string;
}

export const PROVISION_STEPS = ["props", "precheck", "install", "device_owner", "grant", "launch", "verify"] as const;
export type ProvisionStep = (typeof PROVISION_STEPS)[number];

export interface StepResult {
  id: string;
  status: OutcomeStatus;
  code?: string;
  detail?: string;
  duration_ms: number;
  command?: string;
  timeout_secs?: number;
}

export interface ProvisionJob {
  serial: string;
  roomId: string;
  roomNumber: string;
  apkPath: string;
  activationCode: string | null;
  installId: string | null;
  apkVersionCode: number | null;
}

export interface ProvisionOutcome {
  serial: string;
  props: DeviceInfo | null;
  steps: StepResult[];
  ok: boolean;
}

export interface ProvisionStepEvent {
  serial: string;
  step: StepResult;
}

export interface ProvisionProgressEvent {
  serial: string;
  step: string;
  command: string;
}

export type BatchAction =
  | { type: "install"; apkPath: string; sha256: string; versionCode: number }
  | { type: "uninstall" }
  | { type: "launcher_on" }
  | { type: "launcher_off" };

export type SurveyStatus =
  | "ready"
  | "needs_debug_auth"
  | "needs_pairing_code"
  | "dev_mode_off"
  | "has_google_account"
  | "installed"
  | "unsupported";

export interface SurveyRow {
  ip: string;
  mac?: string | null;
  name?: string | null;
  brand?: string | null;
  model?: string | null;
  android_version?: string | null;
  os: string;
  status: SurveyStatus;
  our_app_version?: string | null;
  device_owner?: boolean | null;
  notes?: string | null;
}

export const REMOTE_KEYS = [
  "up",
  "down",
  "left",
  "right",
  "ok",
  "back",
  "home",
  "menu",
  "volume_up",
  "volume_down",
  "mute",
  "power",
  "channel_up",
  "channel_down",
] as const;
export type RemoteKey = (typeof REMOTE_KEYS)[number];

export const CONTROL_ACTIONS = ["reboot", "open_app", "force_stop", "clear_cache"] as const;
export type ControlAction = (typeof CONTROL_ACTIONS)[number];
