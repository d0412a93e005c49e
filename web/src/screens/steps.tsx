// The screen of each wizard step after sign-in. One line per step.
import type { FunctionComponent } from "preact";
import type { WizardStep } from "../lib/wizard/state";
import { HotelScreen } from "./login/HotelScreen";
import { AppsScreen } from "./apps/AppsScreen";
import { ConnectScreen } from "./connect/ConnectScreen";
import { InstallScreen } from "./install/InstallScreen";
import { ReleaseScreen } from "./release/ReleaseScreen";
import { ReportScreen } from "./report/ReportScreen";
import { RoomsScreen } from "./rooms/RoomsScreen";
import { SurveyScreen } from "./survey/SurveyScreen";
import type { WizardScreenProps } from "./types";

export const STEP_SCREENS: Record<Exclude<WizardStep, "login">, FunctionComponent<WizardScreenProps>> = {
  hotel: HotelScreen,
  survey: SurveyScreen,
  connect: ConnectScreen,
  release: ReleaseScreen,
  rooms: RoomsScreen,
  install: InstallScreen,
  apps: AppsScreen,
  report: ReportScreen,
};
