// Address and code fields of the connect screen and the pairing dialog.

/** One IPv4 part: 0 to 255, at most three digits. */
const PART = "(?:25[0-5]|2[0-4]\\d|1?\\d?\\d)";
const IPV4 = new RegExp(`^${PART}(?:\\.${PART}){3}$`);

export interface Target {
  ip: string;
  port: number;
}

export function isIpv4(text: string): boolean {
  return IPV4.test(text);
}

function portNumber(text: string): number | null {
  if (!/^\d{1,5}$/.test(text)) return null;
  const n = Number(text);
  return n >= 1 && n <= 65535 ? n : null;
}

/** The connect-by-IP field: "ip" (port 5555) or "ip:port". */
export function parseConnectAddress(text: string): Target | null {
  const parts = text.trim().split(":");
  if (parts.length > 2 || !isIpv4(parts[0])) return null;
  if (parts.length === 1) return { ip: parts[0], port: 5555 };
  const port = portNumber(parts[1]);
  return port === null ? null : { ip: parts[0], port };
}

/** Both pairing-dialog fields: "ip:port", the port required. */
export function parseDialogAddress(text: string): Target | null {
  const m = /^\s*([\d.]+):(\d{1,5})\s*$/.exec(text);
  if (!m || !isIpv4(m[1])) return null;
  const port = portNumber(m[2]);
  return port === null ? null : { ip: m[1], port };
}

/** What the code field keeps of a typed text: its digits, at most six. */
export function codeDigits(text: string): string {
  return text.replace(/\D/g, "").slice(0, 6);
}

export function isPairingCode(text: string): boolean {
  return /^\d{6}$/.test(text);
}
