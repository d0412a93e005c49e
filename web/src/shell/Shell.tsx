// The root view: header bar, banners, the update panel, the wizard's progress
// bar, the main area and the wizard's footer.
import { ArrowLeft, CloudOff, Globe, LogOut, MonitorCog, ScanSearch } from "lucide-preact";
import type { ComponentChildren } from "preact";
import { memo } from "preact/compat";
import { useEffect, useLayoutEffect, useRef } from "preact/hooks";
import { Spinner } from "../components/Spinner";
import { loadLanguage, useLang } from "../lib/i18n/context";
import { canGoForward, stepIndex, WIZARD_STEPS, type WizardState, type WizardStep } from "../lib/wizard/state";
import { GuideView, useGuide } from "../screens/devmode/GuideContext";
import { LoginScreen } from "../screens/login/LoginScreen";
import type { WizardScreenProps } from "../screens/types";
import { UpdatePanel } from "../screens/update/UpdatePanel";
import { focusIfLost } from "../lib/ui/focus";
import { lazyView } from "../lib/ui/lazy";
import { useShell, type Shell as ShellModel, type ShellDeps } from "./useShell";
import "./shell.css";

const ICON = 18;

// The sign-in screen comes with the page; the workspace, the wizard's other
// steps and the developer-mode guide are fetched later (see `Shell`).
// Until the workspace's code is there, an empty stand-in holds the focus that
// its heading takes once it is drawn (after a sign-in the form is gone).
const Workspace = lazyView(
  () => import("../screens/workspace/Workspace").then((m) => m.Workspace),
  () => <div class="ws-pending" tabIndex={-1} data-focus-home />,
);
type StepProps = WizardScreenProps & { step: Exclude<WizardStep, "login"> };
const StepScreen = lazyView(() =>
  import("../screens/steps").then(({ STEP_SCREENS }) => ({ step, ...props }: StepProps) => {
    const Screen = STEP_SCREENS[step];
    return <Screen {...props} />;
  }),
);

/** Runs `run` once the next frame is on the window (or after a second, when no frame comes). */
function afterPaint(run: () => void): () => void {
  let done = false;
  const go = () => {
    if (done) return;
    done = true;
    run();
  };
  let frame = requestAnimationFrame(() => {
    frame = requestAnimationFrame(() => setTimeout(go, 0));
  });
  const fallback = setTimeout(go, 1000);
  return () => {
    done = true;
    cancelAnimationFrame(frame);
    clearTimeout(fallback);
  };
}

/** Runs `run` at the technician's first key or pointer press on the page. */
function onFirstInput(run: () => void): () => void {
  const types = ["pointerdown", "keydown"] as const;
  const stop = () => types.forEach((type) => document.removeEventListener(type, go, true));
  const go = () => {
    stop();
    run();
  };
  types.forEach((type) => document.addEventListener(type, go, { capture: true, passive: true }));
  return stop;
}

/** Fetches the views behind the first screen, the guide, and the other language's table. */
export function preloadViews(): Promise<void> {
  return Promise.all([Workspace.preload(), StepScreen.preload(), GuideView.preload(), loadLanguage("en")]).then(
    () => {},
  );
}

function HeaderButton({
  icon,
  label,
  onClick,
  disabled,
}: {
  icon: ComponentChildren;
  label: string;
  onClick: () => void;
  disabled?: boolean;
}) {
  return (
    <button type="button" class="header-btn" aria-label={label} title={label} onClick={onClick} disabled={disabled}>
      {icon}
      <span class="header-label">{label}</span>
    </button>
  );
}

