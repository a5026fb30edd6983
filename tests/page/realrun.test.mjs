// The page in Debian's chromium against the real program in browser mode,
// installing the fake site's demo pack for TLauncher from the first click to
// "Закрыть", which ends the program.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { root, STEPS } from './stub.mjs';
import { missingBinaries, startRealRun, exited } from './realrun.mjs';

const screensDir = process.env.BRISVALDINE_SCREENS || path.join(root, 'build/screens');
const skip = missingBinaries();

test('the real program installs the demo pack for TLauncher and ends on "Закрыть"', { skip: skip || false, timeout: 420000 }, async (t) => {
  fs.mkdirSync(screensDir, { recursive: true });
  const run = await startRealRun();
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'brisvaldine-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 760, height: 560 },
    deviceScaleFactor: 1,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  t.after(async () => {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
    await run.stop();
  });
  const why = () => `\n--- stderr ---\n${run.output}\n--- install.log ---\n${run.log()}`;
  const page = await context.newPage();
  await page.goto(run.pageURL);

  await page.waitForFunction(() => document.getElementById('s-choose').classList.contains('on'));
  assert.equal(await page.title(), 'Брисвальдина — установка');
  // The fake site's manifest is in force (8 mods, its server), so nothing
  // below can fetch the built-in manifest's mods from the internet.
  const badges = await page.$$eval('#sub .badge', (b) => b.map((e) => e.textContent));
  assert.deepEqual(badges, ['v1.0.2', 'Minecraft 1.21.1', 'NeoForge', '8 модов'],
    'the site\'s manifest was not loaded' + why());
  assert.equal(await page.textContent('#foot'), 'Сервер: play.example');
  assert.equal(await page.textContent('#chip-tlauncher'), 'найден');
  assert.equal(await page.textContent('#chip-official'), 'не найден');

  await page.click('#c-tlauncher');
  assert.match(await page.getAttribute('#c-tlauncher', 'class'), /\bsel\b/);
  await page.waitForTimeout(400);
  await page.screenshot({ path: path.join(screensDir, 'real-01-choose.png') });
  await page.click('#go');

  // Follow the step row until a final screen: the current step only moves on.
  const seen = [];
  let shotRun = false;
  const deadline = Date.now() + 180000;
  let final = '';
  while (!final && Date.now() < deadline) {
    const s = await page.evaluate(() => ({
      screen: [...document.querySelectorAll('.screen.on')].map((e) => e.id).join(),
      names: [...document.querySelectorAll('#steps > *')].map((e) => e.textContent.trim()),
      now: [...document.querySelectorAll('#steps > *')].findIndex((e) => e.classList.contains('now')),
      stepname: document.getElementById('stepname').textContent,
    }));
    if (s.screen === 's-done' || s.screen === 's-err') final = s.screen;
    else if (s.screen === 's-run' && s.now >= 0) {
      assert.deepEqual(s.names, STEPS);
      // "Подготовка" until the first progress answer.
      if (s.stepname !== 'Подготовка') assert.equal(s.stepname, STEPS[s.now]);
      if (seen.at(-1) !== s.now) seen.push(s.now);
      if (!shotRun && s.now >= 2) {
        shotRun = true;
        await page.screenshot({ path: path.join(screensDir, 'real-02-run.png') });
      }
    }
    await page.waitForTimeout(50);
  }
  if (final === 's-err') {
    await page.screenshot({ path: path.join(screensDir, 'real-err.png') });
    assert.fail('the run failed: ' + (await page.textContent('#errtext')) + why());
  }
  assert.equal(final, 's-done', 'no final screen within 3 minutes' + why());
  assert.deepEqual([...seen].sort((a, b) => a - b), seen, 'the step row went back: ' + seen);
  assert.ok(seen.length >= 2, 'the step row did not advance: ' + seen);
  assert.deepEqual(await page.$$eval('#steps > *', (els) => els.map((e) => e.className)),
    STEPS.map(() => 'st done'));

  assert.match(await page.textContent('#donemsg'), /^В TLauncher выбери версию «Brisvaldine»/);
  const mods = fs.readdirSync(path.join(run.dir, 'mc', 'brisvaldine', 'mods')).filter((f) => f.endsWith('.jar'));
  assert.equal(mods.length, 8);
  assert.ok(fs.existsSync(path.join(run.dir, 'mc', 'versions', 'Brisvaldine', 'Brisvaldine.json')));
  await page.waitForTimeout(400);
  await page.screenshot({ path: path.join(screensDir, 'real-03-done.png') });

  await page.click('#close1');
  const code = await Promise.race([exited(run.installer), new Promise((r) => setTimeout(() => r('still running'), 10000))]);
  assert.equal(code, 0, '"Закрыть" did not end the program' + why());
});
