// A stand-in for the installer's control server: serves the real page and
// icon, and answers the API from values the test sets, recording each call.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const TOKEN = '0123456789abcdef0123456789abcdef';
export const STEPS = ['Java', 'NeoForge', 'Моды', 'Настройки', 'Лаунчер'];

export function makeState(over = {}) {
  return {
    pack: {
      installer: 2, versionName: 'Brisvaldine', site: 'https://brisvaldine.example',
      name: 'Брисвальдина', id: 'brisvaldine', version: '1.0.2', mc: '1.21.1',
      neoforge: '21.1.268', server: 'brisvaldine.example', mods: null,
    },
    mods: 59,
    sizeMB: 412,
    os: 'darwin',
    official: { found: true, path: '/home/player/.minecraft' },
    tlauncher: { found: true, path: '/home/player/.minecraft' },
    launcherRunning: false,
    installed: '',
    memory: 16,
    running: false,
    needNewInstaller: false,
    site: 'https://brisvaldine.example',
    ...over,
  };
}

export function makeSnapshot(over = {}) {
  return {
    running: true, done: false, mode: 'official', steps: STEPS, step: 0, percent: -1,
    detail: '', waiting: '', error: '', message: '', memory: 0, ...over,
  };
}

// Options: state, progress (a snapshot), stateFails (answer "/api/state" with
// 403), progressFails (how many progress calls fail), installFails (drop the
// connection), openLauncherOk.
export async function startStub(opts = {}) {
  const stub = {
    state: opts.state ?? makeState(),
    progress: opts.progress ?? makeSnapshot({ running: false, step: 0, percent: 0 }),
    stateFails: opts.stateFails ?? false,
    progressFails: opts.progressFails ?? 0,
    installFails: opts.installFails ?? false,
    openLauncherOk: opts.openLauncherOk ?? true,
    calls: [],
    url: '',
    close: null,
    // API calls to one path, in order.
    callsTo(p) {
      return this.calls.filter((c) => c.path === p);
    },
  };
  const page = fs.readFileSync(path.join(root, 'ui/index.html'));
  const icon = fs.readFileSync(path.join(root, 'pack/icon.png'));

  const send = (res, status, type, body) => {
    res.writeHead(status, { 'Content-Type': type, 'Cache-Control': 'no-store' });
    res.end(body);
  };
  const json = (res, value) => send(res, 200, 'application/json', JSON.stringify(value) + '\n');
  const ok = (res) => send(res, 200, 'application/json', '{"ok":true}');

  const server = http.createServer((req, res) => {
    let raw = '';
    req.setEncoding('utf8');
    req.on('data', (d) => (raw += d));
    req.on('end', () => {
      const p = new URL(req.url, 'http://x').pathname;
      if (p === '/') return send(res, 200, 'text/html; charset=utf-8', page);
      if (p === '/icon.png') return send(res, 200, 'image/png', icon);
      if (!p.startsWith('/api/')) return send(res, 404, 'text/plain; charset=utf-8', '404 page not found\n');

      let body = null;
      try { body = raw ? JSON.parse(raw) : null; } catch { body = raw; }
      // url: the address as sent, query and all; token: the X-Token header.
      stub.calls.push({
        method: req.method, path: p, url: req.url, token: req.headers['x-token'], body,
        contentType: req.headers['content-type'],
      });
      if (req.headers['x-token'] !== TOKEN) return send(res, 403, 'text/plain; charset=utf-8', 'forbidden\n');

      switch (p) {
        case '/api/state':
          if (stub.stateFails) return send(res, 403, 'text/plain; charset=utf-8', 'forbidden\n');
          return json(res, stub.state);
        case '/api/progress':
          if (stub.progressFails > 0) {
            stub.progressFails--;
            // Alternate between a non-JSON answer and a dropped connection.
            if (stub.progressFails % 2) return send(res, 500, 'text/plain; charset=utf-8', 'oops\n');
            return req.socket.destroy();
          }
          return json(res, stub.progress);
        case '/api/install':
          if (stub.installFails) return req.socket.destroy();
          if (!body || (body.mode !== 'official' && body.mode !== 'tlauncher')) {
            return send(res, 400, 'text/plain; charset=utf-8', 'bad mode\n');
          }
          if (!stub.progress.running) {
            stub.progress = makeSnapshot({ mode: body.mode });
            stub.state = { ...stub.state, running: true };
          }
          return ok(res);
        case '/api/open-launcher':
          return json(res, { ok: stub.openLauncherOk });
        case '/api/close-launcher':
        case '/api/open-log':
        case '/api/quit':
          return ok(res);
        default:
          return send(res, 404, 'text/plain; charset=utf-8', '404 page not found\n');
      }
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  stub.url = `http://127.0.0.1:${server.address().port}/#${TOKEN}`;
  stub.close = () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); });
  return stub;
}
