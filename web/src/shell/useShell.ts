// The shell's state: base address, view, session phase, notice, the forced
// sign-out, the wizard and workspace records and the cloud client.
import { useCallback, useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState } from "preact/hooks";
import { ApiClient, ApiError, HttpTokenTransport, SESSION_EXPIRED, type HttpOptions } from "../lib/api/client";
import { DEFAULT_SERVER } from "../lib/config";
import type { DeviceLayer } from "../lib/device";
import { SessionManager } from "../lib/session/manager";
import type { SessionStoreAdapter } from "../lib/session/store";
import {
  initialWizardState,
  runRecordOf,
  wizardReducer,
  type WizardAction,
  type WizardState,
} from "../lib/wizard/state";
import {
  initialWorkspaceState,
  workspaceReducer,
  type WorkspaceAction,
  type WorkspaceState,
} from "../lib/workspace/state";

export type SessionPhase = "restoring" | "ready" | "offline";
export type ShellView = "workspace" | "wizard";
export type ShellNotice = "expired" | "read_failed" | null;

export interface ShellDeps {
  devices: DeviceLayer;
  store: SessionStoreAdapter;
  /** HTTP options of every cloud call (tests pass their own fetch). */
  http?: HttpOptions;
  defaultServer?: string;
  /** The session keeper; one over `store` unless given. */
  session?: SessionManager;
}

export interface Shell {
  baseUrl: string;
  setBaseUrl: (url: string) => void;
  view: ShellView;
  phase: SessionPhase;
  notice: ShellNotice;
  storageBanner: boolean;
  dismissBanner: () => void;
  /** The session store said it keeps the sign-in, and no write has failed since. */
  storeKeeps: boolean;
  wizard: WizardState;
  dispatch: (a: WizardAction) => void;
  ws: WorkspaceState;
  wsDispatch: (a: WorkspaceAction) => void;
  api: ApiClient;
  session: SessionManager;
  signedIn: boolean;
  busy: boolean;
  restore: () => Promise<void>;
  signOut: () => Promise<void>;
  openWizard: () => void;
  showWorkspace: () => void;
}

/** The address calls go to: an empty server field means the default address. */
export function effectiveBase(baseUrl: string, fallback: string): string {
  return baseUrl.trim() === "" ? fallback : baseUrl.trim();
}

