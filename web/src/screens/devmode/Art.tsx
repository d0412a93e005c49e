// The guide's drawings: simple pictures of the TV's menus, 320 by 200 units.
import type { ComponentChildren } from "preact";
import type { DevmodeTable } from "../../lib/i18n/en/devmode";

const C = {
  black: "var(--black)",
  graphite: "var(--graphite)",
  paper: "var(--paper)",
  ash: "var(--ash)",
  accent: "var(--accent)",
  tint: "var(--magenta-tint)",
};

function Picture({ label, children }: { label: string; children: ComponentChildren }) {
  return (
    <svg class="devmode-art" viewBox="0 0 320 200" role="img" aria-label={label} preserveAspectRatio="xMidYMid meet">
      {children}
    </svg>
  );
}

function Tv({ children }: { children?: ComponentChildren }) {
  return (
    <g>
      <rect x="4" y="0" width="312" height="176" rx="10" fill={C.black} />
      <rect x="12" y="8" width="296" height="160" rx="4" fill={C.graphite} />
      <rect x="142" y="176" width="36" height="10" fill={C.black} />
      <rect x="104" y="186" width="112" height="6" rx="3" fill={C.black} />
      {children}
    </g>
  );
}

export interface Row {
  label?: string;
  value?: string;
  toggle?: boolean;
  active?: boolean;
}

function Rows({ x, width, rows }: { x: number; width: number; rows: Row[] }) {
  return (
    <g>
      {rows.map((r, i) => {
        const y = 40 + i * 26;
        return (
          <g key={i}>
            {r.active ? (
              <rect
                x={x + 6}
                y={y - 2}
                width={width - 12}
                height={22}
                rx="4"
                fill={C.accent}
                stroke={C.tint}
                stroke-width="1.5"
              />
            ) : null}
            {r.label ? (
              <text x={x + 12} y={y + 13} font-size="10" font-weight={r.active ? 700 : 400} fill={C.paper}>
                {r.label}
              </text>
            ) : (
              <rect x={x + 12} y={y + 6} width={i % 2 === 1 ? 66 : 90} height="6" rx="3" fill={C.ash} opacity="0.6" />
            )}
            {r.value ? (
              <text
                x={x + width - (r.toggle ? 40 : 12)}
                y={y + 13}
                font-size="9"
                text-anchor="end"
                fill={C.paper}
                opacity="0.85"
              >
                {r.value}
              </text>
            ) : null}
            {r.toggle ? (
              <g>
                <rect x={x + width - 34} y={y + 3} width="22" height="12" rx="6" fill={r.active ? C.paper : C.tint} />
                <circle cx={x + width - 18} cy={y + 9} r="4.5" fill={r.active ? C.accent : C.paper} />
              </g>
            ) : null}
          </g>
        );
      })}
    </g>
  );
}

function MenuPanel({ title, rows }: { title: string; rows: Row[] }) {
  return (
    <g>
      <rect x="128" y="14" width="180" height="156" fill={C.black} />
      <text x="140" y="30" font-size="9" fill={C.ash}>
        {title}
      </text>
      <Rows x={128} width={180} rows={rows} />
    </g>
  );
}

function WidePanel({ title, rows }: { title: string; rows: Row[] }) {
  return (
    <g>
      <rect x="16" y="14" width="288" height="152" fill={C.black} />
      <text x="28" y="30" font-size="11" font-weight="700" fill={C.paper}>
        {title}
      </text>
      <Rows x={16} width={288} rows={rows} />
    </g>
  );
}

function Gear() {
  const teeth = Array.from({ length: 8 }, (_, i) => i * 45);
  return (
    <g transform="translate(66 88)">
      {teeth.map((a) => (
        <rect key={a} x="-5" y="-30" width="10" height="12" rx="2" fill={C.ash} transform={`rotate(${a})`} />
      ))}
      <circle r="21" fill={C.ash} />
      <circle r="9" fill={C.graphite} />
    </g>
  );
}

