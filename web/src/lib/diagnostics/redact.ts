// Scrubs tokens, keys, codes, identifiers and e-mail addresses out of a text
// before it goes into the diagnostics log.

const KEY_WORDS = [
  "activation_code",
  "access_token",
  "refresh_token",
  "install_id",
  "password",
  "api_key",
  "api-key",
  "apikey",
  "passwd",
  "secret",
  "token",
  "code",
  "pwd",
  "key",
  "pin",
].join("|");

function hasDigitAndLower(s: string): boolean {
  return /[0-9]/.test(s) && /[a-z]/.test(s);
}

const RULES: [RegExp, string | ((match: string, ...groups: string[]) => string)][] = [
  // JSON Web Tokens
  [/eyJ[\w-]+\.[\w-]+\.[\w-]*/g, "<token>"],
  // bearer credentials
  [/\b(bearer)\s+\S+/gi, "$1 <redacted>"],
  // secrets written as JSON members: "password":"...", "pin": 1234
  [new RegExp(`"(${KEY_WORDS})"(\\s*:\\s*)(?:"(?:[^"\\\\]|\\\\.)*"|[^\\s,}\\]]+)`, "gi"), '"$1"$2"<redacted>"'],
  // key=value and key: value
  [new RegExp(`\\b(${KEY_WORDS})\\b(\\s*[:=]\\s*)(?:"[^"]*"|\\S+)`, "gi"), "$1$2<redacted>"],
  // intent extras handed to the TV app
  [/(--e[sia]\s+iptv\.\w+\s+)\S+/g, "$1<redacted>"],
  [/\b[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\b/gi, "<uuid>"],
  [/[\w.+-]+@[\w-]+(?:\.[\w-]+)+/g, "<email>"],
  // long key-like runs
  [/[A-Za-z0-9+/_-]{32,}={0,2}/g, (m) => (hasDigitAndLower(m.replace(/=+$/, "")) ? "<redacted>" : m)],
  [/\b\d{6}\b/g, "<6 digits>"],
  // activation codes
  [/\b[A-HJ-NP-Z2-9]{6}\b/g, (m) => (/[2-9]/.test(m) && /[A-Z]/.test(m) ? "<code>" : m)],
];

export function redact(text: string): string {
  let out = text;
  for (const [pattern, replacement] of RULES) {
    out = typeof replacement === "string" ? out.replace(pattern, replacement) : out.replace(pattern, replacement);
  }
  return out;
}
