// Step "rooms": one installable room per connected TV.
import { Tv } from "lucide-preact";
import type { RoomRecord } from "../../lib/api/types";
import { useLang } from "../../lib/i18n/context";
import type { TranslationTable } from "../../lib/i18n";
import { connectedDevices, roomsFreeFor } from "../../lib/wizard/state";
import type { WizardScreenProps } from "../types";
import "../install/install.css";

export function roomLabel(t: TranslationTable, room: RoomRecord): string {
  let text = room.number;
  if (room.room_type) text += ` · ${room.room_type}`;
  if ((room.devices?.length ?? 0) > 0) text += ` (${t.rooms.hasDevice})`;
  return text;
}

export function RoomsScreen({ state, dispatch }: WizardScreenProps) {
  const { t } = useLang();
  const notCovered = state.rooms.filter((r) => !r.installable).map((r) => r.number);
  return (
    <section class="qi-screen" data-screen="rooms">
      <div>
        {connectedDevices(state).map((d) => {
          const value = state.assignments[d.serial] ?? "";
          return (
            <div class="qi-tv-row" key={d.serial} data-serial={d.serial}>
              <Tv size={18} aria-hidden="true" />
              <span>
                {d.model ?? t.rooms.tv} <span class="qi-muted">· {d.serial}</span>
              </span>
              <select
                class="field"
                aria-label={`${d.model ?? t.rooms.tv} ${d.serial}`}
                value={value}
                onChange={(e) => {
                  const roomId = (e.currentTarget as HTMLSelectElement).value;
                  dispatch({ type: "assignRoom", serial: d.serial, roomId: roomId === "" ? null : roomId });
                }}
              >
                <option value="">{t.rooms.choose}</option>
                {roomsFreeFor(state, d.serial).map((r) => (
                  <option value={r.id} key={r.id}>
                    {roomLabel(t, r)}
                  </option>
                ))}
              </select>
            </div>
          );
        })}
      </div>
      {notCovered.length > 0 ? (
        <p class="qi-muted" data-field="not-covered">
          {`${notCovered.join(", ")}: ${t.rooms.notCovered}`}
        </p>
      ) : null}
    </section>
  );
}
