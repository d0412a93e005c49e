// The History tab: the action history, filtered by TV, exported as CSV, cleared.
import { useState } from "preact/hooks";
import { failureText } from "../../lib/bridge";
import { saveFile } from "../../lib/csv/csv";
import { codeMessage, interpolate } from "../../lib/i18n";
import { useLang } from "../../lib/i18n/context";
import { historyCsv, historyFileName, historyTvs, type HistoryEntry } from "../../lib/workspace/history";
import type { WorkspaceServices } from "./services";
import { logged, useViewTask } from "../../lib/ui/task";
import { ConfirmDialog, OutcomeNotice, SectionCard, type Notice } from "./shared";

const BADGE: Record<HistoryEntry["result"], string> = {
  ok: "ws-badge-ok",
  warn: "ws-badge-warn",
  failed: "ws-badge-fail",
};

export function HistoryTab({ svc }: { svc: WorkspaceServices }) {
  const { t, lang } = useLang();
  const [tv, setTv] = useState("");
  const [confirmClear, setConfirmClear] = useState(false);
  const [notice, setNotice] = useState<Notice | null>(null);
  const task = useViewTask<"export">();
  const all = svc.history;
  const shown = tv === "" ? all : all.filter((e) => e.serial === tv);
  const tvs = historyTvs(all);
  const h = t.ws.history;
  const timeFormat = new Intl.DateTimeFormat(lang === "id" ? "id-ID" : "en-GB", {
    dateStyle: "medium",
    timeStyle: "short",
  });
  const timeText = (at: string) => {
    const d = new Date(at);
    return Number.isNaN(d.getTime()) ? at : timeFormat.format(d);
  };

  const exportCsv = () => {
    const text = historyCsv(shown, (a) => h.actions[a]);
    const name = historyFileName(new Date());
    setNotice(null);
    return task.run("export", () => logged("export", saveFile(name, text, { bridge: svc.devices.bridge })), {
      done: (where) =>
        setNotice({
          kind: "ok",
          text: (t) => interpolate(t.ws.history.saved, { path: typeof where === "string" ? where : name }),
        }),
      failed: (e) =>
        setNotice({ kind: "error", text: (t) => t.ws.history.saveFailed, detail: failureText(e) || undefined }),
    });
  };

  return (
    <div class="ws-tab-body">
      <div class="ws-history-bar">
        <label class="ws-field">
          <span>{h.device}</span>
          <select class="field" value={tv} onChange={(e) => setTv((e.currentTarget as HTMLSelectElement).value)}>
            <option value="">{h.all}</option>
            {tvs.map((x) => (
              <option key={x.serial} value={x.serial}>{`${x.name} (${x.serial})`}</option>
            ))}
          </select>
        </label>
        <button type="button" class="btn btn-primary" disabled={shown.length === 0} onClick={() => void exportCsv()}>
          {h.export}
        </button>
        <button type="button" class="btn" disabled={all.length === 0} onClick={() => setConfirmClear(true)}>
          {h.clear}
        </button>
      </div>
      <OutcomeNotice notice={notice} />
      {shown.length === 0 ? (
        <p class="ws-help">{h.empty}</p>
      ) : (
        <SectionCard label={t.ws.nav.history}>
          <ul class="ws-list">
            {shown.map((e) => (
              <li key={e.id} class="ws-history-row" data-entry={e.id}>
                <div>
                  <strong>{h.actions[e.action]}</strong>{" "}
                  <span class={`ws-badge ${BADGE[e.result]}`}>{h.results[e.result]}</span>
                </div>
                <div class="ws-row-sub">
                  <time dateTime={e.at}>{timeText(e.at)}</time>
                  {` · ${e.deviceName} · ${e.ip}`}
                  {e.version ? ` · ${e.version}` : ""}
                </div>
                {e.result !== "ok" && e.code ? (
                  <div class={e.result === "failed" ? "ws-error-text" : "ws-muted"}>{codeMessage(t.ws, e.code)}</div>
                ) : null}
              </li>
            ))}
          </ul>
        </SectionCard>
      )}
      {confirmClear ? (
        <ConfirmDialog
          title={h.clearTitle}
          confirmLabel={h.clear}
          destructive
          onCancel={() => setConfirmClear(false)}
          onConfirm={() => {
            setConfirmClear(false);
            svc.clearHistory();
          }}
        />
      ) : null}
    </div>
  );
}
