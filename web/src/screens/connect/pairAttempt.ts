// One attempt of the pairing dialog: pair, find the connect port, open port
// 5555 and connect, with the stages the dialog shows while it runs.
import type { DeviceAdapter, PairingErrorCode, ProgressCallback } from "../../lib/device/adapter";
import { normalizePairingError } from "../../lib/device/adapter";
import type { ConnectStage, DeviceEntry } from "../../lib/device/types";

export const PAIR_STAGES = ["pairing", "finding", "opening", "connecting", "auth"] as const;
export type PairStage = (typeof PAIR_STAGES)[number];

export type AttemptResult =
  | { kind: "connected"; device: DeviceEntry }
  | { kind: "needPort"; ip: string }
  | { kind: "auth"; ip: string }
  | { kind: "failed"; ip: string; paired: boolean; code: PairingErrorCode };

export interface StageSink {
  stage: (stage: PairStage) => void;
  /** The TV asks for approval; the back end waits this many seconds. */
  auth: (waitSecs: number) => void;
}

const STAGE_OF: Record<ConnectStage, PairStage> = {
  tcpip: "opening",
  port_wait: "opening",
  connecting: "connecting",
  auth_pending: "auth",
};

function progressTo(sink: StageSink): ProgressCallback {
  return (p) => {
    const stage = STAGE_OF[p.stage];
    if (!stage) return;
    if (stage === "auth") sink.auth(p.waitSecs);
    else sink.stage(stage);
  };
}

function fromFailure(failure: unknown, ip: string, paired: boolean): AttemptResult {
  const code = normalizePairingError(failure);
  if (code === "auth_pending" || code === "unauthorized") return { kind: "auth", ip };
  return { kind: "failed", ip, paired, code };
}

/** Makes the TV open port 5555 from its wireless-debugging port and connects there. */
export async function wirelessAttempt(
  adapter: DeviceAdapter,
  ip: string,
  port: number,
  paired: boolean,
  sink: StageSink,
): Promise<AttemptResult> {
  sink.stage("opening");
  try {
    return { kind: "connected", device: await adapter.wirelessConnect(ip, port, progressTo(sink)) };
  } catch (failure) {
    return fromFailure(failure, ip, paired);
  }
}

/** Pairs with the code, then finds the connect port and connects through it. */
export async function pairAttempt(
  adapter: DeviceAdapter,
  ip: string,
  port: number,
  code: string,
  sink: StageSink,
): Promise<AttemptResult> {
  sink.stage("pairing");
  let guid: string | null;
  try {
    guid = (await adapter.pair(ip, port, code))?.guid ?? null;
  } catch (failure) {
    return { kind: "failed", ip, paired: false, code: normalizePairingError(failure) };
  }
  sink.stage("finding");
  let connectPort: number | null = null;
  try {
    connectPort = await adapter.findConnectPort(ip, guid);
  } catch {
    connectPort = null;
  }
  if (connectPort === null || connectPort === undefined) return { kind: "needPort", ip };
  const result = await wirelessAttempt(adapter, ip, connectPort, true, sink);
  if (result.kind === "failed" && (result.code === "connect_refused" || result.code === "protocol"))
    return { kind: "needPort", ip };
  return result;
}

/** Connects on port 5555 again once the technician has approved on the TV. */
export async function retryAttempt(adapter: DeviceAdapter, ip: string, sink: StageSink): Promise<AttemptResult> {
  sink.stage("connecting");
  try {
    return { kind: "connected", device: await adapter.connect(ip, 5555, progressTo(sink)) };
  } catch (failure) {
    return fromFailure(failure, ip, true);
  }
}