export function Header({ shell }: { shell: ShellModel }) {
  const { t, lang, setLang } = useLang();
  const guide = useGuide();
  const { wizard, signedIn, view, phase } = shell;
  const wizardShowing = signedIn && view === "wizard";
  const showSurvey = !(signedIn && view === "workspace") && wizard.property !== null && wizard.step !== "survey";
  const showLogout = wizard.me !== null || phase === "offline";
  return (
    <header class="app-header">
      <span class="app-name">{t.app}</span>
      <div class="header-actions">
        <button
          type="button"
          class="header-btn lang-btn"
          aria-label={t.common.language}
          title={t.common.language}
          onClick={() => setLang(lang === "id" ? "en" : "id")}
        >
          <Globe size={ICON} aria-hidden="true" />
          <span>{lang.toUpperCase()}</span>
        </button>
        {wizardShowing && (
          <HeaderButton
            icon={<ArrowLeft size={ICON} aria-hidden="true" />}
            label={t.ws.back}
            onClick={shell.showWorkspace}
            disabled={wizard.installing}
          />
        )}
        {showSurvey && (
          <HeaderButton
            icon={<ScanSearch size={ICON} aria-hidden="true" />}
            label={t.survey.open}
            onClick={() => shell.dispatch({ type: "openSurvey" })}
            disabled={wizard.installing}
          />
        )}
        <HeaderButton
          icon={<MonitorCog size={ICON} aria-hidden="true" />}
          label={t.devmode.menu}
          onClick={() => guide.open()}
        />
        {showLogout && (
          <HeaderButton
            icon={<LogOut size={ICON} aria-hidden="true" />}
            label={t.common.logout}
            onClick={() => void shell.signOut()}
            disabled={wizard.installing}
          />
        )}
      </div>
    </header>
  );
}

function StorageBanner({ onDismiss }: { onDismiss: () => void }) {
  const { t } = useLang();
  return (
    <div class="banner" role="status">
      <p>{t.session.notPersistent}</p>
      <button type="button" class="btn btn-secondary" onClick={onDismiss}>
        {t.session.dismiss}
      </button>
    </div>
  );
}

function ProgressBar({ shell }: { shell: ShellModel }) {
  const { t } = useLang();
  const current = stepIndex(shell.wizard.step);
  return (
    <nav class="progress" aria-label="progress">
      <ol>
        {WIZARD_STEPS.slice(1).map((step) => {
          const at = stepIndex(step);
          const cls = at < current ? "done" : at === current ? "done current" : "";
          return (
            <li key={step} class={cls} aria-current={at === current ? "step" : undefined}>
              <span class="progress-mark" aria-hidden="true" />
              <span class="progress-name">{t.steps[step]}</span>
            </li>
          );
        })}
      </ol>
    </nav>
  );
}

function Footer({ shell }: { shell: ShellModel }) {
  const { t } = useLang();
  const { wizard, dispatch } = shell;
  return (
    <footer class="wizard-footer">
      <div class="footer-inner">
        <button
          type="button"
          class="btn btn-secondary"
          onClick={() => dispatch({ type: "back" })}
          disabled={wizard.step === "hotel" || wizard.installing}
        >
          {t.common.back}
        </button>
        <button
          type="button"
          // Before the APK is downloaded the release step's own download is the thing to do.
          class={wizard.step === "release" && wizard.apkPath === null ? "btn btn-secondary" : "btn btn-primary"}
          onClick={() => dispatch({ type: "next" })}
          disabled={!canGoForward(wizard)}
        >
          {t.common.next}
        </button>
      </div>
    </footer>
  );
}

function OfflineCard({ onRetry }: { onRetry: () => void }) {
  const { t } = useLang();
  return (
    <section class="card offline-card" role="alert">
      <CloudOff size={32} aria-hidden="true" />
      <h2 tabIndex={-1} data-focus-home>
        {t.session.offlineTitle}
      </h2>
      <p>{t.session.offlineBody}</p>
      <button type="button" class="btn btn-primary btn-block" onClick={onRetry}>
        {t.common.retry}
      </button>
    </section>
  );
}

function MainArea({ shell, devices }: { shell: ShellModel; devices: ShellDeps["devices"] }) {
  const { t } = useLang();
  const { wizard, dispatch, api, signedIn, view, phase } = shell;
  if (signedIn && view === "workspace") {
    return (
      <Workspace
        state={wizard}
        dispatch={dispatch}
        api={api}
        devices={devices}
        ws={shell.ws}
        wsDispatch={shell.wsDispatch}
        onOpenWizard={shell.openWizard}
      />
    );
  }
  if (!signedIn && phase === "restoring") {
    return (
      <p class="restoring" role="status" tabIndex={-1} data-focus-home>
        <Spinner />
        <span>{t.session.restoring}</span>
      </p>
    );
  }
  if (!signedIn && phase === "offline") return <OfflineCard onRetry={() => void shell.restore()} />;

  const props = { state: wizard, dispatch, api, devices };
  let screen;
  if (wizard.step === "login") {
    screen = (
      <LoginScreen
        {...props}
        session={shell.session}
        baseUrl={shell.baseUrl}
        onBaseUrl={shell.setBaseUrl}
        remember={shell.storeKeeps}
        notice={
          shell.notice === "expired" ? t.session.expired : shell.notice === "read_failed" ? t.session.readFailed : null
        }
      />
    );
  } else {
    screen = <StepScreen step={wizard.step} {...props} />;
  }
  return <StepView step={wizard.step} title={t.steps[wizard.step]} screen={screen} />;
}

