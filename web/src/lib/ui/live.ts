// A flag for calls that answer after their view may have gone away.
import { useEffect, useRef } from "preact/hooks";

/** A flag that turns false when the view goes away, for calls that answer later. */
export function useLive(): { current: boolean } {
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);
  return live;
}
