// Step "report": every TV's result, the install CSV and the next pass.
import { useState } from "preact/hooks";
import { CircleCheck, CircleX, FileDown, RotateCw } from "lucide-preact";
import { failureText } from "../../lib/bridge";
import { saveFile } from "../../lib/csv/csv";
import { interpolate } from "../../lib/i18n";
import { useLang } from "../../lib/i18n/context";
import { installCsv, installFileName, installReportRows } from "../../lib/provisioning/report";
import { logged, useViewTask } from "../../lib/ui/task";
import { CopyDiagnosticsButton, Notice } from "../install/ui";
import type { WizardScreenProps } from "../types";

type Saved = { ok: true; where: string } | { ok: false; reason: string } | null;

export function ReportScreen({ state, dispatch, devices }: WizardScreenProps) {
  const { t } = useLang();
  const [saved, setSaved] = useState<Saved>(null);
  const task = useViewTask<"save">();
  const rows = installReportRows(state, t);
  const okCount = rows.filter((r) => r.result === "ok").length;

  const exportCsv = () => {
    const name = installFileName(state.property?.name);
    setSaved(null);
    void task.run("save", () => logged("report", saveFile(name, installCsv(rows), { bridge: devices.bridge })), {
      done: (answer) => setSaved({ ok: true, where: typeof answer === "string" && answer !== "" ? answer : name }),
      failed: (e) => setSaved({ ok: false, reason: failureText(e) || String(e) }),
    });
  };

  return (
    <section class="qi-screen" data-screen="report">
      <div class="qi-tiles">
        <div class="qi-tile" data-field="ok-count">
          <strong>{okCount}</strong>
          {t.report.ok}
        </div>
        <div class="qi-tile" data-field="failed-count">
          <strong>{rows.length - okCount}</strong>
          {t.report.failed}
        </div>
      </div>
      <div class="qi-table-wrap">
        {/* The roles stay with the table when narrow windows draw each row as a card. */}
        <table class="qi-table" role="table">
          <thead role="rowgroup">
            <tr role="row">
              <th role="columnheader">{t.report.room}</th>
              <th role="columnheader">{t.rooms.tv}</th>
              <th role="columnheader">{t.report.status}</th>
              <th role="columnheader">{t.report.apps}</th>
              <th role="columnheader">{t.report.hint}</th>
            </tr>
          </thead>
          <tbody role="rowgroup">
            {rows.map((r) => (
              <tr key={r.serial} data-serial={r.serial} role="row">
                <td role="cell">
                  <strong>{r.room}</strong>
                </td>
                <td role="cell">
                  {r.model}
                  <br />
                  <span class="qi-muted">{r.serial}</span>
                </td>
                <td role="cell">
                  {r.result === "ok" ? (
                    <CircleCheck size={18} class="qi-success" aria-label="ok" />
                  ) : (
                    <CircleX size={18} class="qi-danger" aria-label="failed" />
                  )}
                </td>
                <td
                  role="cell"
                  class={r.appsQueued === t.report.appsFailed ? "qi-danger" : undefined}
                  data-field="apps"
                  data-label={t.report.apps}
                >
                  {r.appsQueued === "" ? t.report.appsNone : r.appsQueued}
                </td>
                <td role="cell" data-field="hint" data-label={t.report.hint}>
                  {r.hint}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      <div class="qi-actions">
        <button type="button" class="btn btn-secondary" onClick={exportCsv}>
          <FileDown size={16} aria-hidden="true" />
          {t.report.export}
        </button>
        <button
          type="button"
          class="btn btn-primary"
          onClick={() => {
            if (state.me !== null) dispatch({ type: "loggedIn", me: state.me });
          }}
        >
          <RotateCw size={16} aria-hidden="true" />
          {t.report.again}
        </button>
      </div>
      {saved?.ok === true ? (
        <Notice kind="success">
          <p data-field="saved">{interpolate(t.run.saved, { path: saved.where })}</p>
        </Notice>
      ) : null}
      {saved?.ok === false ? (
        <Notice kind="error">
          <p data-field="save-failed">{interpolate(t.run.saveFailed, { reason: saved.reason })}</p>
        </Notice>
      ) : null}
      <CopyDiagnosticsButton state={state} bridge={devices.bridge} />
    </section>
  );
}
