// The Install tab: the APK source shared with the wizard, then one TV or several TVs at once.
import { ArrowRight, Check, RefreshCw } from "lucide-preact";
import { createPortal } from "preact/compat";
import type { ComponentChildren } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import type { ActionOutcome, BatchAction } from "../../lib/device/types";
import { failureText } from "../../lib/bridge";
import { redact } from "../../lib/diagnostics/redact";
import { codeMessage, interpolate, type TranslationTable } from "../../lib/i18n";
import { useLang } from "../../lib/i18n/context";
import { downloadFailure, isBusyRefusal } from "../../lib/provisioning/failures";
import type { HistoryAction } from "../../lib/workspace/history";
import { BatchRun, failedCall, versionLabel, versionRelation, type RunStatus } from "../../lib/workspace/logic";
import { allReadySelected, isReady } from "../../lib/workspace/state";
import type { WorkspaceServices } from "./services";
import { elapsedSeconds } from "../../lib/provisioning/format";
import { useViewTask } from "../../lib/ui/task";
import { ConfirmDialog, OutcomeNotice, SectionCard, Spinner, SummaryCard, type Notice } from "./shared";

function Footer({ svc, children }: { svc: WorkspaceServices; children: ComponentChildren }) {
  return svc.footer ? createPortal(<div class="ws-footer">{children}</div>, svc.footer) : null;
}

export function InstallTab({ svc }: { svc: WorkspaceServices }) {
  const { t } = useLang();
  const { ws } = svc;
  return (
    <div class="ws-tab-body">
      <SummaryCard svc={svc} />
      <div class="ws-segmented" role="group" aria-label={t.ws.mode}>
        {(["single", "multi"] as const).map((m) => (
          <button
            key={m}
            type="button"
            class={ws.mode === m ? "btn btn-primary" : "btn"}
            aria-pressed={ws.mode === m}
            onClick={() => svc.wsDispatch({ type: "mode", mode: m })}
          >
            {m === "single" ? t.ws.single : t.ws.multi}
          </button>
        ))}
      </div>
      <ApkSource svc={svc} />
      {ws.mode === "single" ? <SinglePanel svc={svc} /> : <MultiPanel svc={svc} />}
    </div>
  );
}

