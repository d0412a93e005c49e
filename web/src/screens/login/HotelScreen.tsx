// The property step: the account's hotels and hospitals, filtered by name.
import { Hospital, Hotel } from "lucide-preact";
import { useState } from "preact/hooks";
import { Alert } from "../../components/Notice";
import { Spinner } from "../../components/Spinner";
import type { PropertyRecord } from "../../lib/api/types";
import { useLang } from "../../lib/i18n/context";
import { logged, useViewTask } from "../../lib/ui/task";
import type { WizardScreenProps } from "../types";
import "./login.css";

/** Entries whose name holds the search text, letter case ignored; the order stays. */
export function filterProperties(list: PropertyRecord[], search: string): PropertyRecord[] {
  const want = search.toLowerCase();
  return list.filter((p) =>
    String(p.name ?? "")
      .toLowerCase()
      .includes(want),
  );
}

export function HotelScreen({ state, dispatch, api }: WizardScreenProps) {
  const { t } = useLang();
  const [search, setSearch] = useState("");
  const task = useViewTask();
  const loading = task.busy;
  const [roomsFailed, setRoomsFailed] = useState(false);
  const shown = filterProperties(state.me?.properties ?? [], search);

  const choose = (p: PropertyRecord) => {
    if (loading !== null) return;
    setRoomsFailed(false);
    return task.run(
      p.id,
      async () => {
        const answer = await logged("rooms", api.rooms(p.id));
        dispatch({ type: "selectProperty", property: p, rooms: Array.isArray(answer?.rooms) ? answer.rooms : [] });
      },
      { failed: () => setRoomsFailed(true) },
    );
  };

  return (
    <section class="hotel-screen" data-screen="hotel">
      <input
        class="field"
        type="search"
        placeholder={t.hotel.search}
        aria-label={t.hotel.search}
        value={search}
        onInput={(e) => setSearch((e.currentTarget as HTMLInputElement).value)}
      />
      {shown.length === 0 ? (
        <p class="muted">{t.hotel.empty}</p>
      ) : (
        <ul class="property-list">
          {shown.map((p) => {
            const hospital = p.property_type === "hospital";
            const active = state.property?.id === p.id;
            return (
              <li key={p.id}>
                <button
                  type="button"
                  class={`property${active ? " active" : ""}`}
                  aria-pressed={active}
                  // The entry being chosen keeps the focus (a disabled button would drop it); the guard in choose holds it.
                  disabled={loading !== null && loading !== p.id}
                  aria-disabled={loading === p.id ? "true" : undefined}
                  onClick={() => void choose(p)}
                >
                  {hospital ? <Hospital size={22} aria-hidden="true" /> : <Hotel size={22} aria-hidden="true" />}
                  <span class="property-text">
                    <span class="property-name">{p.name}</span>
                    <span class="property-kind">{hospital ? t.hotel.hospital : t.hotel.hotel}</span>
                  </span>
                  {loading === p.id && <Spinner size={16} />}
                </button>
              </li>
            );
          })}
        </ul>
      )}
      {roomsFailed && <Alert>{t.hotel.roomsFailed}</Alert>}
    </section>
  );
}
