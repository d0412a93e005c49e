// The pair-with-code dialog: pairs the computer with a TV through wireless
// debugging's six-digit code, finds the TV's connect port, opens port 5555
// and connects; or connects to a typed wireless-debugging port of a TV that
// is already paired.
//
// Props:
// - open: whether the dialog shows. The owner opens and closes it; the dialog
//   stays mounted while closed so that its step and both addresses are kept
//   for the next opening.
// - adapter: the page's DeviceAdapter.
// - defaultIp: an IP to fill into the address fields (followed by a colon),
//   or null/undefined for none. A change to a new IP refills each field that
//   is empty or names another IP.
// - onClose: asks the owner to close the dialog (every close button, Escape).
// - onConnected(device): a TV connected; the wizard adds it.
// - onProvision(device): optional. When given, the done step also offers
//   "Continue to hotel provisioning", which closes the dialog and calls it.
import { CircleHelp, Check } from "lucide-preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { useViewTask } from "../../lib/ui/task";
import type { DeviceAdapter, PairingErrorCode } from "../../lib/device/adapter";
import type { DeviceEntry } from "../../lib/device/types";
import { codeDigits, isPairingCode, parseDialogAddress } from "../../lib/connect/address";
import { interpolate } from "../../lib/i18n";
import { useLang } from "../../lib/i18n/context";
import { Alert } from "../../components/Notice";
import { Spinner } from "../../components/Spinner";
import { useModal } from "../../lib/ui/modal";
import { GUIDE_WIRELESS, useGuide } from "../devmode/GuideContext";
import {
  pairAttempt,
  retryAttempt,
  wirelessAttempt,
  type AttemptResult,
  type PairStage,
  type StageSink,
} from "./pairAttempt";
import { ApprovalCountdown, startCountdown, type Countdown } from "./ApprovalCountdown";
import "./connect.css";

export interface PairDialogProps {
  open: boolean;
  adapter: DeviceAdapter;
  defaultIp?: string | null;
  onClose: () => void;
  onConnected: (device: DeviceEntry) => void;
  onProvision?: (device: DeviceEntry) => void;
}

type DialogStep =
  | { kind: "pair" }
  | { kind: "connect"; paired: boolean }
  | { kind: "auth"; ip: string }
  | { kind: "done"; device: DeviceEntry };

const STAGES_OF_STEP: Record<"pair" | "connect" | "auth", PairStage[]> = {
  pair: ["pairing", "finding", "opening", "connecting"],
  connect: ["opening", "connecting"],
  auth: ["connecting"],
};

function withColon(ip: string | null | undefined): string {
  return ip ? `${ip}:` : "";
}

function ipPart(text: string): string {
  return text.trim().split(":")[0];
}

let dialogCount = 0;

