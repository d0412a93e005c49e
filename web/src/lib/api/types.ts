// Records of the cloud API's answers and request bodies, with the fields the page reads.

export interface TokenResponse {
  access_token: string;
  expires_in: number;
  refresh_token?: string | null;
  refresh_expires_in?: number | null;
}

export interface PropertyRecord {
  id: string;
  name: string;
  property_type?: string | null;
}

export interface MeResponse {
  properties: PropertyRecord[];
  [field: string]: unknown;
}

export interface RoomRecord {
  id: string;
  number: string;
  room_type?: string | null;
  installable: boolean;
  devices: unknown[];
}

export interface ReleaseRecord {
  version_name: string | null;
  version_code: number;
  channel: string;
  size_bytes: number;
  sha256: string;
  url: string;
}

export interface ProvisionDevice {
  serial: string;
  model: string;
  android_version: string;
  app_version: string;
}

export interface ProvisionBody {
  property_id: string;
  room_id: string;
  install_id: string;
  device: ProvisionDevice;
  client: string;
}

export interface ProvisionResponse {
  device: { id: string };
  provision_id: string;
  activation: { code: string; install_id: string };
}

export type ReportStepName = "download" | "connect" | "install" | "device_owner" | "permissions" | "set_home" | "pair";
export type ReportStepResult = "ok" | "skipped" | "failed";

export interface ReportStep {
  step: ReportStepName;
  result: ReportStepResult;
  detail?: string;
  duration_ms?: number;
}

export interface ReportBody {
  provision_id: string;
  steps: ReportStep[];
  app_version: string;
}

export interface SurveyBody {
  summary: Record<string, number>;
  devices: unknown[];
}

export interface AppOffer {
  package: string;
  name: string;
  version_name: string | null;
  version_code: number;
  size_bytes: number;
  targeted: boolean;
}

export interface QueueAppsBody {
  property_id: string;
  device_ids: string[];
  packages: string[];
  install_now: boolean;
}

export interface QueueAppsResponse {
  devices: { device_id: string; queued: { package: string }[] }[];
}

export interface AppUpdate {
  version_code: number;
  version_name: string;
  sha256: string;
  size_bytes: number;
  download_url: string;
  mandatory: boolean;
  notes: { id?: string; en?: string };
}
