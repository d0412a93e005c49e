// The full-screen guide on the TV-side preparation: developer mode,
// debugging, approving the computer, the TV's IP and wireless debugging.
import { ArrowLeft } from "lucide-preact";
import { useEffect, useRef } from "preact/hooks";
import { interpolate } from "../../lib/i18n";
import { useLang } from "../../lib/i18n/context";
import { useModal } from "../../lib/ui/modal";
import { StepArt, WirelessArt } from "./Art";
import type { GuidePlace } from "./GuideContext";
import "./devmode.css";

export interface DevModeGuideProps {
  /** Where to open: undefined for the top. */
  place: GuidePlace | undefined;
  /** The guide's Back buttons and Escape. */
  onDismiss: () => void;
}

/** The element a place scrolls to the top of the view, if any. */
export function placeTargetId(place: GuidePlace | undefined): string | null {
  if (place === "wireless") return "devmode-wireless";
  if (typeof place === "number" && place > 1 && place <= 6) return `devmode-step-${place}`;
  return null;
}

export function DevModeGuide({ place, onDismiss }: DevModeGuideProps) {
  const { t } = useLang();
  const d = t.devmode;
  const root = useRef<HTMLDivElement>(null);
  const back = useRef<HTMLButtonElement>(null);
  useModal(true, root, onDismiss);

  useEffect(() => {
    back.current?.focus();
    const id = placeTargetId(place);
    if (id) document.getElementById(id)?.scrollIntoView({ block: "start" });
  }, [place]);

  return (
    <div class="devmode-guide" role="dialog" aria-modal="true" aria-labelledby="devmode-title" ref={root}>
      <header class="devmode-bar">
        <button type="button" ref={back} onClick={onDismiss}>
          <ArrowLeft size={18} aria-hidden="true" /> {d.back}
        </button>
        <span class="devmode-bar-title">{d.menu}</span>
      </header>
      <div class="devmode-body">
        <h1 id="devmode-title">{d.title}</h1>
        <p>{d.intro}</p>
        {d.steps.map((s, i) => (
          <article class="devmode-card" id={`devmode-step-${i + 1}`} key={i}>
            <StepArt n={i + 1} a={d.art} label={s.title} />
            <p class="devmode-step-of">{interpolate(d.stepOf, { n: i + 1, total: d.steps.length })}</p>
            <h2>{s.title}</h2>
            <p>{s.body}</p>
          </article>
        ))}
        <article class="devmode-card">
          <h2>{d.variantsTitle}</h2>
          <dl class="devmode-variants">
            {d.variants.map((v) => (
              <div key={v.name}>
                <dt>{v.name}</dt>
                <dd>{v.body}</dd>
              </div>
            ))}
          </dl>
        </article>
        <section class="devmode-wireless" id="devmode-wireless">
          <div class="devmode-highlight">
            <h2>{d.wireless.title}</h2>
            <p>{d.wireless.intro}</p>
          </div>
          {d.wireless.steps.map((s, i) => (
            <article class="devmode-card" id={`devmode-wireless-${i + 1}`} key={i}>
              <WirelessArt n={i + 1} a={d.art} label={s.title} />
              <p class="devmode-step-of">
                {interpolate(d.wireless.stepOf, { n: i + 1, total: d.wireless.steps.length })}
              </p>
              <h2>{s.title}</h2>
              <p>{s.body}</p>
            </article>
          ))}
          <p class="devmode-note">{d.wireless.note}</p>
        </section>
        <section class="devmode-after">
          <h2>{d.afterTitle}</h2>
          <p>{d.afterBody}</p>
        </section>
        <button type="button" class="devmode-back-wide" onClick={onDismiss}>
          {d.back}
        </button>
      </div>
    </div>
  );
}