function WifiSign() {
  return (
    <g transform="translate(66 100)" fill="none" stroke={C.ash} stroke-width="6" stroke-linecap="round">
      <path d="M-36 -22 A52 52 0 0 1 36 -22" />
      <path d="M-24 -10 A34 34 0 0 1 24 -10" />
      <path d="M-12 2 A17 17 0 0 1 12 2" />
      <circle cx="0" cy="14" r="4" fill={C.ash} stroke="none" />
    </g>
  );
}

function Remote() {
  return (
    <g>
      <rect x="30" y="30" width="40" height="130" rx="20" fill={C.paper} />
      <circle cx="50" cy="70" r="15" fill={C.ash} />
      <circle cx="50" cy="70" r="7" fill={C.accent} />
      {[0, 1, 2, 3].map((i) => (
        <circle key={i} cx={i % 2 === 0 ? 42 : 58} cy={104 + Math.floor(i / 2) * 14} r="4" fill={C.ash} />
      ))}
      <text x="80" y="80" font-size="30" font-weight="700" fill={C.tint}>
        7×
      </text>
    </g>
  );
}

function AdbMark() {
  return (
    <g>
      <text x="66" y="86" font-size="34" font-weight="700" fill={C.paper} text-anchor="middle">
        ADB
      </text>
      <text x="66" y="112" font-size="18" font-weight="700" fill={C.tint} text-anchor="middle">
        :5555
      </text>
    </g>
  );
}

function joined(a: string, b: string): string {
  return `${a} › ${b}`;
}

/** A TV with an icon at the left and a menu panel over the right part of its screen. */
function TvMenu({ label, icon, title, rows }: { label: string; icon: ComponentChildren; title: string; rows: Row[] }) {
  return (
    <Picture label={label}>
      <Tv>
        {icon}
        <MenuPanel title={title} rows={rows} />
      </Tv>
    </Picture>
  );
}

/** The drawing of main step n (1 to 6). */
export function StepArt({ n, a, label }: { n: number; a: DevmodeTable["art"]; label: string }) {
  switch (n) {
    case 1:
      return (
        <TvMenu
          label={label}
          icon={<Gear />}
          title={joined(a.settings, a.devicePrefs)}
          rows={[{}, {}, {}, { label: a.about, active: true }, {}]}
        />
      );
    case 2:
      return (
        <Picture label={label}>
          <Tv>
            <Remote />
            <MenuPanel
              title={a.about}
              rows={[
                { label: a.model, value: "TV" },
                { label: a.version, value: "11" },
                { label: a.build, active: true },
                {},
              ]}
            />
            <rect x="40" y="138" width="240" height="22" rx="11" fill={C.paper} />
            <text x="160" y="153" font-size="10" font-weight="700" text-anchor="middle" fill={C.black}>
              {a.toast}
            </text>
          </Tv>
        </Picture>
      );
    case 3:
      return (
        <TvMenu
          label={label}
          icon={<Gear />}
          title={a.devicePrefs}
          rows={[{}, {}, { label: a.about }, { label: a.devOptions, active: true }, {}]}
        />
      );
    case 4:
      return (
        <TvMenu
          label={label}
          icon={<AdbMark />}
          title={a.devOptions}
          rows={[
            {},
            { label: a.usbDebugging, toggle: true },
            { label: a.networkDebugging, toggle: true, active: true },
            {},
            {},
          ]}
        />
      );
    case 5:
      return (
        <Picture label={label}>
          <Tv>
            <rect x="40" y="30" width="240" height="120" rx="6" fill={C.black} stroke={C.ash} />
            <text x="56" y="54" font-size="13" font-weight="700" fill={C.paper}>
              {a.allowTitle}
            </text>
            <rect x="56" y="64" width="190" height="6" rx="3" fill={C.ash} opacity="0.6" />
            <rect x="56" y="84" width="14" height="14" rx="2" fill={C.accent} />
            <path d="M59 91 l3 3 l6 -7" stroke={C.paper} stroke-width="2" fill="none" />
            <text x="78" y="95" font-size="10" fill={C.paper}>
              {a.alwaysAllow}
            </text>
            <text x="200" y="134" font-size="11" text-anchor="end" fill={C.ash}>
              {a.cancel}
            </text>
            <rect x="214" y="120" width="52" height="22" rx="4" fill={C.accent} />
            <text x="240" y="135" font-size="11" font-weight="700" text-anchor="middle" fill={C.paper}>
              {a.ok}
            </text>
          </Tv>
        </Picture>
      );
    default:
      return (
        <TvMenu
          label={label}
          icon={<Gear />}
          title={joined(a.settings, a.network)}
          rows={[{ label: "Wi‑Fi" }, {}, { label: a.ipAddress, value: "192.168.1.7", active: true }, {}]}
        />
      );
  }
}

