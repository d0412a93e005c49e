// The device workspace: the signed-in technician's home screen.
import type { FunctionComponent } from "preact";
import { Clock, Download, Gamepad2, SlidersHorizontal, Tv, type LucideIcon } from "lucide-preact";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { focusIfLost } from "../../lib/ui/focus";
import { useViewTask } from "../../lib/ui/task";
import { installerVersionText } from "../../lib/device/adapter";
import type { ActionOutcome, DeviceOverview, PlatformInfo } from "../../lib/device/types";
import { workspaceDiagnostics } from "../../lib/diagnostics/builders";
import { diagnosticsText, recentErrors } from "../../lib/diagnostics/log";
import { useLang } from "../../lib/i18n/context";
import {
  browserStorage,
  historyBookFor,
  newHistoryEntry,
  type HistoryAction,
  type HistoryEntry,
  type HistoryFields,
  type HistoryStorage,
} from "../../lib/workspace/history";
import { entryIdentity, resultOf } from "../../lib/workspace/logic";
import {
  WORKSPACE_TABS,
  type WorkspaceAction,
  type WorkspaceState,
  type WorkspaceTab,
} from "../../lib/workspace/state";
import type { WizardScreenProps } from "../types";
import { ControlTab } from "./ControlTab";
import { HistoryTab } from "./HistoryTab";
import { InstallTab } from "./InstallTab";
import { RemoteTab } from "./RemoteTab";
import type { OverviewStatus, WorkspaceServices } from "./services";
import { TvTab } from "./TvTab";
import "./workspace.css";

export interface WorkspaceProps extends WizardScreenProps {
  ws: WorkspaceState;
  wsDispatch: (action: WorkspaceAction) => void;
  onOpenWizard: () => void;
  /** Where the action history is kept; the web view's local storage unless given. */
  historyStorage?: HistoryStorage | null;
}

const TAB_ICONS: Record<WorkspaceTab, LucideIcon> = {
  tv: Tv,
  install: Download,
  remote: Gamepad2,
  control: SlidersHorizontal,
  history: Clock,
};

const TAB_VIEWS: Record<WorkspaceTab, FunctionComponent<{ svc: WorkspaceServices }>> = {
  tv: TvTab,
  install: InstallTab,
  remote: RemoteTab,
  control: ControlTab,
  history: HistoryTab,
};