function ApkSource({ svc }: { svc: WorkspaceServices }) {
  const { t } = useLang();
  const task = useViewTask<"download">();
  const { view } = task;
  const { wizard, dispatch, api } = svc;
  const downloading = task.busy === "download";
  const [error, setError] = useState<Notice | null>(null);
  const propertyId = wizard.property?.id ?? null;
  // The property the technician chose last, and the wizard's current picks, for answers that come late.
  const chosen = useRef<string | null>(propertyId);
  const wizardRef = useRef(wizard);
  wizardRef.current = wizard;

  const releaseMissing = wizard.release === null;
  useEffect(() => {
    if (propertyId === null || !releaseMissing) return;
    const asked = propertyId;
    api.currentRelease(asked, "stable").then(
      (release) => {
        // The reducer drops an answer for a property that is no longer chosen.
        if (wizardRef.current.release === null) dispatch({ type: "selectRelease", release, propertyId: asked });
      },
      () =>
        view(() => {
          if (wizardRef.current.property?.id === asked) setError({ kind: "error", text: (t) => t.ws.apk.loadFailed });
        }),
    );
  }, [api, dispatch, view, propertyId, releaseMissing, t.ws.apk.loadFailed]);

  const pick = async (id: string) => {
    const property = wizard.me?.properties.find((p) => p.id === id);
    if (!property) return;
    chosen.current = id;
    setError(null);
    try {
      const answer = await api.rooms(id);
      if (chosen.current === id) dispatch({ type: "selectProperty", property, rooms: answer.rooms });
    } catch {
      view(() => {
        if (chosen.current === id) setError({ kind: "error", text: (t) => t.ws.apk.loadFailed });
      });
    }
  };

  const download = () => {
    const release = wizard.release;
    if (!release) return;
    setError(null);
    void task.run(
      "download",
      async () => {
        const path = await svc.adapter.fetchApk(release);
        // Only the release that was downloaded gets the path.
        dispatch({ type: "apkReady", path, sha256: release.sha256 });
      },
      {
        failed: (e: unknown) =>
          setError(
            downloadFailure(e).kind === "checksum"
              ? { kind: "error", text: (t) => t.release.mismatch }
              : { kind: "error", text: (t) => t.ws.apk.downloadFailed, detail: redact(failureText(e)) || undefined },
          ),
      },
    );
  };

  const properties = wizard.me?.properties ?? [];
  return (
    <SectionCard label={t.ws.apk.property}>
      {properties.length > 0 ? (
        <label class="ws-field">
          <span>{t.ws.apk.property}</span>
          <select
            class="field"
            value={propertyId ?? ""}
            onChange={(e) => void pick((e.currentTarget as HTMLSelectElement).value)}
          >
            {propertyId === null ? <option value="">{t.ws.apk.pick}</option> : null}
            {properties.map((p) => (
              <option key={p.id} value={p.id}>
                {p.name}
              </option>
            ))}
          </select>
        </label>
      ) : null}
      {wizard.release && !wizard.apkPath ? (
        <button type="button" class="btn btn-primary" disabled={downloading} onClick={() => void download()}>
          {downloading ? (
            <>
              <Spinner />
              {t.ws.apk.downloading}
            </>
          ) : (
            t.ws.apk.download
          )}
        </button>
      ) : null}
      {wizard.apkPath ? (
        <p class="ws-success" role="status">
          <Check size={16} aria-hidden="true" />
          {t.ws.apk.verified}
        </p>
      ) : null}
      <OutcomeNotice notice={error} />
    </SectionCard>
  );
}

function VersionBox(p: {
  testId: string;
  label: string;
  version: { name: string | null; code: number } | null;
  none: string;
}) {
  const { t } = useLang();
  return (
    <div class="ws-version-box" data-testid={p.testId}>
      <div class="ws-box-label">{p.label}</div>
      <div class="ws-box-value">{p.version ? (p.version.name ?? String(p.version.code)) : p.none}</div>
      {p.version ? <div class="ws-box-sub">{interpolate(t.ws.build, { n: p.version.code })}</div> : null}
    </div>
  );
}

function RemovalConfirm({ title, onClose, onConfirm }: { title: string; onClose: () => void; onConfirm: () => void }) {
  const { t } = useLang();
  return (
    <ConfirmDialog
      title={title}
      body={t.ws.uninstallBody}
      confirmLabel={t.ws.uninstallConfirm}
      destructive
      onCancel={onClose}
      onConfirm={() => {
        onClose();
        onConfirm();
      }}
    />
  );
}

type SingleBusy = "install" | "launcher" | "uninstall";

