// The working-day benchmark (window-tests/soak): one long run in the real window.
import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    environment: "node",
    include: ["window-tests/soak/*.soak.ts"],
    testTimeout: 24 * 3600_000,
    hookTimeout: 180_000,
    pool: "forks",
  },
});
