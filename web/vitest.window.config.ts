// The real-window tests (window-tests/*.window.test.ts): the built application
// driven through WebKitGTK's WebDriver. Each file starts its own app; a few
// files run at once so a loaded machine is not flooded with web processes.
import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    environment: "node",
    include: ["window-tests/**/*.window.test.ts"],
    testTimeout: 180_000,
    hookTimeout: 180_000,
    pool: "forks",
    poolOptions: { forks: { maxForks: 3, minForks: 1 } },
  },
});
