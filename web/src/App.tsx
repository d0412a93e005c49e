// The page: the shell inside the language state and the guide opener, with
// the device layer and the session store chosen once at load.
import { useState } from "preact/hooks";
import { createDeviceLayer, type DeviceLayer } from "./lib/device";
import { LanguageProvider } from "./lib/i18n/context";
import { sessionStoreFor, type SessionStoreAdapter } from "./lib/session/store";
import { GuideProvider } from "./screens/devmode/GuideContext";
import { Shell } from "./shell/Shell";
import type { HttpOptions } from "./lib/api/client";
import type { SessionManager } from "./lib/session/manager";

export interface AppProps {
  devices?: DeviceLayer;
  store?: SessionStoreAdapter;
  http?: HttpOptions;
  defaultServer?: string;
  session?: SessionManager;
}

export function App({ devices, store, http, defaultServer, session }: AppProps = {}) {
  const [layer] = useState(() => devices ?? createDeviceLayer());
  const [sessionStore] = useState(() => store ?? sessionStoreFor(layer.bridge));
  return (
    <LanguageProvider>
      <GuideProvider>
        <Shell devices={layer} store={sessionStore} http={http} defaultServer={defaultServer} session={session} />
      </GuideProvider>
    </LanguageProvider>
  );
}
