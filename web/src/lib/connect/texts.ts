// Texts of the connect views that are made from a code or a TV, chosen when
// drawn so that they follow the language.
import type { PairingErrorCode } from "../device/adapter";
import type { DeviceEntry } from "../device/types";
import { interpolate, type TranslationTable } from "../i18n";

/** The two approval codes keep their own text; every other code gets the general connect-failed text. */
export function connectFailureText(t: TranslationTable, code: PairingErrorCode): string {
  return code === "auth_pending" || code === "unauthorized" ? t.pairing.errors[code] : t.connect.connectFailed;
}

/** The accessible name of a TV's remove button: the TV's model and serial, or the serial alone. */
export function removeLabel(t: TranslationTable, device: DeviceEntry): string {
  const name = device.model ? `${device.model} (${device.serial})` : device.serial;
  return interpolate(t.connect.remove, { name });
}
