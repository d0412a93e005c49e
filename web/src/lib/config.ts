// Build settings of the page. Each can be replaced at build time through the
// matching VITE_* environment variable (see Vite's env handling); the values
// below are the defaults of a normal build.

function setting(name: string, fallback: string): string {
  const env = (import.meta as { env?: Record<string, unknown> }).env;
  const value = env?.[name];
  return typeof value === "string" && value.trim() !== "" ? value.trim() : fallback;
}

/** Address of the production cloud service, shown until a stored session names another. */
export const DEFAULT_SERVER = setting("VITE_QELVO_DEFAULT_SERVER", "https://api.korumex.com");

/** The fixed three-character prefix of the cloud's refresh tokens. */
export const REFRESH_TOKEN_PREFIX = setting("VITE_QELVO_REFRESH_TOKEN_PREFIX", "krt");

/** Time after which any cloud call is given up as unreachable. */
export const CLOUD_CALL_TIMEOUT_MS = 30_000;

/** Time after which a sign-out call to the service is cut off. */
export const LOGOUT_TIMEOUT_MS = 5_000;

/** Client label sent with every device registration. */
export const PROVISION_CLIENT_LABEL = "qelvo-desktop 0.0.0";
