// The no-TV help panel shown after a scan that found nothing (survey, connect
// screen, the workspace's TV tab): what was scanned and what to check.
import { useEffect, useState } from "preact/hooks";
import type { DeviceAdapter } from "../../lib/device/adapter";
import type { NetworkInfo } from "../../lib/device/types";
import { interpolate } from "../../lib/i18n";
import { useViewTask } from "../../lib/ui/task";
import { useLang } from "../../lib/i18n/context";
import { GuideButton } from "../devmode/GuideButton";
import "./survey.css";

export interface ScanHelpProps {
  adapter: DeviceAdapter;
  /** The panel's title; "No TV found yet" when none is given. */
  title?: string;
  /** The range texts the scan was given, if any. */
  ranges?: readonly string[];
  /** A closing note under the hints. */
  note?: string;
  /** The platform word of platform_info; "android" uses the phone wording. */
  platform?: string;
}

const NO_NETWORK: NetworkInfo = { ip: null, interface: null, range: null };

export function ScanHelp({ adapter, title, ranges, note, platform }: ScanHelpProps) {
  const { t } = useLang();
  const [network, setNetwork] = useState<NetworkInfo | null>(null);

  const { view } = useViewTask();

  useEffect(() => {
    adapter.networkInfo().then(
      (info) => view(() => setNetwork(info ?? NO_NETWORK)),
      () => view(() => setNetwork(NO_NETWORK)),
    );
  }, [adapter, view]);

  const typed = (ranges ?? []).filter((r) => r.trim() !== "");
  let scanned: string | null = null;
  if (typed.length > 0) scanned = interpolate(t.scanHelp.scannedRanges, { ranges: typed.join(", ") });
  else if (network && network.ip && network.range)
    scanned = interpolate(platform === "android" ? t.scanHelp.scannedPhone : t.scanHelp.scannedDevice, {
      range: network.range,
      ip: network.ip,
    });
  else if (network) scanned = t.scanHelp.noLan;

  return (
    <section class="scan-help" aria-label={title ?? t.scanHelp.title}>
      <h3>{title ?? t.scanHelp.title}</h3>
      {scanned ? <p class="scan-help-scanned">{scanned}</p> : null}
      <ul>
        <li>{t.scanHelp.sameWifi}</li>
        <li>{t.scanHelp.debugging}</li>
        <li>{t.scanHelp.otherRange}</li>
      </ul>
      {note ? <p class="scan-help-note">{note}</p> : null}
      <GuideButton />
    </section>
  );
}
