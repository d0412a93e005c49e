// Views whose code is fetched when they are first drawn (or asked for ahead),
// so that the first screen does not wait for the parts of the page behind it.
import type { ComponentType, FunctionComponent } from "preact";
import { useEffect, useState } from "preact/hooks";

export interface LazyView<P> extends FunctionComponent<P> {
  /** Fetches the view's code now; a failed fetch is tried again at the next call. */
  preload(): Promise<void>;
}

/** `Pending`, when given, is drawn while the code is fetched. */
export function lazyView<P extends object>(
  load: () => Promise<ComponentType<P>>,
  Pending?: ComponentType,
): LazyView<P> {
  let loaded: ComponentType<P> | null = null;
  let pending: Promise<void> | null = null;
  const preload = () =>
    (pending ??= load().then(
      (view) => {
        loaded = view;
      },
      (e: unknown) => {
        pending = null;
        throw e;
      },
    ));
  const View = (props: P) => {
    const [, setReady] = useState(loaded !== null);
    useEffect(() => {
      // The code may have come (a preload) after this view was drawn without
      // it and before this effect ran: draw it now, or the view stays empty.
      if (loaded) {
        setReady(true);
        return;
      }
      let live = true;
      preload().then(
        () => live && setReady(true),
        () => {},
      );
      return () => {
        live = false;
      };
    }, []);
    const Loaded = loaded;
    if (Loaded) return <Loaded {...props} />;
    return Pending ? <Pending /> : null;
  };
  return Object.assign(View, { preload });
}
