// Serves the built page on 127.0.0.1 (a random port) and forwards the page's command calls, posted to
// /__invoke as {"cmd","args"}, to the backend; the reply goes back as {ok} or {err}.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css' };
const MAX_BODY = 64 * 1024 * 1024;

export async function startServer(distDir, backend) {
  const server = createServer(async (req, res) => {
    try {
      if (req.method === 'POST' && req.url === '/__invoke') {
        let body = '';
        for await (const chunk of req) {
          body += chunk;
          if (body.length > MAX_BODY) throw new Error('request too large');
        }
        const { cmd, args } = JSON.parse(body);
        const reply = await backend.call(cmd, args);
        res.writeHead(200, { 'content-type': 'application/json' });
        res.end(JSON.stringify(reply));
        return;
      }
      const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
      const rel = normalize(path === '/' ? '/index.html' : path).replace(/^(\.\.[/\\])+/, '');
      const bytes = await readFile(join(distDir, rel)).catch(() => null);
      if (!bytes) {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, { 'content-type': TYPES[extname(rel)] ?? 'application/octet-stream' });
      res.end(bytes);
    } catch (e) {
      res.writeHead(500, { 'content-type': 'text/plain' }).end(String(e));
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, origin: `http://127.0.0.1:${server.address().port}` };
}

/** Installed before the page's scripts: the shell's bridge, with dialogs answered by the test. */
export function bridgeScript() {
  return `(() => {
    const invoke = async (cmd, args) => {
      const res = await fetch('/__invoke', { method: 'POST', body: JSON.stringify({ cmd, args }) });
      const reply = await res.json();
      if ('ok' in reply) return reply.ok;
      throw reply.err;
    };
    window.__VELKAR__ = {
      invoke,
      dialog: {
        open: (options) => window.__e2eDialog('open', options),
        save: (options) => window.__e2eDialog('save', options),
        ask: (message) => window.__e2eDialog('ask', message),
      },
    };
  })();`;
}
