// The self-update panel. Self-update exists only on the phone build: here the
// panel asks the platform once, learns that it is not supported and from then
// on checks nothing, stores nothing and shows nothing.
import { useLayoutEffect } from "preact/hooks";
import type { ApiClient } from "../../lib/api/client";
import type { DeviceLayer } from "../../lib/device";

export interface UpdatePanelProps {
  api: ApiClient;
  signedIn: boolean;
  /** The wizard is installing. */
  busy: boolean;
  devices: DeviceLayer;
}

export function UpdatePanel({ devices }: UpdatePanelProps) {
  // Asked before the shell's restore starts (a layout effect, like the shell's start-up).
  useLayoutEffect(() => {
    // Only "android" supports self-update, and that flow is not part of this
    // build: whatever the answer (or a failure), the panel stays idle and empty.
    devices.adapter.platformInfo().catch(() => undefined);
  }, [devices.adapter]);
  return null;
}
