// The wizard's "connect" step: TVs over USB, connect by IP, a scan for open
// port 5555, and the pair-with-code dialog. Every TV that connects joins the
// wizard's devices.
import { Check, Plus, RefreshCw, Trash2 } from "lucide-preact";
import { useCallback, useEffect, useState } from "preact/hooks";
import { busyButton } from "../../lib/ui/focus";
import { useViewTask } from "../../lib/ui/task";
import { parseConnectAddress } from "../../lib/connect/address";
import { connectFailureText, removeLabel } from "../../lib/connect/texts";
import { normalizePairingError, type PairingErrorCode } from "../../lib/device/adapter";
import type { DeviceEntry, PlatformInfo } from "../../lib/device/types";
import { recentErrors } from "../../lib/diagnostics/log";
import { useLang } from "../../lib/i18n/context";
import { Spinner } from "../../components/Spinner";
import { GuideButton } from "../devmode/GuideButton";
import { GUIDE_ALLOW } from "../devmode/GuideContext";
import { ScanHelp } from "../survey/ScanHelp";
import type { WizardScreenProps } from "../types";
import { ApprovalCountdown, startCountdown, type Countdown } from "./ApprovalCountdown";
import { PairDialog } from "./PairDialog";
import "./connect.css";

type Busy = "usb" | "adb" | "ip" | "scan";

const usbOnly = (list: DeviceEntry[]) => list.filter((d) => d.transport === "usb");