function SinglePanel({ svc }: { svc: WorkspaceServices }) {
  const { t } = useLang();
  const task = useViewTask<SingleBusy>();
  const { overview: ov, wizard, adapter } = svc;
  const busy = task.busy;
  const [notice, setNotice] = useState<Notice | null>(null);
  const [confirmRemove, setConfirmRemove] = useState(false);
  if (!ov) return null;

  const release = wizard.release;
  const apkPath = wizard.apkPath;
  const relation = versionRelation(ov.installed, release);

  const run = async (
    key: SingleBusy,
    action: HistoryAction,
    call: (serial: string) => Promise<ActionOutcome>,
    version?: string,
  ) => {
    const serial = ov.serial;
    setNotice(null);
    const success = (t: TranslationTable) =>
      t.ws.done[action as "install" | "uninstall" | "launcher_on" | "launcher_off"];
    const started = await task.run(
      key,
      async () => {
        let o: ActionOutcome;
        try {
          o = await call(serial);
        } catch {
          o = failedCall(serial);
        }
        svc.record(action, o, o.status === "ok" ? version : undefined);
        return o;
      },
      {
        done: (o) =>
          setNotice(
            o.status === "fail"
              ? { kind: "error", text: (t) => codeMessage(t.ws, o.code), detail: o.detail }
              : { kind: "ok", text: o.status === "warn" ? (t) => codeMessage(t.ws, o.code) : success },
          ),
      },
    );
    if (started) await svc.refresh();
  };

  const install = () => {
    if (!release || !apkPath) return;
    void run("install", "install", (s) => adapter.installApp(s, apkPath, release), versionLabel(release));
  };
  const launcher = (on: boolean) =>
    void run("launcher", on ? "launcher_on" : "launcher_off", (s) => adapter.setLauncher(s, on));
  const remove = () => void run("uninstall", "uninstall", (s) => adapter.uninstallApp(s));

  const inst = ov.installed;
  const home = ov.launcher;
  const help = apkPath && relation ? t.ws.help[relation] : t.ws.help.noApk;
  return (
    <>
      <SectionCard label={t.ws.launcherTitle} heading={<h2>{t.ws.launcherTitle}</h2>}>
        <p class="ws-help">{t.ws.launcherHelp}</p>
        {home.recorded && !home.deviceOwner ? (
          <p>{interpolate(t.ws.launcherRecorded, { name: home.recorded.split("/")[0] })}</p>
        ) : null}
        {home.deviceOwner ? <p>{t.ws.launcherOwner}</p> : null}
        <label class="ws-switch">
          <input
            type="checkbox"
            role="switch"
            checked={home.isOurs}
            disabled={busy !== null || !inst}
            onChange={(e) => launcher((e.currentTarget as HTMLInputElement).checked)}
          />
          <span>{t.ws.launcherTitle}</span>
        </label>
      </SectionCard>
      <SectionCard
        label={interpolate(t.ws.onTv, { name: ov.name })}
        heading={
          <div class="ws-card-head">
            <h2>{interpolate(t.ws.onTv, { name: ov.name })}</h2>
            <button
              type="button"
              class="btn btn-icon"
              aria-label={t.ws.refresh}
              disabled={busy !== null}
              onClick={() => void svc.refresh()}
            >
              <RefreshCw size={16} />
            </button>
          </div>
        }
      >
        <div class="ws-versions">
          <VersionBox
            testId="tv-box"
            label={t.ws.tvBox}
            version={inst ? { name: inst.versionName, code: inst.versionCode } : null}
            none={t.ws.notInstalled}
          />
          <ArrowRight size={20} aria-hidden="true" />
          <VersionBox
            testId="apk-box"
            label={t.ws.apkBox}
            version={release ? { name: release.version_name, code: release.version_code } : null}
            none={t.ws.noApk}
          />
        </div>
        {relation ? (
          <p class="ws-relation">
            <span class={`ws-badge ws-rel-${relation}`}>{t.ws.rel[relation]}</span> {t.ws.relText[relation]}
          </p>
        ) : null}
        <button
          type="button"
          class="btn btn-danger-outline"
          disabled={busy !== null || !inst}
          onClick={() => setConfirmRemove(true)}
        >
          {busy === "uninstall" ? <Spinner /> : null}
          {t.ws.uninstall}
        </button>
      </SectionCard>
      <OutcomeNotice notice={notice} />
      {confirmRemove ? (
        <RemovalConfirm
          title={interpolate(t.ws.uninstallTitle, { name: ov.name })}
          onClose={() => setConfirmRemove(false)}
          onConfirm={remove}
        />
      ) : null}
      <Footer svc={svc}>
        <button
          type="button"
          class="btn btn-primary btn-wide"
          disabled={!release || !apkPath || busy !== null}
          onClick={install}
        >
          {busy === "install" ? (
            <>
              <Spinner />
              {t.ws.installing}
            </>
          ) : (
            t.ws.install
          )}
        </button>
        <p class="ws-help">{help}</p>
      </Footer>
    </>
  );
}

