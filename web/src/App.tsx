import { useEffect, useState } from "preact/hooks";

type Bridge = {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
};

type Answer = { state: "waiting" } | { state: "ok"; value: unknown } | { state: "failed"; error: string };

const COMMANDS = ["platform_info", "app_version", "network_info"] as const;

function bridge(): Bridge | undefined {
  return (window as unknown as { __QELVO__?: Bridge }).__QELVO__;
}

export function App() {
  const [answers, setAnswers] = useState<Record<string, Answer>>(() =>
    Object.fromEntries(COMMANDS.map((c) => [c, { state: "waiting" } as Answer])),
  );

  useEffect(() => {
    const b = bridge();
    for (const name of COMMANDS) {
      const done = (a: Answer) => setAnswers((prev) => ({ ...prev, [name]: a }));
      if (!b) {
        done({ state: "failed", error: "browser mode" });
        continue;
      }
      b.invoke(name).then(
        (value) => done({ state: "ok", value }),
        (error) => done({ state: "failed", error: String(error) }),
      );
    }
  }, []);

  return (
    <main style={{ fontFamily: '"Plus Jakarta Sans", "Helvetica Neue", Arial, sans-serif', padding: "24px" }}>
      <h1 style={{ fontWeight: 700 }}>Qelvo Installer</h1>
      <dl>
        {COMMANDS.map((name) => {
          const a = answers[name];
          return (
            <div key={name} data-command={name} data-state={a.state}>
              <dt style={{ fontWeight: 600 }}>{name}</dt>
              <dd>
                <code>{a.state === "ok" ? JSON.stringify(a.value) : a.state === "failed" ? a.error : "…"}</code>
              </dd>
            </div>
          );
        })}
      </dl>
    </main>
  );
}
