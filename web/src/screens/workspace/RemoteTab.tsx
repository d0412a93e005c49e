// The Remote tab: remote-control keys and typed text for the TV that the shown overview describes.
import {
  ArrowLeft,
  ChevronDown,
  ChevronLeft,
  ChevronRight,
  ChevronUp,
  House,
  Menu,
  Minus,
  Plus,
  Power,
  Volume1,
  Volume2,
  VolumeX,
  type LucideIcon,
} from "lucide-preact";
import { useState } from "preact/hooks";
import type { RemoteKey } from "../../lib/device/types";
import { codeMessage } from "../../lib/i18n";
import { useLang } from "../../lib/i18n/context";
import { REMOTE_TEXT_MAX, remoteTextValid } from "../../lib/workspace/logic";
import type { WorkspaceServices } from "./services";
import { useViewTask } from "../../lib/ui/task";
import { OutcomeNotice, SectionCard, SummaryCard, type Notice } from "./shared";

const KEY_ICONS: Partial<Record<RemoteKey, LucideIcon>> = {
  up: ChevronUp,
  down: ChevronDown,
  left: ChevronLeft,
  right: ChevronRight,
  back: ArrowLeft,
  home: House,
  menu: Menu,
  volume_up: Volume2,
  volume_down: Volume1,
  mute: VolumeX,
  power: Power,
  channel_up: Plus,
  channel_down: Minus,
};

export function RemoteTab({ svc }: { svc: WorkspaceServices }) {
  const { t } = useLang();
  const ov = svc.overview;
  const [text, setText] = useState("");
  const [notice, setNotice] = useState<Notice | null>(null);
  const task = useViewTask<"text">();
  const sending = task.busy === "text";
  const fail = (code?: string) => setNotice({ kind: "error", text: (t) => codeMessage(t.ws, code) });

  // Keys may follow each other before an answer comes, so they are not one at a time.
  const press = async (key: RemoteKey) => {
    if (!ov) return;
    try {
      const o = await svc.adapter.remoteKey(ov.serial, key);
      task.view(() => (o.status === "fail" ? fail(o.code) : setNotice(null)));
    } catch {
      task.view(() => fail());
    }
  };

  const send = () => {
    if (!ov || !remoteTextValid(text) || sending) return;
    void task.run("text", () => svc.adapter.remoteText(ov.serial, text), {
      done: (o) => {
        if (o.status === "fail") fail(o.code);
        else {
          setNotice(null);
          setText("");
        }
      },
      failed: () => fail(),
    });
  };

  const key = (k: RemoteKey, cls = "") => {
    const Icon = KEY_ICONS[k];
    const label = t.ws.remote.keys[k];
    return (
      <button
        type="button"
        class={`ws-key ${cls}`}
        aria-label={label}
        data-key={k}
        disabled={!ov}
        onClick={() => void press(k)}
      >
        {Icon ? <Icon size={20} /> : label}
      </button>
    );
  };
  const broken = text.length > 0 && !remoteTextValid(text);

  return (
    <div class="ws-tab-body">
      <SummaryCard svc={svc} />
      <SectionCard label={t.ws.nav.remote} class="ws-remote">
        <div class="ws-remote-top">
          {key("power", "ws-key-round ws-key-power")}
          {key("menu", "ws-key-round")}
        </div>
        <div class="ws-dpad" role="group" aria-label="D-pad">
          <span />
          {key("up")}
          <span />
          {key("left")}
          {key("ok", "ws-key-ok")}
          {key("right")}
          <span />
          {key("down")}
          <span />
        </div>
        <div class="ws-remote-row">
          {key("back")}
          {key("home")}
          {key("mute")}
        </div>
        <div class="ws-remote-cols">
          <div>
            {key("volume_up")}
            {key("volume_down")}
          </div>
          <div>
            {key("channel_up")}
            {key("channel_down")}
          </div>
        </div>
      </SectionCard>
      <SectionCard label={t.ws.remote.text} heading={<h2>{t.ws.remote.text}</h2>}>
        <form
          class="ws-inline-form"
          onSubmit={(e) => {
            e.preventDefault();
            void send();
          }}
        >
          <input
            class="field"
            type="text"
            value={text}
            maxLength={REMOTE_TEXT_MAX}
            aria-label={t.ws.remote.text}
            aria-invalid={broken ? "true" : undefined}
            autocapitalize="off"
            autocorrect="off"
            autocomplete="off"
            spellcheck={false}
            onInput={(e) => setText((e.currentTarget as HTMLInputElement).value.slice(0, REMOTE_TEXT_MAX))}
          />
          <button type="submit" class="btn btn-primary" disabled={!ov || sending || !remoteTextValid(text)}>
            {t.ws.remote.send}
          </button>
        </form>
        {broken ? (
          <p class="ws-error-text">{t.ws.codes.invalid_text}</p>
        ) : (
          <p class="ws-help">{t.ws.remote.textHelp}</p>
        )}
      </SectionCard>
      <OutcomeNotice notice={notice} />
    </div>
  );
}
