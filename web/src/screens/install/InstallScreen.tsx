// Step "install": registration, the provisioning batch with live rows, reports.
// Each TV's card redraws only when its own run or live entry changes, and a
// finished TV's card folds to its failures and hints, with every step on demand.
import { memo } from "preact/compat";
import { useEffect, useRef, useState } from "preact/hooks";
import { CircleCheck, CircleDashed, CircleMinus, CircleX, Play, RotateCw, TriangleAlert, Tv } from "lucide-preact";
import type { StepResult } from "../../lib/device/types";
import { recentErrors } from "../../lib/diagnostics/log";
import { countText, interpolate, type TranslationTable } from "../../lib/i18n";
import { useLang } from "../../lib/i18n/context";
import { clampConcurrency, DEFAULT_CONCURRENCY, elapsedSeconds } from "../../lib/provisioning/format";
import { stepHintCode } from "../../lib/provisioning/hints";
import { REPORT_STEP_IDS } from "../../lib/provisioning/report";
import {
  registeringSerial,
  registrationProgress,
  resumeInstall,
  retryableSerials,
  runInstall,
  runTally,
  tvsWithoutRoom,
  type LiveEntry,
} from "../../lib/provisioning/run";
import { useViewTask } from "../../lib/ui/task";
import {
  assignedRoomNumber,
  connectedDevices,
  runRecordOf,
  type DeviceRun,
  type WizardState,
} from "../../lib/wizard/state";
import { focusIfLost } from "../../lib/ui/focus";
import { ApkDownloadButton, ApkDownloadFailure, useApkDownload } from "../release/ApkDownload";
import type { WizardScreenProps } from "../types";
import { LiveEntries, useLiveEntry } from "./liveEntries";
import { CopyDiagnosticsButton, Notice, Spinner } from "./ui";

type StepId = (typeof REPORT_STEP_IDS)[number];

function stepName(t: TranslationTable, id: string): string {
  return (t.stepNames as Record<string, string>)[id] ?? id;
}

function Mark({ status, spinning }: { status: StepResult["status"] | undefined; spinning: boolean }) {
  if (status === "ok") return <CircleCheck size={16} class="qi-success" aria-label="ok" />;
  if (status === "warn") return <TriangleAlert size={16} class="qi-warning" aria-label="warn" />;
  if (status === "fail") return <CircleX size={16} class="qi-danger" aria-label="fail" />;
  if (status === "skipped") return <CircleMinus size={16} class="qi-muted" aria-label="skipped" />;
  return spinning ? <Spinner /> : <CircleDashed size={16} class="qi-muted" aria-label="pending" />;
}

function LiveLine({ t, entry }: { t: TranslationTable; entry: LiveEntry }) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);
  return (
    <p class="qi-step-live qi-muted" data-live="true">
      {stepName(t, entry.step)} · <span class="qi-mono">{entry.command}</span> · {elapsedSeconds(entry.since, now)}{" "}
      {t.install.seconds}
    </p>
  );
}

function HintLine({ t, step }: { t: TranslationTable; step: StepResult }) {
  const code = stepHintCode(step);
  if (code === null) return null;
  const cls = `qi-step-hint ${step.status === "fail" ? "qi-danger" : "qi-muted"}`;
  if (code === "timeout" && step.command) {
    const secs = step.timeout_secs ?? Math.round(step.duration_ms / 1000);
    const [before, after] = splitOnce(interpolate(t.install.timeout, { step: stepName(t, step.id), secs }), "{cmd}");
    return (
      <p class={cls} data-hint={code}>
        {before}
        {after !== null ? <span class="qi-mono">{step.command}</span> : null}
        {after}
      </p>
    );
  }
  return (
    <p class={cls} data-hint={code}>
      {t.hints[code]}
    </p>
  );
}

function splitOnce(text: string, mark: string): [string, string | null] {
  const at = text.indexOf(mark);
  return at < 0 ? [text, null] : [text.slice(0, at), text.slice(at + mark.length)];
}

interface StepRowProps {
  t: TranslationTable;
  id: StepId;
  result: StepResult | undefined;
  spinning: boolean;
  live: LiveEntry | undefined;
}

/** One step's row; redrawn only when its own result, spinner or live line changes. */
const StepRow = memo(function StepRow({ t, id, result, spinning, live }: StepRowProps) {
  return (
    <li data-step={id} data-status={result?.status ?? (spinning ? "running" : "pending")}>
      <span class="qi-step-head">
        <Mark status={result?.status} spinning={spinning} />
        {stepName(t, id)}
      </span>
      {live ? <LiveLine t={t} entry={live} /> : null}
      {result ? <HintLine t={t} step={result} /> : null}
    </li>
  );
});

