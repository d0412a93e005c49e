/// <reference types="vitest" />
import { defineConfig } from "vite";
import preact from "@preact/preset-vite";

// Font files of the Cyrillic Extended subset go into the stylesheet as data:
// URLs; every other asset stays a file of its own.
function inlineAsset(filePath: string): boolean {
  return /plus-jakarta-sans-cyrillic-ext-/.test(filePath);
}

export default defineConfig({
  plugins: [preact()],
  base: "./",
  server: { port: 1420, strictPort: true },
  // One stylesheet for the whole page, whichever parts of its script come later.
  build: { outDir: "dist", emptyOutDir: true, assetsInlineLimit: inlineAsset, cssCodeSplit: false },
  test: {
    environment: "node",
    // Component tests of the screens run in a DOM.
    environmentMatchGlobs: [["src/**/*.test.tsx", "happy-dom"]],
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    setupFiles: ["src/lib/testing/setup.ts"],
  },
});
