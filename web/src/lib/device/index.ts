// The page's device layer, chosen once when the page loads: the shell's
// bridge when it is present, the simulated TVs otherwise.
import { shellBridge, type ShellBridge } from "../bridge";
import { DemoDeviceAdapter } from "../demo/adapter";
import { BusyTracker, bridgeDeviceAdapter, trackedAdapter, type DeviceAdapter } from "./adapter";

export interface DeviceLayer {
  bridge: ShellBridge | null;
  adapter: DeviceAdapter;
  busy: BusyTracker;
}

export function createDeviceLayer(scope: unknown = globalThis): DeviceLayer {
  const bridge = shellBridge(scope);
  const busy = new BusyTracker();
  const inner = bridge ? bridgeDeviceAdapter(bridge) : new DemoDeviceAdapter();
  return { bridge, adapter: trackedAdapter(inner, busy), busy };
}
