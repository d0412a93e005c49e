// The screen of each wizard step after sign-in. One line per step.
import type { FunctionComponent } from "preact";
import { useLang } from "../lib/i18n/context";
import type { WizardStep } from "../lib/wizard/state";
import { ConnectScreen } from "./connect/ConnectScreen";
import { HotelScreen } from "./login/HotelScreen";
import { Placeholder } from "./Placeholder";
import { SurveyScreen } from "./survey/SurveyScreen";
import type { WizardScreenProps } from "./types";

function placeholderFor(step: WizardStep): FunctionComponent<WizardScreenProps> {
  return function StepPlaceholder() {
    const { t } = useLang();
    return <Placeholder title={t.steps[step]} />;
  };
}

export const STEP_SCREENS: Record<Exclude<WizardStep, "login">, FunctionComponent<WizardScreenProps>> = {
  hotel: HotelScreen,
  survey: SurveyScreen,
  connect: ConnectScreen,
  release: placeholderFor("release"),
  rooms: placeholderFor("rooms"),
  install: placeholderFor("install"),
  apps: placeholderFor("apps"),
  report: placeholderFor("report"),
};