/**
 * The TV's eight steps. Only a step that runs spins: the registration while
 * this TV is being registered, and the step of the command the back end
 * reported last; every other step without a result shows as pending.
 */
function StepList({
  t,
  run,
  live,
  registering,
}: {
  t: TranslationTable;
  run: DeviceRun | undefined;
  live: LiveEntry | undefined;
  registering: boolean;
}) {
  const running = run !== undefined && !run.done;
  const byId = new Map((run?.steps ?? []).map((s) => [s.id, s]));
  const liveShown = running && live !== undefined && !byId.has(live.step) ? live : undefined;
  const spins = (id: StepId) => running && !byId.has(id) && (id === "register" ? registering : liveShown?.step === id);
  return (
    <ul class="qi-steps">
      {REPORT_STEP_IDS.map((id: StepId) => (
        <StepRow
          key={id}
          t={t}
          id={id}
          result={byId.get(id)}
          spinning={spins(id)}
          live={liveShown?.step === id ? liveShown : undefined}
        />
      ))}
    </ul>
  );
}

/** A finished TV's results that carry a hint, in step order: what the folded card keeps in view. */
function HintedSteps({ t, run }: { t: TranslationTable; run: DeviceRun }) {
  const byId = new Map(run.steps.map((s) => [s.id, s]));
  const hinted = REPORT_STEP_IDS.map((id) => byId.get(id)).filter(
    (s): s is StepResult => s !== undefined && stepHintCode(s) !== null,
  );
  if (hinted.length === 0) return null;
  return (
    <ul class="qi-steps">
      {hinted.map((step) => (
        <li key={step.id} data-hinted={step.id}>
          <span class="qi-step-head">
            <Mark status={step.status} spinning={false} />
            {stepName(t, step.id)}
          </span>
          <HintLine t={t} step={step} />
        </li>
      ))}
    </ul>
  );
}

function overallStatus(run: DeviceRun): StepResult["status"] {
  if (!run.ok) return "fail";
  return run.steps.some((s) => s.status === "warn") ? "warn" : "ok";
}

interface TvCardProps {
  t: TranslationTable;
  serial: string;
  run: DeviceRun | undefined;
  entries: LiveEntries;
  room: string;
  name: string;
  /** This TV is the one being registered with the server right now. */
  registering: boolean;
}

const TvCard = memo(function TvCard({ t, serial, run, entries, room, name, registering }: TvCardProps) {
  const live = useLiveEntry(entries, serial);
  const done = run?.done === true;
  const steps = <StepList t={t} run={run} live={live} registering={registering} />;
  return (
    <div class={done ? "qi-card qi-run-done" : "qi-card"} data-serial={serial} data-done={done ? "true" : undefined}>
      <div class="qi-step-head">
        <Tv size={18} aria-hidden="true" />
        <strong data-field="room">{room}</strong>
        <span class="qi-muted">{name}</span>
        {done ? (
          <span class="qi-run-mark" data-field="result">
            <Mark status={overallStatus(run)} spinning={false} />
          </span>
        ) : null}
      </div>
      {done ? <HintedSteps t={t} run={run} /> : steps}
      {run?.failure ? (
        <p class="qi-danger" data-field="failure">
          {t.run.failure[run.failure]}
        </p>
      ) : null}
      {run?.ok && run.pairingCode ? (
        <p>
          {t.install.pairingCode}: <strong class="qi-mono">{run.pairingCode}</strong>
        </p>
      ) : null}
      {done ? (
        <details class="qi-run-all">
          <summary>{t.run.allSteps}</summary>
          {steps}
        </details>
      ) : null}
    </div>
  );
});

function tvName(s: WizardState, serial: string): string {
  const d = s.devices.find((x) => x.serial === serial);
  return d?.model ? `${d.model} · ${serial}` : serial;
}