/** The drawing of wireless step n (1 to 5). */
export function WirelessArt({ n, a, label }: { n: number; a: DevmodeTable["art"]; label: string }) {
  switch (n) {
    case 1:
      return (
        <TvMenu
          label={label}
          icon={<WifiSign />}
          title={a.devOptions}
          rows={[
            {},
            { label: a.usbDebugging, toggle: true },
            { label: a.wirelessDebugging, toggle: true, active: true },
            {},
            {},
          ]}
        />
      );
    case 2:
      return (
        <Picture label={label}>
          <Tv>
            <WidePanel
              title={a.wirelessDebugging}
              rows={[
                { label: a.wirelessDebugging, toggle: true },
                { label: a.ipPort, value: "192.168.1.7:41234" },
                { label: a.pairWithCode, active: true },
                {},
              ]}
            />
          </Tv>
        </Picture>
      );
    case 3:
      return (
        <Picture label={label}>
          <Tv>
            <rect x="50" y="24" width="220" height="132" rx="6" fill={C.black} stroke={C.ash} />
            <text x="66" y="46" font-size="13" font-weight="700" fill={C.paper}>
              {a.pairDialogTitle}
            </text>
            <text x="66" y="64" font-size="9" fill={C.ash}>
              {a.pairingCode}
            </text>
            <text x="66" y="94" font-size="26" font-weight="700" fill={C.tint} letter-spacing="2">
              907 158
            </text>
            <text x="66" y="116" font-size="9" fill={C.ash}>
              {a.ipPort}
            </text>
            <text x="66" y="134" font-size="12" font-weight="700" fill={C.tint}>
              192.168.1.7:37145
            </text>
          </Tv>
        </Picture>
      );
    case 4:
      return (
        <Picture label={label}>
          <rect x="100" y="4" width="120" height="192" rx="16" fill={C.black} />
          <rect x="108" y="18" width="104" height="164" rx="6" fill={C.paper} />
          <text x="160" y="40" font-size="11" font-weight="700" text-anchor="middle" fill={C.black}>
            {a.phoneTitle}
          </text>
          <rect x="116" y="54" width="88" height="24" rx="4" fill="none" stroke={C.ash} />
          <text x="122" y="70" font-size="9" fill={C.black}>
            192.168.1.7:37145
          </text>
          <rect x="116" y="88" width="88" height="24" rx="4" fill="none" stroke={C.ash} />
          <text x="160" y="105" font-size="12" font-weight="700" text-anchor="middle" letter-spacing="4" fill={C.black}>
            907158
          </text>
          <rect x="116" y="126" width="88" height="24" rx="4" fill={C.accent} />
          <text x="160" y="142" font-size="11" font-weight="700" text-anchor="middle" fill={C.paper}>
            {a.phonePair}
          </text>
        </Picture>
      );
    default:
      return (
        <TvMenu
          label={label}
          icon={<AdbMark />}
          title={a.wirelessDebugging}
          rows={[{ label: a.port5555, value: "✓" }, { label: a.connected, active: true }, {}, {}]}
        />
      );
  }
}
