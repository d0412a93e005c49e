// The sign-in step: e-mail, password and the server address.
import { LogIn } from "lucide-preact";
import { useState } from "preact/hooks";
import { Field } from "../../components/Field";
import { Alert, StatusLine } from "../../components/Notice";
import { Spinner } from "../../components/Spinner";
import { ApiError } from "../../lib/api/client";
import { useLang } from "../../lib/i18n/context";
import type { SessionManager } from "../../lib/session/manager";
import { useViewTask } from "../../lib/ui/task";
import type { WizardScreenProps } from "../types";
import "./login.css";

export interface LoginScreenProps extends WizardScreenProps {
  session: SessionManager;
  baseUrl: string;
  onBaseUrl: (url: string) => void;
  /** The text of an ended or unreadable stored session, or null. */
  notice: string | null;
  /** The session store keeps the sign-in, so the card may promise the 30 days. */
  remember?: boolean;
}

/** Whether a server field text may be used: empty (the default address) or an https address with a host. */
export function serverFieldUsable(text: string): boolean {
  const v = text.trim();
  if (v === "") return true;
  try {
    const u = new URL(v);
    return u.protocol === "https:" && u.host !== "";
  } catch {
    return false;
  }
}

export function LoginScreen({
  dispatch,
  api,
  session,
  baseUrl,
  onBaseUrl,
  notice,
  remember = false,
}: LoginScreenProps) {
  const { t } = useLang();
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const task = useViewTask<"signin">();
  const busy = task.busy === "signin";
  const [error, setError] = useState<"failed" | "offline" | null>(null);
  const serverOk = serverFieldUsable(baseUrl);

  const submit = async (e: Event) => {
    e.preventDefault();
    if (busy || !serverOk) return;
    setError(null);
    await task.run(
      "signin",
      async () => {
        try {
          const tokens = await api.login(email, password);
          await session.signIn(tokens, api.base);
          task.view(() => setPassword(""));
          dispatch({ type: "loggedIn", me: await api.me() });
        } catch (failure) {
          if (session.current() !== null) await session.signOut();
          throw failure;
        }
      },
      {
        failed: (failure) =>
          setError(
            failure instanceof ApiError && failure.status >= 400 && failure.status <= 499 ? "failed" : "offline",
          ),
      },
    );
  };

  return (
    <form class="card login-form" data-screen="login" onSubmit={submit}>
      <h2>{t.login.title}</h2>
      <Field
        label={t.login.email}
        type="email"
        name="username"
        autocomplete="username"
        required
        value={email}
        onValue={setEmail}
      />
      <Field
        label={t.login.password}
        type="password"
        name="password"
        autocomplete="current-password"
        required
        value={password}
        onValue={setPassword}
      />
      <details class="server-section">
        <summary>{t.login.server}</summary>
        <Field
          label={t.login.server}
          hideLabel
          type="url"
          name="server"
          autocomplete="off"
          spellcheck={false}
          value={baseUrl}
          aria-invalid={serverOk ? undefined : "true"}
          aria-describedby={serverOk ? undefined : "server-https-only"}
          onValue={onBaseUrl}
        />
        {!serverOk && (
          <p id="server-https-only" role="alert" class="notice notice-danger">
            {t.login.httpsOnly}
          </p>
        )}
      </details>
      {notice && !error && <StatusLine>{notice}</StatusLine>}
      {error && <Alert>{error === "failed" ? t.login.failed : t.login.offline}</Alert>}
      {remember ? <p class="muted">{t.login.remember}</p> : null}
      <button type="submit" class="btn btn-primary btn-block" disabled={busy || !serverOk}>
        {busy ? <Spinner /> : <LogIn size={18} aria-hidden="true" />}
        <span>{t.login.submit}</span>
      </button>
    </form>
  );
}
