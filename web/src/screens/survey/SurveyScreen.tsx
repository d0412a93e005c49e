// The wizard's "survey" step: finds every TV on the property's network with
// its readiness, lets the technician pick the ready ones, export the list as
// CSV and save it to the cloud.
import { useMemo, useState } from "preact/hooks";
import { busyButton } from "../../lib/ui/focus";
import { useViewTask } from "../../lib/ui/task";
import { saveFile } from "../../lib/csv/csv";
import type { SurveyRow } from "../../lib/device/types";
import { useLang } from "../../lib/i18n/context";
import { Alert } from "../../components/Notice";
import { Spinner } from "../../components/Spinner";
import {
  SURVEY_STATUSES,
  deviceText,
  guidePlaceForRows,
  isRangeRefusal,
  osText,
  pickTargets,
  readyIps,
  sortRows,
  splitRanges,
  statusCounts,
  surveyCsv,
  surveyFileName,
  uploadSummary,
} from "../../lib/survey/survey";
import { GuideButton } from "../devmode/GuideButton";
import type { WizardScreenProps } from "../types";
import { ScanHelp } from "./ScanHelp";
import "./survey.css";

type SaveState = "idle" | "saving" | "saved" | "failed";

const BADGE: Record<string, string> = {
  ready: "success",
  needs_debug_auth: "warning",
  needs_pairing_code: "warning",
  dev_mode_off: "warning",
  has_google_account: "error",
  installed: "info",
  unsupported: "neutral",
};

