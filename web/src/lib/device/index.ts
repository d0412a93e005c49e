// The page's device layer, chosen once when the page loads: the shell's
// bridge when it is present, the simulated TVs otherwise (their code is
// fetched at their first use, so the desktop page never loads it).
import { shellBridge, type ShellBridge } from "../bridge";
import { BusyTracker, bridgeDeviceAdapter, deferredAdapter, trackedAdapter, type DeviceAdapter } from "./adapter";

export interface DeviceLayer {
  bridge: ShellBridge | null;
  adapter: DeviceAdapter;
  busy: BusyTracker;
}

export function createDeviceLayer(scope: unknown = globalThis): DeviceLayer {
  const bridge = shellBridge(scope);
  const busy = new BusyTracker();
  const inner = bridge
    ? bridgeDeviceAdapter(bridge)
    : deferredAdapter(() => import("../demo/adapter").then((m) => new m.DemoDeviceAdapter()));
  return { bridge, adapter: trackedAdapter(inner, busy), busy };
}
