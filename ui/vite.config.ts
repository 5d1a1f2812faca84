import { fileURLToPath } from 'node:url';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { defineConfig } from 'vite';

// The program embeds exactly three files (document, one script, one stylesheet) from the repository's
// dist/, so the build must not split code, emit separate asset files or copy a public folder.
export default defineConfig({
  plugins: [svelte()],
  publicDir: false,
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
  build: {
    outDir: fileURLToPath(new URL('../dist', import.meta.url)),
    emptyOutDir: true,
    assetsInlineLimit: Number.MAX_SAFE_INTEGER,
    cssCodeSplit: false,
    modulePreload: false,
    reportCompressedSize: false,
    rollupOptions: {
      output: { inlineDynamicImports: true, assetFileNames: 'assets/index-[hash][extname]' },
    },
  },
  test: {
    environment: 'node',
    include: ['src/**/*.test.ts'],
  },
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined,
});