export function SurveyScreen({ state, dispatch, api, devices }: WizardScreenProps) {
  const { t } = useLang();
  const adapter = devices.adapter;
  const [rangeText, setRangeText] = useState("");
  const [rows, setRows] = useState<SurveyRow[] | null>(null);
  const [scannedRanges, setScannedRanges] = useState<string[]>([]);
  // Why the last scan failed, put into words when drawn so that it follows the language.
  const [error, setError] = useState<"range" | "failed" | null>(null);
  const [save, setSave] = useState<SaveState>("idle");
  const [selection, setSelection] = useState<Set<string>>(new Set());
  const scanTask = useViewTask<"scan">();
  const scanning = scanTask.busy === "scan";
  const upload = useViewTask<"upload">();

  const sorted = useMemo(() => (rows ? sortRows(rows) : []), [rows]);
  const counts = useMemo(() => statusCounts(sorted), [sorted]);
  const targets = pickTargets(sorted, selection);
  const guide = guidePlaceForRows(sorted);

  const scan = () => {
    if (scanning) return;
    setError(null);
    setSave("idle");
    const ranges = splitRanges(rangeText);
    return scanTask.run("scan", () => adapter.surveyScan(ranges), {
      done: (answer) => {
        setScannedRanges(ranges);
        setRows(answer);
        setSelection(new Set(readyIps(answer)));
      },
      failed: (failure) => setError(isRangeRefusal(failure) ? "range" : "failed"),
    });
  };

  const toggle = (ip: string) =>
    setSelection((prev) => {
      const next = new Set(prev);
      if (next.has(ip)) next.delete(ip);
      else next.add(ip);
      return next;
    });

  const exportCsv = () => {
    saveFile(surveyFileName(state.property?.name), surveyCsv(sorted, t), { bridge: devices.bridge }).catch(() => {
      // nothing is shown; the technician may press again
    });
  };

  const saveToCloud = () => {
    const property = state.property;
    if (!property || sorted.length === 0 || save === "saving") return;
    setSave("saving");
    return upload.run(
      "upload",
      () => api.createSurvey(property.id, { summary: uploadSummary(sorted), devices: sorted }),
      {
        done: () => setSave("saved"),
        failed: () => setSave("failed"),
      },
    );
  };

  return (
    <section class="survey-screen">
      <p>{t.survey.intro}</p>
      <label class="field-label">
        <span>{t.survey.ranges}</span>
        <input
          class="field"
          type="text"
          value={rangeText}
          placeholder="192.168.10.0/24"
          spellcheck={false}
          autocomplete="off"
          autocapitalize="off"
          autocorrect="off"
          disabled={scanning}
          onInput={(e) => setRangeText(e.currentTarget.value)}
        />
        <small>{t.survey.rangesHelp}</small>
      </label>
      <div>
        <button type="button" class="btn btn-primary" {...busyButton(scanning, false)} onClick={() => void scan()}>
          {scanning ? (
            <>
              <Spinner size={16} /> {t.survey.scanning}
            </>
          ) : (
            t.survey.scan
          )}
        </button>
      </div>
      {error ? <Alert>{error === "range" ? t.survey.rangeInvalid : t.survey.scanFailed}</Alert> : null}

      {rows !== null && rows.length === 0 ? (
        <ScanHelp adapter={adapter} title={t.survey.emptyTitle} ranges={scannedRanges} note={t.survey.emptyBody} />
      ) : null}

      {rows !== null && rows.length > 0 ? (
        <>
          <div class="survey-tiles">
            <div class="survey-tile" data-status="total">
              <strong>{sorted.length}</strong>
              <span>{t.survey.total}</span>
            </div>
            {SURVEY_STATUSES.map((s) => (
              <div class="survey-tile" data-status={s} key={s}>
                <strong>{counts[s]}</strong>
                <span>{t.survey.status[s]}</span>
              </div>
            ))}
          </div>
          <div class="survey-table-wrap">
            <table class="survey-table">
              <thead>
                <tr>
                  <th aria-label={t.survey.pick} />
                  <th>{t.survey.ip}</th>
                  <th>{t.survey.device}</th>
                  <th>{t.survey.os}</th>
                  <th>{t.report.status}</th>
                  <th>{t.survey.app}</th>
                  <th>{t.survey.fixCol}</th>
                </tr>
              </thead>
              <tbody>
                {sorted.map((r) => {
                  const known = Object.prototype.hasOwnProperty.call(BADGE, r.status);
                  return (
                    <tr key={r.ip} data-ip={r.ip}>
                      <td>
                        {r.status === "ready" ? (
                          <input
                            type="checkbox"
                            aria-label={`${t.survey.pick} ${r.ip}`}
                            checked={selection.has(r.ip)}
                            onChange={() => toggle(r.ip)}
                          />
                        ) : null}
                      </td>
                      <td>
                        <div>{r.ip}</div>
                        {r.mac ? <div class="muted">{r.mac}</div> : null}
                      </td>
                      <td>
                        <div>{deviceText(r)}</div>
                        {r.android_version ? <div class="muted">{`Android ${r.android_version}`}</div> : null}
                      </td>
                      <td>{osText(t, r.os)}</td>
                      <td>
                        <span class={`badge badge-${known ? BADGE[r.status] : "neutral"}`}>
                          {known ? t.survey.status[r.status] : ""}
                        </span>
                      </td>
                      <td>
                        <div>{r.our_app_version || "—"}</div>
                        {r.device_owner === true ? <div class="muted">{t.survey.deviceOwner}</div> : null}
                      </td>
                      <td>{known ? t.survey.fix[r.status] : ""}</td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          </div>
          <div class="survey-actions">
            <button
              type="button"
              class="btn btn-primary"
              disabled={targets.length === 0}
              onClick={() => dispatch({ type: "pickFromSurvey", devices: targets })}
            >
              {`${t.survey.pick} (${targets.length})`}
            </button>
            <button class="btn" type="button" onClick={exportCsv}>
              {t.survey.exportCsv}
            </button>
            <button
              class="btn"
              type="button"
              disabled={!state.property || save === "saving"}
              onClick={() => void saveToCloud()}
            >
              {save === "saving" ? t.survey.saving : t.survey.saveCms}
            </button>
          </div>
          {counts.ready === 0 ? <p class="muted">{t.survey.pickNone}</p> : null}
          {guide ? <GuideButton place={guide.place} /> : null}
          {save === "saved" ? <p role="status">{t.survey.saved}</p> : null}
          {save === "failed" ? <Alert>{t.survey.saveFailed}</Alert> : null}
        </>
      ) : null}
    </section>
  );
}
