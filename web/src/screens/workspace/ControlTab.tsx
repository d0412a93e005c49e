// The Control tab: restart and app controls, a screenshot and the device details of the shown TV.
import { RefreshCw } from "lucide-preact";
import { useCallback, useEffect, useMemo, useRef, useState } from "preact/hooks";
import type { ActionOutcome, ControlAction, DeviceDetails } from "../../lib/device/types";
import { codeMessage, interpolate } from "../../lib/i18n";
import { useLang } from "../../lib/i18n/context";
import { failedCall, sizeText } from "../../lib/workspace/logic";
import type { WorkspaceServices } from "./services";
import { busyButton } from "../../lib/ui/focus";
import { useViewTask } from "../../lib/ui/task";
import { ConfirmDialog, OutcomeNotice, SectionCard, Spinner, SummaryCard, type Notice } from "./shared";

const BUTTON_KEYS: Record<ControlAction, "reboot" | "openApp" | "forceStop" | "clearCache"> = {
  reboot: "reboot",
  open_app: "openApp",
  force_stop: "forceStop",
  clear_cache: "clearCache",
};

export function ControlTab({ svc }: { svc: WorkspaceServices }) {
  const { t } = useLang();
  const ov = svc.overview;
  const serial = ov?.serial ?? null;
  const [notice, setNotice] = useState<Notice | null>(null);
  const [shot, setShot] = useState<string | null>(null);
  const [details, setDetails] = useState<DeviceDetails | null>(null);
  const [confirmReboot, setConfirmReboot] = useState(false);
  const info = useViewTask<"info">();
  const task = useViewTask<"shot" | ControlAction>();
  const busy = task.busy ?? info.busy;
  const serialRef = useRef(serial);
  serialRef.current = serial;

  // An answer for a TV that is no longer the shown one is dropped.
  const { adapter } = svc;
  const { run: runInfo } = info;
  const readDetails = useCallback(
    (target: string) =>
      runInfo("info", () => adapter.details(target), {
        done: (d) => {
          if (serialRef.current === target) setDetails(d);
        },
        failed: () => {
          if (serialRef.current === target) setDetails(null);
        },
      }),
    [adapter, runInfo],
  );

  useEffect(() => {
    setShot(null);
    setDetails(null);
    if (serial) void readDetails(serial);
  }, [serial, readDetails]);

  const runAction = (action: ControlAction) => {
    if (!ov) return;
    const target = ov.serial;
    setNotice(null);
    void task.run(
      action,
      async () => {
        let outcome: ActionOutcome;
        try {
          outcome = await svc.adapter.control(target, action);
        } catch {
          outcome = failedCall(target);
        }
        svc.record(action, outcome);
        return outcome;
      },
      {
        done: (outcome) =>
          setNotice(
            outcome.status === "fail"
              ? { kind: "error", text: (t) => codeMessage(t.ws, outcome.code), detail: outcome.detail }
              : { kind: "ok", text: (t) => t.ws.done.control },
          ),
      },
    );
  };

  const screenshot = () => {
    if (!ov) return;
    const target = ov.serial;
    setNotice(null);
    void task.run("shot", () => svc.adapter.screenshot(target), {
      done: (b64) => {
        if (serialRef.current === target) setShot(b64);
      },
      failed: () => setNotice({ kind: "error", text: (t) => t.ws.codes.unknown }),
    });
  };

  // One text per screenshot, made when it arrives rather than at every render.
  const shotSrc = useMemo(() => (shot ? `data:image/png;base64,${shot}` : null), [shot]);
  const disabled = !ov || busy !== null;
  const c = t.ws.control;
  const rows: [string, preact.ComponentChildren][] = details
    ? [
        [c.model, [details.manufacturer, details.model].filter((x) => x).join(" ")],
        [c.android, `${details.androidVersion} (SDK ${details.sdk})`],
        [
          c.storage,
          details.storageFreeBytes !== null && details.storageTotalBytes !== null
            ? interpolate(c.storageOf, {
                free: sizeText(details.storageFreeBytes),
                total: sizeText(details.storageTotalBytes),
              })
            : c.unreadable,
        ],
        [c.ip, details.ip ? details.ip : c.unreadable],
        [c.mac, details.mac ? <span class="ws-mono">{details.mac}</span> : c.unreadable],
      ]
    : [];

  return (
    <div class="ws-tab-body">
      <SummaryCard svc={svc} />
      <SectionCard label={c.device} heading={<h2>{c.device}</h2>}>
        <div class="ws-grid-2">
          {(["reboot", "open_app", "force_stop", "clear_cache"] as const).map((a) => (
            <button
              key={a}
              type="button"
              class="btn"
              data-action={a}
              {...busyButton(busy === a, disabled)}
              onClick={() => {
                if (busy !== null) return;
                if (a === "reboot") setConfirmReboot(true);
                else void runAction(a);
              }}
            >
              {busy === a ? <Spinner /> : null}
              {c[BUTTON_KEYS[a]]}
            </button>
          ))}
        </div>
        <p class="ws-help">{c.clearCacheHelp}</p>
        <OutcomeNotice notice={notice} />
      </SectionCard>
      <SectionCard label={c.screenshot} heading={<h2>{c.screenshot}</h2>}>
        <button
          type="button"
          class="btn"
          {...busyButton(busy === "shot", disabled)}
          onClick={() => busy === null && void screenshot()}
        >
          {busy === "shot" ? <Spinner /> : null}
          {c.screenshot}
        </button>
        {shotSrc && ov ? (
          <img class="ws-shot" src={shotSrc} alt={interpolate(c.screenshotAlt, { name: ov.name })} />
        ) : null}
      </SectionCard>
      <SectionCard
        label={c.info}
        heading={
          <div class="ws-card-head">
            <h2>{c.info}</h2>
            <button
              type="button"
              class="btn btn-icon"
              aria-label={t.ws.refresh}
              {...busyButton(busy === "info", disabled)}
              onClick={() => busy === null && serial && void readDetails(serial)}
            >
              {busy === "info" ? <Spinner /> : <RefreshCw size={16} />}
            </button>
          </div>
        }
      >
        {rows.length > 0 ? (
          <dl class="ws-details">
            {rows.map(([label, value]) => (
              <div key={label}>
                <dt>{label}</dt>
                <dd>{value}</dd>
              </div>
            ))}
          </dl>
        ) : null}
      </SectionCard>
      {confirmReboot && ov ? (
        <ConfirmDialog
          title={interpolate(c.rebootTitle, { name: ov.name })}
          body={c.rebootBody}
          confirmLabel={c.reboot}
          onCancel={() => setConfirmReboot(false)}
          onConfirm={() => {
            setConfirmReboot(false);
            void runAction("reboot");
          }}
        />
      ) : null}
    </div>
  );
}
