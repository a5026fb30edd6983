// Runs the real loopback build of the installer against the local fake site,
// in a throw-away home: a game folder with TLauncher's mark, a java on PATH
// that is too old (so the run fetches the fake site's stand-in), no JAVA_HOME.
// Nothing leaves 127.0.0.1: the fake site answers every address that build asks for.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { root } from './stub.mjs';

export const buildDir = process.env.BRISVALDINE_BUILD || path.join(root, 'build');
export const fakeSiteBin = path.join(buildDir, 'fake-site');
export const installerBin = path.join(buildDir, 'brisvaldine-installer-e2e');

// A reason to skip, or '' when both programs are built.
export function missingBinaries() {
  const missing = [fakeSiteBin, installerBin].filter((f) => !fs.existsSync(f));
  return missing.length ? 'not built: ' + missing.join(', ') : '';
}


// Resolves with the first stdout line matching re, or rejects when the
// process ends or ms pass first.
function firstLine(proc, re, ms, what) {
  return new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: proc.stdout });
    const timer = setTimeout(() => reject(new Error(`${what}: no address within ${ms} ms`)), ms);
    lines.on('line', (l) => {
      const m = l.match(re);
      if (m) {
        clearTimeout(timer);
        resolve(m[0]);
      }
    });
    proc.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`${what} ended with status ${code} before printing its address`));
    });
  });
}

export function exited(proc) {
  if (proc.exitCode !== null || proc.signalCode !== null) return Promise.resolve(proc.exitCode);
  return new Promise((resolve) => proc.on('exit', (code) => resolve(code)));
}

// The fake site takes a free port and names it in its first line.
async function startSite(dir) {
  let stderr = '';
  const proc = spawn(fakeSiteBin, [path.join(dir, 'site')], { stdio: ['ignore', 'pipe', 'pipe'] });
  proc.stderr.on('data', (d) => { stderr += d; });
  try {
    const url = await firstLine(proc, /^http:\/\/127\.0\.0\.1:\d+\/\S+$/, 20000, 'fake-site');
    return { proc, url };
  } catch (e) {
    throw new Error(e.message + '\n' + stderr);
  }
}

// Starts the fake site and the installer in browser mode; returns the page
// address and a stop() that ends whatever still runs and removes the folder.
export async function startRealRun() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'brisvaldine-e2e-'));
  for (const d of ['mc', 'home', 'data', 'bin', 'tmp']) fs.mkdirSync(path.join(dir, d));
  fs.writeFileSync(path.join(dir, 'mc', 'TlauncherProfiles.json'), '{}');
  fs.writeFileSync(path.join(dir, 'bin', 'java'),
    '#!/bin/sh\necho \'openjdk version "17.0.15" 2025-04-15\' >&2\n', { mode: 0o755 });

  const run = { dir, procs: [], output: '' };
  run.stop = async () => {
    for (const p of run.procs) if (p.exitCode === null && p.signalCode === null) p.kill('SIGTERM');
    await Promise.all(run.procs.map(exited));
    fs.rmSync(dir, { recursive: true, force: true });
  };
  try {
    const site = await startSite(dir);
    run.procs.push(site.proc);
    run.manifestURL = site.url;

    const env = { ...process.env };
    for (const k of ['JAVA_HOME', 'BRISVALDINE_OFFLINE', 'DISPLAY', 'WAYLAND_DISPLAY']) delete env[k];
    Object.assign(env, {
      HOME: path.join(dir, 'home'),
      XDG_DATA_HOME: path.join(dir, 'data'),
      TMPDIR: path.join(dir, 'tmp'),
      PATH: path.join(dir, 'bin') + ':/usr/bin:/bin',
      BRISVALDINE_BROWSER: '1',
      BRISVALDINE_UPDATE_URL: site.url,
      BRISVALDINE_E2E_SITE: site.url.replace(/\/pack\/pack\.json$/, ''),
      BRISVALDINE_MC_DIR: path.join(dir, 'mc'),
    });
    // A dead proxy for every host but the loopback one: a slip can't go out.
    const dead = 'http://127.0.0.1:9';
    for (const k of ['http_proxy', 'https_proxy', 'HTTP_PROXY', 'HTTPS_PROXY', 'ALL_PROXY']) env[k] = dead;
    env.no_proxy = env.NO_PROXY = '127.0.0.1,localhost';
    const proc = spawn(installerBin, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    run.procs.push(proc);
    run.installer = proc;
    proc.stderr.on('data', (d) => { run.output += d; });
    run.pageURL = await firstLine(proc, /^http:\/\/127\.0\.0\.1:\d+\/#[0-9a-f]{32}$/, 20000, 'installer');
  } catch (e) {
    await run.stop();
    throw e;
  }
  run.log = () => {
    try {
      return fs.readFileSync(path.join(dir, 'data', 'brisvaldine-installer', 'install.log'), 'utf8');
    } catch {
      return '(no install.log)';
    }
  };
  return run;
}
