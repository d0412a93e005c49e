// Component tests render in either language from the first frame.
import { en } from "../i18n";
import { provideLanguage } from "../i18n/context";

provideLanguage("en", en);