/**
 * How a running batch stands: its events carry outcomes only, so the TVs done
 * of all and the seconds since it started, ticking once a second.
 */
function BatchProgress({ statuses, since }: { statuses: Record<string, RunStatus>; since: number }) {
  const { t } = useLang();
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);
  const all = Object.values(statuses);
  const done = all.filter((st) => st !== "pending").length;
  return (
    <p class="ws-help" data-field="batch-progress">
      {interpolate(t.ws.batch.progress, { done, total: all.length, secs: elapsedSeconds(since, now) })}
    </p>
  );
}

function MultiPanel({ svc }: { svc: WorkspaceServices }) {
  const { t } = useLang();
  const task = useViewTask<"batch">();
  const { ws, wizard, adapter } = svc;
  const [concurrency, setConcurrency] = useState(4);
  const running = task.busy === "batch";
  const [startedAt, setStartedAt] = useState(0);
  const [statuses, setStatuses] = useState<Record<string, RunStatus>>({});
  const [confirmRemove, setConfirmRemove] = useState(false);

  const release = wizard.release;
  const apkPath = wizard.apkPath;
  const ready = ws.devices.filter(isReady);
  const n = ws.selected.length;

  const runBatch = async (action: HistoryAction, batchAction: BatchAction, version?: string) => {
    const serials = [...ws.selected];
    if (serials.length === 0) return;
    const run = new BatchRun(serials);
    const snapshot = () => Object.fromEntries(run.statuses);
    // Every outcome goes into the history, also after the panel has been left.
    const report = (o: ActionOutcome) => {
      if (!run.report(o)) return;
      svc.record(action, o, o.status === "ok" ? version : undefined);
      task.view(() => setStatuses(snapshot()));
    };
    const started = await task.run("batch", async () => {
      setStatuses(snapshot());
      setStartedAt(Date.now());
      try {
        const answer = await adapter.batch(serials, batchAction, concurrency, report);
        for (const o of run.unreported(Array.isArray(answer) ? answer : [])) report(o);
      } catch (e) {
        for (const o of run.unreported(null, isBusyRefusal(e) ? "tv_busy" : "unknown")) report(o);
      }
    });
    if (started) await svc.refresh();
  };

  const installAll = () => {
    if (!release || !apkPath) return;
    void runBatch(
      "install",
      { type: "install", apkPath, sha256: release.sha256, versionCode: release.version_code },
      versionLabel(release),
    );
  };

  // Every ready TV, and every TV that is chosen or part of the run even when it is not ready any more.
  const inRun = (serial: string) => statuses[serial] !== undefined;
  const rows = ws.devices.filter((d) => isReady(d) || ws.selected.includes(d.serial) || inRun(d.serial));
  const strays = Object.keys(statuses).filter((s) => !ws.devices.some((d) => d.serial === s));
  const nameOf = (serial: string) => ws.devices.find((d) => d.serial === serial)?.model || serial;

  const statusView = (serial: string) => {
    const st = statuses[serial];
    if (st === undefined) return null;
    if (st === "pending") return <Spinner label={t.ws.batch.pending} />;
    return (
      <span class={st.status === "fail" ? "ws-badge ws-badge-fail" : "ws-badge ws-badge-ok"}>
        {st.status === "fail" ? t.ws.batch.failed : t.ws.batch.ok}
      </span>
    );
  };
  const failText = (serial: string) => {
    const st = statuses[serial];
    return st && st !== "pending" && st.status === "fail" ? (
      <div class="ws-error-text">{codeMessage(t.ws, st.code)}</div>
    ) : null;
  };
  const stateNote = (state: string) =>
    state === "offline" ? ` · ${t.connect.offline}` : state === "unauthorized" ? ` · ${t.connect.unauthorized}` : "";

  const footerHelp = !apkPath ? t.ws.help.noApk : n === 0 ? t.ws.batch.none : ws.selected.map(nameOf).join(", ");
  return (
    <>
      <SectionCard label={t.ws.multi} heading={<h2>{t.ws.multi}</h2>}>
        <div class="ws-card-head">
          <label class="ws-check">
            <input
              type="checkbox"
              checked={allReadySelected(ws)}
              disabled={running || ready.length === 0}
              onChange={(e) => svc.wsDispatch({ type: "selectAll", on: (e.currentTarget as HTMLInputElement).checked })}
            />
            <span>{t.ws.batch.selectAll}</span>
          </label>
          <span>{interpolate(t.ws.batch.selected, { n })}</span>
        </div>
        {running ? <BatchProgress statuses={statuses} since={startedAt} /> : null}
        {ready.length === 0 ? <p class="ws-help">{t.ws.noDevice}</p> : null}
        <ul class="ws-list">
          {rows.map((d) => {
            const chosen = ws.selected.includes(d.serial);
            return (
              <li key={d.serial} class="ws-row" data-serial={d.serial}>
                <input
                  type="checkbox"
                  checked={chosen}
                  disabled={running || (!isReady(d) && !chosen)}
                  aria-label={d.model || d.serial}
                  onChange={() => svc.wsDispatch({ type: "toggleSelected", serial: d.serial })}
                />
                <div class="ws-row-main">
                  <div class="ws-row-title">{d.model || d.serial}</div>
                  <div class="ws-row-sub">
                    {d.serial}
                    {stateNote(d.state)}
                  </div>
                  {failText(d.serial)}
                </div>
                {statusView(d.serial)}
              </li>
            );
          })}
          {strays.map((serial) => (
            <li key={serial} class="ws-row" data-serial={serial}>
              <div class="ws-row-main">
                <div class="ws-row-title">{serial}</div>
                <div class="ws-row-sub">{serial}</div>
                {failText(serial)}
              </div>
              {statusView(serial)}
            </li>
          ))}
        </ul>
        <label class="ws-field">
          <span>{t.install.concurrency}</span>
          <select
            class="field"
            value={String(concurrency)}
            disabled={running}
            onChange={(e) => setConcurrency(Number((e.currentTarget as HTMLSelectElement).value))}
          >
            {[1, 2, 3, 4, 5, 6, 7, 8].map((c) => (
              <option key={c} value={String(c)}>
                {c}
              </option>
            ))}
          </select>
        </label>
        <div class="ws-buttons">
          <button
            type="button"
            class="btn"
            disabled={running || n === 0}
            onClick={() => void runBatch("launcher_on", { type: "launcher_on" })}
          >
            {t.ws.batch.launcherOn}
          </button>
          <button
            type="button"
            class="btn"
            disabled={running || n === 0}
            onClick={() => void runBatch("launcher_off", { type: "launcher_off" })}
          >
            {t.ws.batch.launcherOff}
          </button>
          <button
            type="button"
            class="btn btn-danger-outline"
            disabled={running || n === 0}
            onClick={() => setConfirmRemove(true)}
          >
            {interpolate(t.ws.batch.uninstallAll, { n })}
          </button>
        </div>
      </SectionCard>
      {confirmRemove ? (
        <RemovalConfirm
          title={interpolate(t.ws.batch.uninstallTitle, { n })}
          onClose={() => setConfirmRemove(false)}
          onConfirm={() => void runBatch("uninstall", { type: "uninstall" })}
        />
      ) : null}
      <Footer svc={svc}>
        <button
          type="button"
          class="btn btn-primary btn-wide"
          disabled={running || n === 0 || !apkPath || !release}
          onClick={installAll}
        >
          {running ? <Spinner /> : null}
          {interpolate(t.ws.batch.installAll, { n })}
        </button>
        <p class="ws-help">{footerHelp}</p>
      </Footer>
    </>
  );
}