/**
 * A wizard step under its title. When the step changes (Next, Back, a jump) or
 * the wizard opens, the title takes the focus unless the new screen put it on a
 * control of its own: the focus never stays on the button that moved on, so a
 * second Enter does nothing. The sign-in screen shown at start keeps the focus
 * where the page put it.
 */
function StepView({ step, title, screen }: { step: string; title: string; screen: ComponentChildren }) {
  const heading = useRef<HTMLHeadingElement>(null);
  const shown = useRef<string | null>(null);
  useLayoutEffect(() => {
    const first = shown.current === null;
    shown.current = step;
    const el = heading.current;
    if (!el || (first && step === "login")) return;
    const active = document.activeElement;
    const inStep = !first && active !== null && active !== document.body && el.parentElement?.contains(active);
    if (!inStep) el.focus();
  }, [step]);
  return (
    <>
      <h1 class="step-title" tabIndex={-1} ref={heading} data-focus-home>
        {title}
      </h1>
      {screen}
    </>
  );
}

/**
 * When the main area changes what it shows (restoring, offline, signed in or
 * out, another view or step, an install starting or ending) and the control
 * that had the focus went with it, the new view's heading takes the focus, so
 * that it never falls back to the page's body.
 */
function useFocusHome(shell: ShellModel): void {
  const scene = [
    shell.phase,
    shell.signedIn ? shell.view : "signed-out",
    shell.wizard.step,
    shell.wizard.installing ? "installing" : "",
  ].join(" ");
  useLayoutEffect(() => {
    focusIfLost(document.querySelector<HTMLElement>("main [data-focus-home]"));
  }, [scene]);
}

/**
 * Equal when nothing but the wizard's runs, or the identity of a handler,
 * changed: the header and the progress bar show nothing of the runs, so a
 * provisioning event does not redraw them.
 */
function sameBesidesRuns(a: { shell: ShellModel }, b: { shell: ShellModel }): boolean {
  for (const key of Object.keys(a.shell) as (keyof ShellModel)[]) {
    if (key !== "wizard" && typeof a.shell[key] !== "function" && a.shell[key] !== b.shell[key]) return false;
  }
  const [x, y] = [a.shell.wizard, b.shell.wizard];
  return (Object.keys(x) as (keyof WizardState)[]).every((key) => key === "runs" || x[key] === y[key]);
}

const HeaderBar = memo(Header, sameBesidesRuns);
const StepBar = memo(ProgressBar, sameBesidesRuns);

export function Shell(deps: ShellDeps) {
  const shell = useShell(deps);
  const wizardShowing = shell.signedIn && shell.view === "wizard";
  useFocusHome(shell);
  // Mark the root for the styles that need to know about the fixed footer.
  const withFooter = wizardShowing && shell.wizard.step !== "report";
  useEffect(() => {
    document.body.classList.toggle("has-footer", withFooter);
  }, [withFooter]);
  // Once the restore's screen is on the window, the rest of the page is
  // fetched: signed in, once it is drawn; on the sign-in screen, which needs
  // none of it, once the technician starts on the page (the first key or
  // pointer press), so a window left waiting at the sign-in holds none of it.
  const settled = shell.phase !== "restoring";
  const signedIn = shell.signedIn;
  useEffect(() => {
    if (!settled) return;
    const preload = () => void preloadViews().catch(() => {});
    return signedIn ? afterPaint(preload) : onFirstInput(preload);
  }, [settled, signedIn]);
  return (
    <div class="app">
      <HeaderBar shell={shell} />
      {shell.storageBanner && <StorageBanner onDismiss={shell.dismissBanner} />}
      <UpdatePanel api={shell.api} signedIn={shell.signedIn} busy={shell.wizard.installing} devices={deps.devices} />
      {wizardShowing && <StepBar shell={shell} />}
      <main class="main" data-view={shell.signedIn ? shell.view : "signin"} data-phase={shell.phase}>
        <MainArea shell={shell} devices={deps.devices} />
      </main>
      {withFooter && <Footer shell={shell} />}
    </div>
  );
}
