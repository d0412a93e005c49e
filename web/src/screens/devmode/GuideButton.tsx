// "See how to turn it on": opens the developer-mode guide at a place (the top when none).
import { CircleHelp } from "lucide-preact";
import { useLang } from "../../lib/i18n/context";
import { useGuide, type GuidePlace } from "./GuideContext";

export function GuideButton({ place }: { place?: GuidePlace }) {
  const { t } = useLang();
  const guide = useGuide();
  return (
    <button type="button" class="btn-link" onClick={() => guide.open(place)}>
      <CircleHelp size={16} aria-hidden="true" /> {t.devmode.open}
    </button>
  );
}
