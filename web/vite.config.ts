// Builds the three pages into one bundle directory (ZOPLIN_PAGES_OUT, else dist/) that the native
// build embeds; Vitest runs the logic tests in test/.
import { resolve } from "node:path";
import tailwindcss from "@tailwindcss/vite";
import { defineConfig } from "vitest/config";

const root = import.meta.dirname;

export default defineConfig({
  root,
  base: "./",
  plugins: [tailwindcss()],
  oxc: { jsx: { runtime: "automatic", importSource: "preact" } },
  build: {
    outDir: process.env.ZOPLIN_PAGES_OUT ?? resolve(root, "dist"),
    emptyOutDir: true,
    target: "es2022",
    // The pages load from the bundle only: no preload helper script is needed.
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    // One stylesheet shared by the three pages.
    cssCodeSplit: false,
    rolldownOptions: {
      input: {
        overlay: resolve(root, "overlay.html"),
        panel: resolve(root, "panel.html"),
        onboarding: resolve(root, "onboarding.html"),
      },
    },
  },
  test: {
    include: ["test/**/*.test.ts", "test/**/*.test.tsx"],
    environment: "node",
  },
});
