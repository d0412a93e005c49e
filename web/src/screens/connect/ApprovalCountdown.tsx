// The wait for the TV's approval of debugging: a bar and the seconds left,
// counted down once a second from the wait the back end reported.
import { useEffect, useState } from "preact/hooks";
import { interpolate } from "../../lib/i18n";
import { useLang } from "../../lib/i18n/context";

export interface Countdown {
  deadline: number;
  length: number;
}

/** A countdown of `waitSecs` seconds from `now`. */
export function startCountdown(waitSecs: number, now = Date.now()): Countdown {
  return { deadline: now + waitSecs * 1000, length: Math.max(1, waitSecs) };
}

/** Whole seconds left, rounded up, never below 0. */
export function remainingSecs(c: Countdown, now: number): number {
  return Math.max(0, Math.ceil((c.deadline - now) / 1000));
}

export function ApprovalCountdown({ countdown }: { countdown: Countdown }) {
  const { t } = useLang();
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [countdown]);
  const left = remainingSecs(countdown, now);
  return (
    <div class="pair-countdown" data-testid="pair-countdown">
      <div
        class="pair-countdown-bar"
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={countdown.length}
        aria-valuenow={left}
      >
        <div style={{ width: `${Math.min(100, (left / countdown.length) * 100)}%` }} />
      </div>
      <p role="status">{interpolate(t.pairing.authWaiting, { s: left })}</p>
    </div>
  );
}
