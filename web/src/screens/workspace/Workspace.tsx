// The device workspace: the signed-in technician's home screen.
import { useLang } from "../../lib/i18n/context";
import type { WorkspaceAction, WorkspaceState } from "../../lib/workspace/state";
import type { WizardScreenProps } from "../types";

export interface WorkspaceProps extends WizardScreenProps {
  ws: WorkspaceState;
  wsDispatch: (action: WorkspaceAction) => void;
  onOpenWizard: () => void;
}

export function Workspace({ onOpenWizard }: WorkspaceProps) {
  const { t } = useLang();
  return (
    <section class="placeholder" data-placeholder="true">
      <button type="button" class="btn btn-primary" onClick={onOpenWizard}>
        {t.ws.tv.provisioning}
      </button>
    </section>
  );
}