export function InstallScreen({ state, dispatch, api, devices }: WizardScreenProps) {
  const { t } = useLang();
  const [concurrency, setConcurrency] = useState(DEFAULT_CONCURRENCY);
  const [entry, setEntry] = useState(String(DEFAULT_CONCURRENCY));
  const [entries] = useState(() => new LiveEntries());
  const [needsRoom, setNeedsRoom] = useState<string[]>([]);
  const { view } = useViewTask();
  const starting = useRef(false);
  const download = useApkDownload(state, dispatch, devices.adapter);
  const startButton = useRef<HTMLButtonElement>(null);
  // Downloaded from here: the download button goes away and the focus moves on to Start install.
  useEffect(() => {
    if (state.apkPath !== null) focusIfLost(startButton.current);
  }, [state.apkPath]);

  // A run kept by the back end for a page that is gone goes on here, as if the page had never gone.
  useEffect(() => {
    const kept = state.resumed;
    if (kept === null) return;
    dispatch({ type: "resumeTaken" });
    const record = runRecordOf(kept);
    if (record === null) return;
    void resumeInstall(
      {
        api,
        adapter: devices.adapter,
        dispatch,
        errors: recentErrors,
        live: (serial, value) => view(() => entries.set(serial, value)),
      },
      kept,
      record,
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps -- taken up once, when the kept run arrives
  }, [state.resumed]);

  const hasRuns = Object.keys(state.runs).length > 0;
  const retry = state.installing ? [] : retryableSerials(state.runs);
  const registering = state.installing ? registrationProgress(state.runs) : null;
  const registeringNow = registering ? registeringSerial(state.runs) : null;

  const start = async (serials: string[] | null) => {
    if (starting.current || state.installing) return;
    const missing = tvsWithoutRoom(state, serials ?? undefined);
    setNeedsRoom(missing);
    if (missing.length > 0) return;
    starting.current = true;
    try {
      await runInstall(
        {
          api,
          adapter: devices.adapter,
          dispatch,
          errors: recentErrors,
          live: (serial, value) => view(() => entries.set(serial, value)),
        },
        state,
        concurrency,
        serials,
      );
    } finally {
      starting.current = false;
    }
  };

  const failures = [
    ...new Set(retry.map((s) => state.runs[s].failure).filter((f): f is NonNullable<typeof f> => f !== null)),
  ];
  const shown = [...connectedDevices(state).map((d) => d.serial), ...Object.keys(state.runs)].filter(
    (s, i, all) => all.indexOf(s) === i,
  );

  return (
    <section class="qi-screen" data-screen="install">
      {!hasRuns ? (
        <div class="qi-actions">
          <label class="qi-inline-field">
            {t.install.concurrency}{" "}
            <input
              class="field"
              type="number"
              min={1}
              max={8}
              step={1}
              value={entry}
              onInput={(e) => {
                const n = clampConcurrency((e.currentTarget as HTMLInputElement).value);
                setConcurrency(n);
                setEntry(String(n));
                (e.currentTarget as HTMLInputElement).value = String(n);
              }}
            />
          </label>
          <button
            type="button"
            class="btn btn-primary"
            disabled={state.apkPath === null}
            onClick={() => void start(null)}
            ref={startButton}
          >
            <Play size={16} aria-hidden="true" />
            {t.install.start}
          </button>
        </div>
      ) : null}
      {!hasRuns && state.apkPath === null ? (
        <Notice kind="warning">
          <p data-field="no-apk">{t.run.noApk}</p>
          {state.release !== null ? (
            <div class="qi-actions">
              <ApkDownloadButton download={download} />
            </div>
          ) : null}
        </Notice>
      ) : null}
      <ApkDownloadFailure download={download} />
      {needsRoom.length > 0 ? (
        <Notice kind="error">
          <p data-field="needs-room">
            {countText(needsRoom.length, t.run.needsRoomOne, t.run.needsRoom, {
              tvs: needsRoom.map((s) => tvName(state, s)).join(", "),
            })}
          </p>
        </Notice>
      ) : null}
      {state.installing ? (
        <p class="qi-actions">
          <Spinner />
          {t.install.running}
        </p>
      ) : null}
      {registering ? <p data-field="registering">{interpolate(t.run.registering, registering)}</p> : null}
      {hasRuns ? (
        <p data-field="tally">
          <strong>{interpolate(t.run.tally, runTally(state.runs))}</strong>
        </p>
      ) : null}
      {retry.length > 0 ? (
        <Notice kind="error">
          <p data-field="stopped">{countText(retry.length, t.run.stoppedOne, t.run.stopped)}</p>
          {failures.map((f) => (
            <p key={f}>{t.run.failure[f]}</p>
          ))}
          <div class="qi-actions">
            <button
              type="button"
              class="btn btn-secondary"
              disabled={state.apkPath === null}
              onClick={() => void start(retry)}
            >
              <RotateCw size={16} aria-hidden="true" />
              {countText(retry.length, t.run.retryOne, t.run.retry)}
            </button>
          </div>
          <p class="qi-muted">{t.run.goOn}</p>
        </Notice>
      ) : null}
      <div class="qi-cards">
        {shown.map((serial) => {
          const run = state.runs[serial];
          const device = state.devices.find((d) => d.serial === serial);
          return (
            <TvCard
              key={serial}
              t={t}
              serial={serial}
              run={run}
              entries={entries}
              room={run ? run.roomNumber : assignedRoomNumber(state, serial)}
              name={run?.props?.model || device?.model || serial}
              registering={serial === registeringNow}
            />
          );
        })}
      </div>
      {hasRuns ? <CopyDiagnosticsButton state={state} bridge={devices.bridge} /> : null}
    </section>
  );
}
