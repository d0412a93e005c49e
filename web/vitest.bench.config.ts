// Benchmarks in the real window (window-tests/*.bench.ts): run by hand with
// `npm run bench:window` after a build, never by CTest.
import { defineConfig } from "vitest/config";
import windowConfig from "./vitest.window.config";

export default defineConfig({ test: { ...windowConfig.test, include: ["window-tests/**/*.bench.ts"] } });