export function ConnectScreen({ state, dispatch, devices }: WizardScreenProps) {
  const { t } = useLang();
  const adapter = devices.adapter;
  const [platform, setPlatform] = useState<PlatformInfo | null>(null);
  const [usb, setUsb] = useState<DeviceEntry[]>([]);
  const [ipText, setIpText] = useState("");
  const [scan, setScan] = useState<string[] | null>(null);
  // The failure's code, put into words when drawn so that it follows the language.
  const [error, setError] = useState<PairingErrorCode | null>(null);
  // The wait for the TV's approval, while the last reported stage asks for it.
  const [approval, setApproval] = useState<Countdown | null>(null);
  const [setupFailed, setSetupFailed] = useState(false);
  const [pairOpen, setPairOpen] = useState(false);
  const task = useViewTask<Busy>();
  const { busy, run, view } = task;

  const selected = new Set(state.devices.map((d) => d.serial));
  const target = parseConnectAddress(ipText);

  // platform_info, then ensure_adb when adb is not ready, then the USB list.
  // A failure is recorded and shown with a Retry.
  const start = useCallback(() => {
    setSetupFailed(false);
    return run(
      "usb",
      async ({ mark }) => {
        try {
          const info = await adapter.platformInfo();
          view(() => setPlatform(info));
          if (info.usb && !info.adbReady) {
            mark("adb");
            await adapter.ensureAdb();
          }
          if (info.usb) {
            mark("usb");
            const list = await adapter.list();
            view(() => setUsb(usbOnly(list)));
          }
        } catch (failure) {
          recentErrors.record("adb", failure);
          throw failure;
        }
      },
      { failed: () => setSetupFailed(true) },
    );
  }, [adapter, run, view]);

  // Set-up runs when the step opens; Retry runs it again.
  useEffect(() => {
    void start();
  }, [start]);

  // A failed refresh or scan keeps the previous answer.
  const refresh = () => task.run("usb", () => adapter.list(), { done: (list) => setUsb(usbOnly(list)) });
  const runScan = () => task.run("scan", () => adapter.lanScan(), { done: setScan });

  const connectTo = (ip: string, port: number) => {
    if (busy) return;
    setError(null);
    void task.run(
      "ip",
      async () => {
        try {
          const entry = await adapter.connect(ip, port, (p) =>
            task.view(() => setApproval(p.stage === "auth_pending" ? startCountdown(p.waitSecs) : null)),
          );
          // The wizard's: a TV that connected joins it, whether this screen is still there or not.
          dispatch({ type: "addDevice", device: entry });
        } catch (failure) {
          const code = normalizePairingError(failure);
          recentErrors.record("connect", code);
          throw code;
        } finally {
          task.view(() => setApproval(null));
        }
      },
      { failed: (code) => setError(code as PairingErrorCode) },
    );
  };

  const submit = (e: Event) => {
    e.preventDefault();
    if (target) void connectTo(target.ip, target.port);
  };

  const spinner = <Spinner size={16} />;
  const pairButton = (
    <button class="btn" type="button" onClick={() => setPairOpen(true)}>
      {t.connect.pair}
    </button>
  );
  const hasUnauthorized = state.devices.some((d) => d.state === "unauthorized");

  return (
    <section class="connect-screen">
      {busy === "adb" ? (
        <div class="connect-notice" role="status">
          {spinner}
          <div>
            <p>{t.connect.adbDownloading}</p>
            <p class="muted">{t.connect.adbHelp}</p>
          </div>
        </div>
      ) : null}
      {setupFailed ? (
        <div class="notice notice-danger connect-error connect-setup-failed" role="alert">
          <p>{t.connect.adbFailed}</p>
          <button class="btn" type="button" onClick={() => void start()} disabled={busy !== null}>
            {t.common.retry}
          </button>
        </div>
      ) : null}

      {platform?.usb ? (
        <section class="connect-block" aria-labelledby="connect-usb">
          <div class="connect-head">
            <h3 id="connect-usb">{t.connect.usb}</h3>
            <button
              class="btn"
              type="button"
              onClick={() => void refresh()}
              {...busyButton(busy === "usb", busy !== null)}
            >
              {busy === "usb" ? spinner : <RefreshCw size={16} aria-hidden="true" />} {t.connect.refresh}
            </button>
          </div>
          {usb.length === 0 && busy !== "usb" && busy !== "adb" ? <p class="muted">{t.connect.usbNone}</p> : null}
          <ul class="connect-list">
            {usb.map((d) => {
              const isSelected = selected.has(d.serial);
              return (
                <li key={d.serial}>
                  <TvLabel device={d} />
                  <button
                    class="btn"
                    type="button"
                    aria-label={`${t.connect.connect} ${d.serial}`}
                    disabled={isSelected || d.state !== "device"}
                    onClick={() => dispatch({ type: "addDevice", device: d })}
                  >
                    {isSelected ? <Check size={16} aria-hidden="true" /> : <Plus size={16} aria-hidden="true" />}
                  </button>
                </li>
              );
            })}
          </ul>
        </section>
      ) : null}

      <section class="connect-block" aria-labelledby="connect-by-ip">
        <h3 id="connect-by-ip">{t.connect.byIp}</h3>
        <form class="connect-row" onSubmit={submit}>
          <input
            class="field"
            type="text"
            aria-label={t.connect.ip}
            placeholder="192.168.1.20:5555"
            autocomplete="off"
            spellcheck={false}
            value={ipText}
            onInput={(e) => setIpText(e.currentTarget.value.trim())}
          />
          <button type="submit" class="btn btn-primary" {...busyButton(busy === "ip", busy !== null || !target)}>
            {busy === "ip" ? spinner : null} {t.connect.connect}
          </button>
        </form>
        <div class="connect-row">
          <button
            class="btn"
            type="button"
            onClick={() => void runScan()}
            {...busyButton(busy === "scan", busy !== null)}
          >
            {busy === "scan" ? spinner : null} {t.connect.scan}
          </button>
          {pairButton}
        </div>
        {busy === "ip" && approval ? (
          <div class="connect-approval">
            <p role="status">{t.pairing.stages.auth}</p>
            <ApprovalCountdown countdown={approval} />
          </div>
        ) : null}
        {busy === "scan" ? <p role="status">{t.connect.scanning}</p> : null}
        {scan !== null && scan.length === 0 && busy !== "scan" ? (
          <ScanHelp adapter={adapter} title={t.connect.scanEmpty} platform={platform?.platform} />
        ) : null}
        {scan !== null && scan.length > 0 ? (
          <div class="connect-row connect-scan">
            {scan.map((ip) => (
              <button
                class="btn"
                type="button"
                key={ip}
                disabled={busy !== null || selected.has(`${ip}:5555`)}
                onClick={() => void connectTo(ip, 5555)}
              >
                {`${ip}:5555`}
              </button>
            ))}
          </div>
        ) : null}
        {error ? (
          <div class="notice notice-danger connect-error" role="alert">
            <p>{connectFailureText(t, error)}</p>
            <div class="connect-row">
              {pairButton}
              <GuideButton />
            </div>
          </div>
        ) : null}
      </section>

      <section class="connect-block" aria-labelledby="connect-selected">
        <h3 id="connect-selected">{`${t.connect.selected} (${state.devices.length})`}</h3>
        {state.devices.length === 0 ? <p class="muted">{t.connect.none}</p> : null}
        {hasUnauthorized ? (
          <div class="connect-hint">
            <p>{t.hints.unauthorized}</p>
            <GuideButton place={GUIDE_ALLOW} />
          </div>
        ) : null}
        <ul class="connect-list">
          {state.devices.map((d) => (
            <li key={d.serial}>
              <TvLabel device={d} />
              <button
                class="btn"
                type="button"
                aria-label={removeLabel(t, d)}
                onClick={() => dispatch({ type: "removeDevice", serial: d.serial })}
              >
                <Trash2 size={16} aria-hidden="true" />
              </button>
            </li>
          ))}
        </ul>
      </section>

      <PairDialog
        open={pairOpen}
        adapter={adapter}
        defaultIp={target?.ip ?? null}
        onClose={() => setPairOpen(false)}
        onConnected={(device) => dispatch({ type: "addDevice", device })}
      />
    </section>
  );
}

function TvLabel({ device }: { device: DeviceEntry }) {
  const { t } = useLang();
  const suffix =
    device.state === "unauthorized"
      ? ` · ${t.connect.unauthorized}`
      : device.state === "offline"
        ? ` · ${t.connect.offline}`
        : "";
  return (
    <div class="tv-label" data-serial={device.serial}>
      <strong>{device.model ?? device.serial}</strong>
      <span class="muted">
        {device.serial}
        {suffix}
      </span>
    </div>
  );
}
