// The pairing dialog as the TV tab opens it: with the chosen IP and the way on to provisioning.
import type { DeviceAdapter } from "../../lib/device/adapter";
import type { DeviceEntry } from "../../lib/device/types";
import { useLang } from "../../lib/i18n/context";

export interface WorkspacePairDialogProps {
  ip: string;
  adapter: DeviceAdapter;
  onConnected: (device: DeviceEntry) => void;
  onProvision: () => void;
  onClose: () => void;
}

export function WorkspacePairDialog({ onClose }: WorkspacePairDialogProps) {
  const { t } = useLang();
  return (
    <div class="ws-modal">
      <div class="ws-dialog" role="dialog" aria-modal="true" aria-label={t.pairing.title}>
        <h2 class="ws-dialog-title">{t.pairing.title}</h2>
        <div class="ws-dialog-actions">
          <button type="button" class="btn" onClick={onClose}>
            {t.common.cancel}
          </button>
        </div>
      </div>
    </div>
  );
}