export function PairDialog({ open, adapter, defaultIp, onClose, onConnected, onProvision }: PairDialogProps) {
  const { t } = useLang();
  const guide = useGuide();
  const [step, setStep] = useState<DialogStep>({ kind: "pair" });
  const [pairText, setPairText] = useState(() => withColon(defaultIp));
  const [connectText, setConnectText] = useState(() => withColon(defaultIp));
  const [code, setCode] = useState("");
  const [stage, setStage] = useState<PairStage | null>(null);
  const [countdown, setCountdown] = useState<Countdown | null>(null);
  const [error, setError] = useState<PairingErrorCode | null>(null);
  const [titleId] = useState(() => `pair-dialog-title-${++dialogCount}`);
  const box = useRef<HTMLDivElement>(null);
  const task = useViewTask<"attempt">();
  const running = stage !== null;

  // A new default IP fills the fields that are empty or name another IP.
  useEffect(() => {
    if (!defaultIp) return;
    const refill = (text: string) =>
      text.trim() === "" || parseDialogAddress(text)?.ip !== defaultIp ? `${defaultIp}:` : text;
    setPairText(refill);
    setConnectText(refill);
  }, [defaultIp]);

  const close = () => {
    if (running) return;
    setCode("");
    setError(null);
    setStage(null);
    setCountdown(null);
    if (step.kind === "done") setStep({ kind: "pair" });
    onClose();
  };

  const { restoreFocus } = useModal(open, box, close);

  // The first field (or button) of each step takes the focus.
  useEffect(() => {
    if (!open || running) return;
    const first = box.current?.querySelector<HTMLElement>("input, button:not([disabled])");
    first?.focus();
  }, [open, step.kind, running]);

  const sink: StageSink = {
    stage: (s) => task.view(() => setStage(s)),
    auth: (waitSecs) =>
      task.view(() => {
        setStage("auth");
        setCountdown(startCountdown(waitSecs));
      }),
  };

  const show = (result: AttemptResult, from: DialogStep) => {
    setStage(null);
    setCountdown(null);
    switch (result.kind) {
      case "connected":
        setCode("");
        setStep({ kind: "done", device: result.device });
        break;
      case "needPort":
        setCode("");
        setConnectText((text) => (ipPart(text) === result.ip ? text : `${result.ip}:`));
        setStep({ kind: "connect", paired: true });
        break;
      case "auth":
        setCode("");
        setStep({ kind: "auth", ip: result.ip });
        break;
      case "failed":
        if (result.paired) {
          setCode("");
          setStep({ kind: "connect", paired: true });
        } else {
          setStep(from);
        }
        setError(result.code);
        break;
    }
  };

  const run = (attempt: () => Promise<AttemptResult>, from: DialogStep) => {
    setError(null);
    return task.run(
      "attempt",
      async () => {
        let result: AttemptResult;
        try {
          result = await attempt();
        } catch {
          result = { kind: "failed", ip: "", paired: false, code: "generic" };
        }
        // A TV that connected joins the wizard or the workspace, also when the dialog has gone meanwhile.
        if (result.kind === "connected") onConnected(result.device);
        return result;
      },
      { done: (result) => show(result, from) },
    );
  };

  const submitPair = (e: Event) => {
    e.preventDefault();
    if (running) return;
    const target = parseDialogAddress(pairText);
    if (!target) {
      setError("invalid_target");
      return;
    }
    if (!isPairingCode(code)) return;
    void run(() => pairAttempt(adapter, target.ip, target.port, code, sink), step);
  };

  const submitConnect = (e: Event) => {
    e.preventDefault();
    if (running) return;
    const target = parseDialogAddress(connectText);
    if (!target) {
      setError("invalid_target");
      return;
    }
    const paired = step.kind === "connect" && step.paired;
    void run(() => wirelessAttempt(adapter, target.ip, target.port, paired, sink), step);
  };

  const retry = () => {
    if (running || step.kind !== "auth") return;
    const ip = step.ip;
    void run(() => retryAttempt(adapter, ip, sink), step);
  };

  const toStep = (next: DialogStep) => {
    setError(null);
    setStep(next);
  };

  const openGuide = () => {
    if (running) return;
    restoreFocus();
    close();
    guide.open(GUIDE_WIRELESS);
  };

  const finish = () => close();
  const provision = (device: DeviceEntry) => {
    close();
    onProvision?.(device);
  };

  if (!open) return null;

  const title =
    step.kind === "pair"
      ? t.pairing.title
      : step.kind === "connect"
        ? t.pairing.connectTitle
        : step.kind === "auth"
          ? t.pairing.authTitle
          : interpolate(t.pairing.doneTitle, { serial: step.device.serial });

  const errorBox = error ? <Alert>{t.pairing.errors[error]}</Alert> : null;

  let body;
  if (running && step.kind !== "done") {
    const list = [...STAGES_OF_STEP[step.kind]];
    if (stage === "auth") list.push("auth");
    const at = list.indexOf(stage);
    body = (
      <div class="pair-progress">
        <ol class="pair-stages">
          {list.map((s, i) => (
            <li
              key={s}
              data-stage={s}
              data-state={i < at ? "done" : i === at ? "running" : "later"}
              class={s === "auth" ? "pair-stage-auth" : undefined}
            >
              {i < at ? (
                <Check size={16} aria-hidden="true" />
              ) : i === at ? (
                <Spinner size={16} />
              ) : (
                <span class="pair-stage-dot" aria-hidden="true" />
              )}
              <span>{t.pairing.stages[s]}</span>
            </li>
          ))}
        </ol>
        {stage === "auth" && countdown ? <ApprovalCountdown countdown={countdown} /> : null}
      </div>
    );
  } else if (step.kind === "pair") {
    body = (
      <form class="pair-form" onSubmit={submitPair}>
        <p>{t.pairing.intro}</p>
        <label class="field-label">
          <span>{t.pairing.pairTarget}</span>
          <input
            class="field"
            type="text"
            value={pairText}
            placeholder="192.168.1.7:37145"
            autocomplete="off"
            spellcheck={false}
            onInput={(e) => setPairText(e.currentTarget.value.trim())}
          />
          <small>{t.pairing.pairTargetHelp}</small>
        </label>
        <label class="field-label">
          <span>{t.pairing.code}</span>
          <input
            class="field"
            type="text"
            inputMode="numeric"
            autocomplete="one-time-code"
            value={code}
            onInput={(e) => {
              const kept = codeDigits(e.currentTarget.value);
              e.currentTarget.value = kept;
              setCode(kept);
            }}
          />
        </label>
        {errorBox}
        <div class="pair-actions">
          <button
            type="submit"
            class="btn btn-primary"
            disabled={!parseDialogAddress(pairText) || !isPairingCode(code)}
          >
            {t.pairing.submit}
          </button>
          <button type="button" class="btn-link" onClick={() => toStep({ kind: "connect", paired: false })}>
            {t.pairing.alreadyPaired}
          </button>
        </div>
      </form>
    );
  } else if (step.kind === "connect") {
    body = (
      <form class="pair-form" onSubmit={submitConnect}>
        <p>{step.paired ? t.pairing.connectIntroPaired : t.pairing.connectIntro}</p>
        <label class="field-label">
          <span>{t.pairing.connectTarget}</span>
          <input
            class="field"
            type="text"
            value={connectText}
            placeholder="192.168.1.7:41234"
            autocomplete="off"
            spellcheck={false}
            onInput={(e) => setConnectText(e.currentTarget.value)}
          />
        </label>
        {errorBox}
        <div class="pair-actions">
          <button type="submit" class="btn btn-primary" disabled={!parseDialogAddress(connectText)}>
            {t.pairing.connect}
          </button>
          <button type="button" class="btn-link" onClick={() => toStep({ kind: "pair" })}>
            {t.pairing.backToCode}
          </button>
        </div>
      </form>
    );
  } else if (step.kind === "auth") {
    body = (
      <div class="pair-form">
        <p>{t.pairing.authBody}</p>
        <p class="muted">{t.pairing.authHelp}</p>
        {errorBox}
        <div class="pair-actions">
          <button type="button" class="btn btn-primary" onClick={retry}>
            {t.pairing.retry}
          </button>
          <button type="button" class="btn-link" onClick={() => toStep({ kind: "pair" })}>
            {t.pairing.backToCode}
          </button>
        </div>
      </div>
    );
  } else {
    const device = step.device;
    body = (
      <div class="pair-done">
        <p>
          <strong>{device.model ?? device.serial}</strong>
        </p>
        <p class="muted">{device.serial}</p>
        <p>{t.pairing.doneBody}</p>
      </div>
    );
  }

  return (
    <div class="modal-backdrop">
      <div
        class="modal pair-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        ref={box}
        data-step={step.kind}
      >
        <h2 id={titleId}>{title}</h2>
        {body}
        <div class="modal-foot">
          {step.kind === "done" ? (
            <>
              <button type="button" class="btn btn-primary" onClick={finish}>
                {t.pairing.done}
              </button>
              {onProvision ? (
                <button class="btn" type="button" onClick={() => provision(step.device)}>
                  {t.pairing.provision}
                </button>
              ) : null}
            </>
          ) : (
            <>
              <button type="button" class="btn-link" disabled={running} onClick={openGuide}>
                <CircleHelp size={16} aria-hidden="true" /> {t.pairing.guide}
              </button>
              <button class="btn" type="button" disabled={running} onClick={close}>
                {t.common.cancel}
              </button>
            </>
          )}
        </div>
      </div>
    </div>
  );
}
