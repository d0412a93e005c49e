// Step "apps": hotel apps queued in the cloud for the TVs that ended well.
import { useEffect, useRef, useState } from "preact/hooks";
import { Package } from "lucide-preact";
import { ApiError, IdempotencyKeeper } from "../../lib/api/client";
import type { AppOffer, QueueAppsBody } from "../../lib/api/types";
import { interpolate } from "../../lib/i18n";
import { useLang } from "../../lib/i18n/context";
import { appSizeText } from "../../lib/provisioning/format";
import { byDeviceFrom } from "../../lib/provisioning/report";
import { useViewTask } from "../../lib/ui/task";
import { registeredDeviceIds, type AppRecord } from "../../lib/wizard/state";
import { Notice, Spinner } from "../install/ui";
import type { WizardScreenProps } from "../types";

export function AppsScreen({ state, dispatch, api }: WizardScreenProps) {
  const { t } = useLang();
  const [loadFailed, setLoadFailed] = useState(false);
  const keeper = useRef(new IdempotencyKeeper());
  const { view } = useViewTask();

  const propertyId = state.property?.id;
  const notLoaded = state.apps === null;
  useEffect(() => {
    if (propertyId === undefined || !notLoaded) return;
    // The wizard's, also after the step was left; the reducer drops a list for a property no longer chosen.
    api.apps(propertyId).then(
      (answer) => dispatch({ type: "appsLoaded", apps: answer.apps as unknown as AppRecord[], propertyId }),
      () => view(() => setLoadFailed(true)),
    );
  }, [api, dispatch, view, propertyId, notLoaded]);

  const devicesIds = registeredDeviceIds(state);
  const status = state.appsQueue.status;
  const locked = status === "sending" || status === "done";
  const apps = (state.apps ?? []) as unknown as AppOffer[];
  const allSelected = apps.length > 0 && apps.every((a) => state.selectedApps.includes(a.package));

  const queue = async () => {
    if (state.property === null || locked) return;
    const body: QueueAppsBody = {
      property_id: state.property.id,
      device_ids: devicesIds,
      packages: state.selectedApps,
      install_now: state.installNow,
    };
    const key = keeper.current.keyFor(body);
    dispatch({ type: "appsSending" });
    try {
      const answer = await api.queueApps(body, key);
      dispatch({ type: "appsQueued", byDevice: byDeviceFrom(answer) });
    } catch (e) {
      dispatch({
        type: "appsFailed",
        error: e instanceof ApiError && e.code === "APP_NOT_AVAILABLE" ? "not_available" : "failed",
      });
    }
  };

  return (
    <section class="qi-screen" data-screen="apps">
      <p>{t.apps.intro}</p>
      {loadFailed ? (
        <Notice kind="error">
          <p>{t.apps.loadFailed}</p>
        </Notice>
      ) : null}
      {devicesIds.length === 0 ? (
        <Notice kind="info">
          <p>{t.apps.noDevices}</p>
        </Notice>
      ) : null}
      {state.apps === null && !loadFailed ? (
        <p class="qi-actions">
          <Spinner />
          {t.common.loading}
        </p>
      ) : null}
      {state.apps !== null && apps.length === 0 ? (
        <Notice kind="info">
          <p>{t.apps.empty}</p>
        </Notice>
      ) : null}
      {apps.length > 0 ? (
        <>
          <label class="qi-app">
            <input
              type="checkbox"
              checked={allSelected}
              disabled={locked}
              onChange={() => dispatch({ type: "selectAllApps", on: !allSelected })}
            />
            {t.apps.selectAll}
          </label>
          {apps.map((app) => (
            <label class="qi-app" key={app.package} data-package={app.package}>
              <input
                type="checkbox"
                checked={state.selectedApps.includes(app.package)}
                disabled={locked}
                onChange={() => dispatch({ type: "toggleApp", pkg: app.package })}
              />
              <span>
                <strong>{app.name}</strong>
                <br />
                <span class="qi-muted" data-field="app-line">
                  {`${app.version_name ?? app.version_code} · ${appSizeText(app.size_bytes)}`}
                  {app.targeted ? ` · ${t.apps.targeted}` : ""}
                </span>
              </span>
            </label>
          ))}
          <label class="qi-app">
            <input
              type="checkbox"
              role="switch"
              checked={state.installNow}
              disabled={locked}
              onChange={() => dispatch({ type: "setInstallNow", on: !state.installNow })}
            />
            <span>
              {t.apps.installNow}
              <br />
              <span class="qi-muted">{t.apps.installNowHelp}</span>
            </span>
          </label>
          <div class="qi-actions">
            <button
              type="button"
              class="btn btn-primary"
              disabled={locked || devicesIds.length === 0 || state.selectedApps.length === 0}
              onClick={() => void queue()}
            >
              {status === "sending" ? <Spinner /> : <Package size={16} aria-hidden="true" />}
              {interpolate(t.apps.queue, { n: devicesIds.length })}
            </button>
          </div>
        </>
      ) : null}
      {status === "done" ? (
        <Notice kind="success">
          <p>{interpolate(t.apps.queued, { n: Object.keys(state.appsQueue.byDevice).length })}</p>
        </Notice>
      ) : null}
      {status === "failed" ? (
        <Notice kind="error">
          <p>{state.appsQueue.error === "not_available" ? t.apps.notAvailable : t.apps.queueFailed}</p>
          <p>{t.apps.failedHelp}</p>
        </Notice>
      ) : null}
    </section>
  );
}
