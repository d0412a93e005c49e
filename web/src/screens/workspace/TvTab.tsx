// The TV tab: connected TVs, connecting by address, finding TVs, pairing, and the way into provisioning.
import { Check, Ellipsis, RefreshCw, Trash2, Tv } from "lucide-preact";
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { connectFailureText, removeLabel } from "../../lib/connect/texts";
import { normalizePairingError, type PairingErrorCode } from "../../lib/device/adapter";
import type { DeviceEntry, SurveyRow } from "../../lib/device/types";
import { useLang } from "../../lib/i18n/context";
import { parseConnectAddress, type Target } from "../../lib/connect/address";
import { foundTvsGuide } from "../../lib/workspace/logic";
import { isReady } from "../../lib/workspace/state";
import { GUIDE_ALLOW, GUIDE_WIRELESS, useGuide } from "../devmode/GuideContext";
import { CopyDiagnosticsButton } from "../../components/CopyDiagnosticsButton";
import type { WorkspaceServices } from "./services";
import { busyButton } from "../../lib/ui/focus";
import { logged, useViewTask } from "../../lib/ui/task";
import { SectionCard, Spinner } from "./shared";
import { ApprovalCountdown, startCountdown, type Countdown } from "../connect/ApprovalCountdown";
import { PairDialog } from "../connect/PairDialog";

/** What went wrong last, kept as its code and put into words when drawn. */
type TabError = { kind: "connect"; code: PairingErrorCode } | { kind: "scan" };

type Busy = "connect" | "usb" | "scan";