export function Workspace(props: WorkspaceProps) {
  const { ws, wsDispatch, onOpenWizard, state: wizard, dispatch, api, devices } = props;
  const { t } = useLang();
  const adapter = devices.adapter;
  const storage = useMemo(
    () => (props.historyStorage === undefined ? browserStorage() : props.historyStorage),
    [props.historyStorage],
  );

  const [platform, setPlatform] = useState<PlatformInfo | null>(null);
  const [overview, setOverview] = useState<DeviceOverview | null>(null);
  const [overviewStatus, setOverviewStatus] = useState<OverviewStatus>("idle");
  const book = useMemo(() => historyBookFor(storage), [storage]);
  const [history, setHistory] = useState<HistoryEntry[]>(() => book.load());
  const [footer, setFooter] = useState<HTMLElement | null>(null);

  // Latest values for callbacks that finish after a render.
  const wsRef = useRef(ws);
  wsRef.current = ws;
  const overviewRef = useRef(overview);
  overviewRef.current = overview;
  const { view } = useViewTask();
  const readSeq = useRef(0);

  // Start-up: platform, adb when needed, then the USB list. Failures only go to the error log.
  // The listed TVs reach the workspace's state even when this view has gone meanwhile.
  useEffect(() => {
    (async () => {
      try {
        const info = await adapter.platformInfo();
        view(() => setPlatform(info));
        if (info.usb && !info.adbReady) await adapter.ensureAdb();
        if (info.usb) wsDispatch({ type: "devicesListed", devices: await adapter.list() });
      } catch (e) {
        recentErrors.record("adb", e);
      }
    })();
  }, [adapter, view, wsDispatch]);

  const readOverview = useCallback(async () => {
    const serial = wsRef.current.active;
    const seq = ++readSeq.current;
    if (serial === null) {
      setOverview(null);
      setOverviewStatus("idle");
      return;
    }
    setOverviewStatus("loading");
    // An answer counts only while its TV is still the active one and no newer read started.
    const current = () => seq === readSeq.current && wsRef.current.active === serial;
    const show = (ov: DeviceOverview | null) =>
      view(() => {
        if (!current()) return;
        setOverview(ov);
        setOverviewStatus(ov ? "ready" : "error");
      });
    try {
      show(await adapter.overview(serial));
    } catch {
      show(null);
    }
  }, [adapter, view]);

  useEffect(() => {
    void readOverview();
  }, [ws.active, readOverview]);

  const record = useCallback(
    (action: HistoryAction, outcome: ActionOutcome, version?: string) => {
      const fields: HistoryFields = {
        ...entryIdentity(outcome, overviewRef.current, wsRef.current.devices),
        action,
        result: resultOf(outcome.status),
      };
      if (outcome.code) fields.code = outcome.code;
      if (version !== undefined) fields.version = version;
      const list = book.add(newHistoryEntry(fields));
      view(() => setHistory(list));
      if (outcome.status === "fail") {
        recentErrors.record(action, `${outcome.code ?? "unknown"}${outcome.detail ? `: ${outcome.detail}` : ""}`);
      }
    },
    [book, view],
  );

  const clearHistory = useCallback(() => setHistory(book.clear()), [book]);

  // The installer version for the diagnostics text, asked once the technician opens the way to it.
  const installerVersion = useRef<string | null>(null);
  const prepareDiagnostics = useCallback(() => {
    if (installerVersion.current !== null) return;
    installerVersion.current = "unknown";
    void installerVersionText(devices.bridge).then((v) => {
      installerVersion.current = v;
    });
  }, [devices.bridge]);

  const diagnostics = useCallback(() => {
    const nav = (globalThis as { navigator?: Navigator }).navigator;
    return diagnosticsText(
      workspaceDiagnostics(wsRef.current.devices, overviewRef.current, book.list, {
        installerVersion: installerVersion.current ?? "unknown",
        userAgent: nav?.userAgent ?? null,
        errors: recentErrors.list(),
        now: new Date(),
      }),
    );
  }, [book]);

  const svc: WorkspaceServices = {
    ws,
    wsDispatch,
    wizard,
    dispatch,
    api,
    devices,
    adapter,
    platform,
    overview,
    overviewStatus,
    refresh: readOverview,
    record,
    onOpenWizard,
    footer,
    diagnostics,
    prepareDiagnostics,
    history,
    clearHistory,
  };

  // Shown after the sign-in or on the way back from the wizard, when the control that had the focus is gone.
  const heading = useRef<HTMLHeadingElement>(null);
  useLayoutEffect(() => focusIfLost(heading.current), []);

  const View = TAB_VIEWS[ws.tab];
  return (
    <div class="ws-view">
      <h1 class="ws-heading" tabIndex={-1} ref={heading} data-focus-home>
        {t.ws.nav[ws.tab]}
      </h1>
      <div class="ws-content">
        <View key={ws.tab} svc={svc} />
      </div>
      <div class="ws-bottom">
        <div class="ws-footer-slot" ref={setFooter} />
        <nav class="ws-tabbar" aria-label={t.ws.back}>
          {WORKSPACE_TABS.map((id) => {
            const Icon = TAB_ICONS[id];
            const current = ws.tab === id;
            return (
              <button
                key={id}
                type="button"
                class={current ? "ws-tab ws-tab-current" : "ws-tab"}
                aria-current={current ? "page" : undefined}
                data-tab={id}
                onClick={() => wsDispatch({ type: "tab", tab: id })}
              >
                <Icon size={20} />
                <span>{t.ws.nav[id]}</span>
              </button>
            );
          })}
        </nav>
      </div>
    </div>
  );
}