export function useShell({ devices, store, http, defaultServer = DEFAULT_SERVER, session: given }: ShellDeps): Shell {
  const session = useMemo(() => given ?? new SessionManager(store, new HttpTokenTransport(http)), [given, store, http]);
  const [baseUrl, setBaseUrl] = useState(defaultServer);
  const [view, setView] = useState<ShellView>("workspace");
  const [phase, setPhase] = useState<SessionPhase>("restoring");
  const [notice, setNotice] = useState<ShellNotice>(null);
  const [expiryPending, setExpiryPending] = useState(false);
  const [storageBanner, setStorageBanner] = useState(false);
  const [storeKeeps, setStoreKeeps] = useState(false);
  const [wizard, dispatch] = useReducer(wizardReducer, undefined, initialWizardState);
  const [ws, wsDispatch] = useReducer(workspaceReducer, undefined, initialWorkspaceState);
  const [busy, setBusy] = useState(() => devices.busy.running());

  const api = useMemo(
    () => new ApiClient(effectiveBase(baseUrl, defaultServer), session, http),
    [baseUrl, defaultServer, session, http],
  );
  const signedIn = wizard.step !== "login";

  // Handlers that outlive a render read the latest values through refs.
  const live = useRef({ signedIn, phase, wizard, ws });
  live.current = { signedIn, phase, wizard, ws };
  const alive = useRef(true);
  useEffect(
    () => () => {
      alive.current = false;
    },
    [],
  );

  const restore = useCallback(async () => {
    setPhase("restoring");
    const outcome = await session.restore();
    if (!alive.current) return;
    if (outcome !== "ok") {
      if (outcome === "expired") setNotice("expired");
      if (outcome === "read_failed") setNotice("read_failed");
      setPhase(outcome === "offline" ? "offline" : "ready");
      return;
    }
    const server = session.server() ?? defaultServer;
    const client = new ApiClient(server, session, http);
    try {
      const me = await client.me();
      if (!alive.current) return;
      setBaseUrl(server);
      dispatch({ type: "loggedIn", me });
      setPhase("ready");
    } catch (e) {
      if (!alive.current) return;
      if (e instanceof ApiError && e.code === SESSION_EXPIRED) {
        setNotice("expired");
        setPhase("ready");
      } else if (e instanceof ApiError && e.status >= 400 && e.status <= 499) {
        await session.signOut();
        if (alive.current) setPhase("ready");
      } else {
        setPhase("offline");
      }
    }
  }, [session, defaultServer, http]);

  // Start-up: the restore, then the store's status and the session's events.
  // A layout effect, so the calls begin before the first frame is painted
  // rather than after it.
  useLayoutEffect(() => {
    void restore();
    store.status().then(
      (status) => {
        if (!alive.current || !status) return;
        setStoreKeeps(status.persistent === true);
        if (status.persistent === false && status.reason !== "browser") setStorageBanner(true);
      },
      () => {
        // a failed status call shows no banner
      },
    );
    return session.subscribe((event) => {
      if (event.type === "store_failed") {
        setStorageBanner(true);
        setStoreKeeps(false);
      }
      if (event.type === "expired" && live.current.signedIn) setExpiryPending(true);
    });
  }, [session, restore, store]);

  // The install run that the back end kept for a page that is gone (this page loaded again, or
  // a sign-in that had to be made again) is taken up once, as soon as someone is signed in.
  const runAsked = useRef(false);
  useEffect(() => {
    if (!signedIn || runAsked.current) return;
    runAsked.current = true;
    devices.adapter.keptRun().then(
      (kept) => {
        const record = kept === null ? null : runRecordOf(kept);
        if (!alive.current || kept === null || record === null) return;
        dispatch({ type: "runResumed", kept, record });
        setView("wizard");
      },
      () => {
        // without an answer there is nothing to take up
      },
    );
  }, [signedIn, devices]);

  useEffect(() => {
    const update = () => setBusy(devices.busy.running());
    update();
    return devices.busy.subscribe(update);
  }, [devices]);

  // The forced sign-out waits for installs and long device operations.
  useEffect(() => {
    if (!expiryPending || wizard.installing || busy) return;
    setExpiryPending(false);
    dispatch({ type: "logout" });
    wsDispatch({ type: "reset" });
    setView("workspace");
    setNotice("expired");
  }, [expiryPending, wizard.installing, busy]);

  // Coming back to the window, or back online.
  useEffect(() => {
    const onVisible = () => {
      if (document.visibilityState !== "visible") return;
      if (live.current.signedIn) void session.ensureFresh();
      else if (live.current.phase === "offline") void restore();
    };
    const onOnline = () => {
      if (live.current.phase === "offline") void restore();
    };
    document.addEventListener("visibilitychange", onVisible);
    window.addEventListener("online", onOnline);
    return () => {
      document.removeEventListener("visibilitychange", onVisible);
      window.removeEventListener("online", onOnline);
    };
  }, [session, restore]);

  // The workspace learns every TV the wizard lists.
  useEffect(() => {
    if (wizard.devices.length > 0) wsDispatch({ type: "devicesListed", devices: wizard.devices });
  }, [wizard.devices]);

  const signOut = useCallback(async () => {
    await session.signOut();
    if (!alive.current) return;
    dispatch({ type: "logout" });
    wsDispatch({ type: "reset" });
    setView("workspace");
    setNotice(null);
    setPhase("ready");
  }, [session]);

  const openWizard = useCallback(() => {
    const w = live.current.wizard;
    if (w.step === "report" && w.me) dispatch({ type: "loggedIn", me: w.me });
    dispatch({ type: "preselectDevices", devices: live.current.ws.devices });
    setView("wizard");
  }, []);

  return {
    baseUrl,
    setBaseUrl,
    view,
    phase,
    notice,
    storageBanner,
    dismissBanner: () => setStorageBanner(false),
    storeKeeps,
    wizard,
    dispatch,
    ws,
    wsDispatch,
    api,
    session,
    signedIn,
    busy,
    restore,
    signOut,
    openWizard,
    showWorkspace: () => setView("workspace"),
  };
}
