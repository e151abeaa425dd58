/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// The address a new open_url action starts with; set VONTRE_PRODUCT_URL at build time to change it.
const productUrl = process.env.VONTRE_PRODUCT_URL ?? "https://vontre.app";

export default defineConfig({
  base: "/",
  plugins: [react(), tailwindcss()],
  define: {
    __VONTRE_PRODUCT_URL__: JSON.stringify(productUrl),
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
  },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    environment: "node",
    // The view tests render into happy-dom; on a loaded two-core machine the longest of them
    // take several seconds, beyond Vitest's default of 5.
    testTimeout: 30_000,
  },
});