export function TvTab({ svc }: { svc: WorkspaceServices }) {
  const { t } = useLang();
  const guide = useGuide();
  const { ws, wsDispatch, adapter } = svc;
  const [address, setAddress] = useState("");
  const [found, setFound] = useState<SurveyRow[] | null>(null);
  const [error, setError] = useState<TabError | null>(null);
  // The wait for the TV's approval, while the last reported stage asks for it.
  const [waiting, setWaiting] = useState<Countdown | null>(null);
  const [pairIp, setPairIp] = useState<string | null>(null);
  const [moreOpen, setMoreOpen] = useState(false);
  const moreButton = useRef<HTMLButtonElement>(null);
  // Escape closes the open More menu, wherever the focus is, and gives the focus back to its button.
  useLayoutEffect(() => {
    if (!moreOpen) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      setMoreOpen(false);
      moreButton.current?.focus();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [moreOpen]);
  const task = useViewTask<Busy>();
  const busy = task.busy;
  const parsed = parseConnectAddress(address);
  const known = (serial: string) => ws.devices.some((d) => d.serial === serial);

  const connect = (target: Target) => {
    setError(null);
    return task.run(
      "connect",
      async () => {
        try {
          const waiting = (p: { stage: string; waitSecs: number }) =>
            task.view(() => setWaiting(p.stage === "auth_pending" ? startCountdown(p.waitSecs) : null));
          const device = await logged("connect", adapter.connect(target.ip, target.port, waiting));
          wsDispatch({ type: "deviceConnected", device });
        } finally {
          task.view(() => setWaiting(null));
        }
      },
      {
        failed: (e) => setError({ kind: "connect", code: normalizePairingError(e) }),
      },
    );
  };

  const usbRefresh = () =>
    task.run("usb", async () => wsDispatch({ type: "devicesListed", devices: await adapter.list() }), {
      failed: () => setError({ kind: "connect", code: "generic" }),
    });

  const discover = () => {
    setError(null);
    return task.run("scan", () => logged("discover", adapter.surveyScan()), {
      done: setFound,
      failed: () => setError({ kind: "scan" }),
    });
  };

  const unauthorized = ws.devices.some((d) => d.state === "unauthorized");
  const foundGuide = found ? foundTvsGuide(found) : { show: false, place: undefined };

  const row = (d: DeviceEntry) => {
    const ready = isReady(d);
    const active = ws.active === d.serial;
    const label = d.model || d.serial;
    const note =
      d.state === "unauthorized"
        ? ` · ${t.connect.unauthorized}`
        : d.state === "offline"
          ? ` · ${t.connect.offline}`
          : "";
    return (
      <li
        key={d.serial}
        class={ws.mode === "single" && active ? "ws-row ws-row-active" : "ws-row"}
        data-serial={d.serial}
      >
        {ws.mode === "multi" ? (
          <input
            type="checkbox"
            checked={ws.selected.includes(d.serial)}
            disabled={!ready}
            aria-label={label}
            onChange={() => wsDispatch({ type: "toggleSelected", serial: d.serial })}
          />
        ) : (
          <Tv size={20} aria-hidden="true" />
        )}
        <div class="ws-row-main">
          <div class="ws-row-title">{label}</div>
          <div class="ws-row-sub">
            {d.serial}
            {note}
          </div>
        </div>
        {ws.mode === "single" ? (
          active ? (
            <span class="ws-badge ws-badge-accent">{t.ws.tv.active}</span>
          ) : (
            <button
              type="button"
              class="btn btn-small"
              disabled={!ready}
              onClick={() => wsDispatch({ type: "activate", serial: d.serial })}
            >
              {t.ws.tv.use}
            </button>
          )
        ) : null}
        <button
          type="button"
          class="btn btn-icon"
          aria-label={removeLabel(t, d)}
          onClick={() => wsDispatch({ type: "deviceRemoved", serial: d.serial })}
        >
          <Trash2 size={16} />
        </button>
      </li>
    );
  };

  const foundRow = (r: SurveyRow) => {
    const serial = `${r.ip}:5555`;
    const inList = known(serial);
    const pairFirst = r.status === "needs_pairing_code" && !inList;
    return (
      <li key={r.ip} class="ws-row" data-found-ip={r.ip}>
        <div class="ws-row-main">
          <div class="ws-row-title">{r.name || r.model || r.ip}</div>
          <div class="ws-row-sub">
            {r.ip} · {t.survey.status[r.status]}
          </div>
        </div>
        {pairFirst ? (
          <button type="button" class="btn btn-small" disabled={busy !== null} onClick={() => setPairIp(r.ip)}>
            {t.connect.pair}
          </button>
        ) : (
          <button
            type="button"
            class="btn btn-small"
            disabled={busy !== null || inList || r.status === "unsupported"}
            onClick={() => void connect({ ip: r.ip, port: 5555 })}
          >
            {inList ? <Check size={14} aria-hidden="true" /> : null}
            {t.connect.connect}
          </button>
        )}
      </li>
    );
  };

  return (
    <div class="ws-tab-body">
      <SectionCard label={t.ws.tv.provisioning} heading={<h2>{t.ws.tv.provisioning}</h2>}>
        <p class="ws-help">{t.ws.tv.provisioningHelp}</p>
        <div class="ws-buttons">
          <button type="button" class="btn btn-primary" onClick={svc.onOpenWizard}>
            {t.ws.tv.provisioning}
          </button>
          <button type="button" class="btn" onClick={() => guide.open()}>
            {t.devmode.menu}
          </button>
        </div>
      </SectionCard>

      <SectionCard
        label={t.ws.tv.connected}
        heading={
          <div class="ws-card-head">
            <h2>{`${t.ws.tv.connected} (${ws.devices.length})`}</h2>
            <div class="ws-buttons">
              {svc.platform?.usb ? (
                <button
                  type="button"
                  class="btn btn-small"
                  {...busyButton(busy === "usb", busy !== null)}
                  onClick={() => void usbRefresh()}
                >
                  {busy === "usb" ? <Spinner /> : <RefreshCw size={14} aria-hidden="true" />}
                  {t.connect.refresh}
                </button>
              ) : null}
              <div class="ws-menu">
                <button
                  type="button"
                  class="btn btn-small"
                  aria-expanded={moreOpen}
                  ref={moreButton}
                  onClick={() => {
                    if (!moreOpen) svc.prepareDiagnostics();
                    setMoreOpen(!moreOpen);
                  }}
                >
                  <Ellipsis size={14} aria-hidden="true" />
                  {t.diag.more}
                </button>
                {moreOpen ? (
                  <div class="ws-menu-panel">
                    <CopyDiagnosticsButton build={svc.diagnostics} />
                  </div>
                ) : null}
              </div>
            </div>
          </div>
        }
      >
        {ws.devices.length === 0 ? <p class="ws-help">{t.ws.noDevice}</p> : null}
        {unauthorized ? (
          <div class="ws-notice ws-notice-info" role="status">
            <div>{t.hints.unauthorized}</div>
            <button type="button" class="btn btn-small" onClick={() => guide.open(GUIDE_ALLOW)}>
              {t.devmode.open}
            </button>
          </div>
        ) : null}
        <ul class="ws-list">{ws.devices.map(row)}</ul>
      </SectionCard>

      <SectionCard label={t.ws.tv.manual} heading={<h2>{t.ws.tv.manual}</h2>}>
        <form
          class="ws-inline-form"
          onSubmit={(e) => {
            e.preventDefault();
            if (parsed && busy === null) void connect(parsed);
          }}
        >
          <input
            class="field"
            type="text"
            value={address}
            placeholder="192.168.1.7:5555"
            aria-label={t.connect.ip}
            autocapitalize="off"
            autocorrect="off"
            autocomplete="off"
            spellcheck={false}
            onInput={(e) => setAddress((e.currentTarget as HTMLInputElement).value.trim())}
          />
          <button type="submit" class="btn btn-primary" {...busyButton(busy === "connect", !parsed || busy !== null)}>
            {busy === "connect" ? <Spinner /> : null}
            {t.connect.connect}
          </button>
        </form>
        <p class="ws-help">{t.ws.tv.manualHelp}</p>
        <div class="ws-buttons">
          <button
            type="button"
            class="btn"
            {...busyButton(busy === "scan", busy !== null)}
            onClick={() => busy === null && void discover()}
          >
            {busy === "scan" ? <Spinner /> : null}
            {t.ws.tv.discover}
          </button>
          <button type="button" class="btn" onClick={() => setPairIp(parsed?.ip ?? "")}>
            {t.connect.pair}
          </button>
        </div>
        {busy === "connect" && waiting ? (
          <div class="ws-approval">
            <p class="ws-status" role="status">
              <Spinner />
              {t.pairing.stages.auth}
            </p>
            <ApprovalCountdown countdown={waiting} />
          </div>
        ) : null}
        {busy === "scan" ? (
          <p class="ws-status" role="status">
            {t.ws.tv.discovering}
          </p>
        ) : null}
        {found && found.length === 0 ? (
          <div class="ws-help-panel" role="status">
            <h3>{t.ws.tv.discoverEmpty}</h3>
            <p>{t.survey.emptyBody}</p>
            <ul>
              <li>{t.scanHelp.sameWifi}</li>
              <li>{t.scanHelp.debugging}</li>
              <li>{t.scanHelp.otherRange}</li>
            </ul>
          </div>
        ) : null}
        {found && found.length > 0 ? <ul class="ws-list">{found.map(foundRow)}</ul> : null}
        {foundGuide.show ? (
          <button
            type="button"
            class="btn btn-small"
            onClick={() =>
              guide.open(
                foundGuide.place === "allow"
                  ? GUIDE_ALLOW
                  : foundGuide.place === "wireless"
                    ? GUIDE_WIRELESS
                    : undefined,
              )
            }
          >
            {t.devmode.open}
          </button>
        ) : null}
        {error ? (
          <div class="ws-notice ws-notice-error" role="alert">
            <div>{error.kind === "scan" ? t.survey.scanFailed : connectFailureText(t, error.code)}</div>
            <div class="ws-buttons">
              <button type="button" class="btn btn-small" onClick={() => setPairIp(parsed?.ip ?? "")}>
                {t.connect.pair}
              </button>
              <button type="button" class="btn btn-small" onClick={() => guide.open()}>
                {t.devmode.open}
              </button>
            </div>
          </div>
        ) : null}
      </SectionCard>

      <PairDialog
        open={pairIp !== null}
        adapter={adapter}
        defaultIp={pairIp || null}
        onClose={() => setPairIp(null)}
        onConnected={(device) => wsDispatch({ type: "deviceConnected", device })}
        onProvision={() => svc.onOpenWizard()}
      />
    </div>
  );
}
