// The installer page in Debian's chromium against a stub of the control
// server. Each screen is saved as a 760 × 560 screenshot for a look by eye.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { startStub, makeState, makeSnapshot, root, TOKEN } from './stub.mjs';

const screensDir = process.env.BRISVALDINE_SCREENS || path.join(root, 'build/screens');
let context;
let profile;

before(async () => {
  fs.mkdirSync(screensDir, { recursive: true });
  profile = fs.mkdtempSync(path.join(os.tmpdir(), 'brisvaldine-chromium-'));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 760, height: 560 },
    deviceScaleFactor: 1,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  await context?.close();
  fs.rmSync(profile, { recursive: true, force: true });
});

// Opens the page on a fresh stub; the stub and the tab go when the test ends.
async function open(t, opts) {
  const stub = await startStub(opts);
  const page = await context.newPage();
  t.after(async () => {
    await page.close();
    await stub.close();
  });
  await page.goto(stub.url);
  return { stub, page };
}

const visibleScreens = (page) =>
  page.$$eval('.screen', (els) => els.filter((e) => e.classList.contains('on')).map((e) => e.id));

async function onScreen(page, id) {
  await page.waitForFunction((id) => document.getElementById(id).classList.contains('on'), id);
  assert.deepEqual(await visibleScreens(page), [id]);
}

// Waits until the stub has seen a call that matches.
async function seen(stub, pred, what) {
  for (let i = 0; i < 100; i++) {
    if (stub.calls.some(pred)) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.fail('no call: ' + what);
}

// Saves the screen once its entry animation is over, and checks that the page
// fits the window: nothing scrolls and the main area stays between header and footer.
async function shot(page, name) {
  await page.waitForTimeout(400);
  const fit = await page.evaluate(() => {
    const main = document.querySelector('main').getBoundingClientRect();
    const on = document.querySelector('.screen.on');
    const r = on ? on.getBoundingClientRect() : main;
    return {
      scrollW: document.documentElement.scrollWidth, scrollH: document.documentElement.scrollHeight,
      top: r.top, bottom: r.bottom, mainTop: main.top, mainBottom: main.bottom,
      footer: document.querySelector('footer').getBoundingClientRect().bottom,
    };
  });
  assert.ok(fit.scrollW <= 760 && fit.scrollH <= 560, `${name} scrolls: ${JSON.stringify(fit)}`);
  assert.ok(fit.top >= fit.mainTop - 0.5 && fit.bottom <= fit.mainBottom + 0.5, `${name} overflows: ${JSON.stringify(fit)}`);
  assert.ok(fit.footer <= 560, `${name} footer cut: ${JSON.stringify(fit)}`);
  await page.screenshot({ path: path.join(screensDir, name + '.png') });
}

const text = (page, id) => page.$eval('#' + id, (e) => e.textContent);
const html = (page, id) => page.$eval('#' + id, (e) => e.innerHTML);
const classes = (page, id) => page.$eval('#' + id, (e) => [...e.classList].sort().join(' '));
const disabled = (page, id) => page.$eval('#' + id, (e) => e.disabled);

test('first start with both launchers: header, badges, the official card chosen', async (t) => {
  const { stub, page } = await open(t);
  await onScreen(page, 's-choose');
  assert.equal(await page.title(), 'Брисвальдина — установка');
  assert.equal(await text(page, 'name'), 'Брисвальдина');
  assert.deepEqual(await page.$$eval('#sub .badge', (b) => b.map((e) => e.textContent)),
    ['v1.0.2', 'Minecraft 1.21.1', 'NeoForge', '59 модов']);
  assert.equal(await text(page, 'foot'), 'Сервер: brisvaldine.example');
  assert.equal(await text(page, 'chip-official'), 'найден');
  assert.equal(await text(page, 'chip-tlauncher'), 'найден');
  assert.equal(await classes(page, 'c-official'), 'card sel');
  assert.equal(await classes(page, 'c-tlauncher'), 'card');
  assert.equal(await text(page, 'note'), 'Скачается около 412 МБ модов. Займёт 2–5 минут.');
  assert.equal(await disabled(page, 'go'), false);
  // The token goes in the header, never in the address.
  const state = stub.callsTo('/api/state');
  assert.equal(state.length, 1);
  assert.equal(state[0].method, 'GET');
  assert.equal(state[0].url, '/api/state');
  assert.equal(state[0].token, TOKEN);
  await shot(page, '01-choose');

  await page.click('#c-tlauncher');
  assert.equal(await classes(page, 'c-tlauncher'), 'card sel');
  assert.equal(await classes(page, 'c-official'), 'card');
});

test('only TLauncher found: its card is chosen, the official one is faded and inert', async (t) => {
  const { page } = await open(t, { state: makeState({ official: { found: false, path: '' } }) });
  await onScreen(page, 's-choose');
  assert.equal(await classes(page, 'c-tlauncher'), 'card sel');
  assert.equal(await classes(page, 'c-official'), 'card off');
  assert.equal(await text(page, 'chip-official'), 'не найден');
  assert.equal(await classes(page, 'chip-official'), 'chip no');
  const look = await page.$eval('#c-official', (e) => ({ o: getComputedStyle(e).opacity, c: getComputedStyle(e).cursor }));
  assert.deepEqual(look, { o: '0.45', c: 'not-allowed' });
  await page.click('#c-official', { force: true });
  assert.equal(await classes(page, 'c-official'), 'card off');
  assert.equal(await classes(page, 'c-tlauncher'), 'card sel');
  await shot(page, '02-choose-tlauncher-only');
});

test('neither launcher found: the note says so and nothing can be installed', async (t) => {
  const { stub, page } = await open(t, {
    state: makeState({ official: { found: false, path: '' }, tlauncher: { found: false, path: '' } }),
  });
  await onScreen(page, 's-choose');
  assert.equal(await html(page, 'note'),
    '<b>Не нашёл ни официальный Minecraft, ни TLauncher.</b> Сначала установи лаунчер и один раз запусти игру, потом открой установщик снова.');
  assert.equal(await disabled(page, 'go'), true);
  await page.click('#c-official', { force: true });
  await page.keyboard.press('Enter');
  assert.equal(await disabled(page, 'go'), true);
  await shot(page, '03-choose-none');
  assert.equal(stub.callsTo('/api/install').length, 0);
});

test('a newer installer is out: the button stays disabled and Enter does nothing', async (t) => {
  const { stub, page } = await open(t, { state: makeState({ needNewInstaller: true, installed: '1.0.2' }) });
  await onScreen(page, 's-choose');
  const note = '<b>Вышел новый установщик.</b> Скачай его на <b>brisvaldine.example</b> и запусти, этот уже устарел.';
  for (const card of ['#c-tlauncher', '#c-official']) {
    await page.click(card);
    assert.equal(await html(page, 'note'), note);
    assert.equal(await disabled(page, 'go'), true);
  }
  await page.keyboard.press('Enter');
  await page.waitForTimeout(300);
  await onScreen(page, 's-choose');
  assert.equal(stub.callsTo('/api/install').length, 0);
  await shot(page, '04-choose-new-installer');
});

test('notes for a repair, an update and an open launcher', async (t) => {
  const cases = [
    { name: 'repair', over: { installed: '1.0.2', launcherRunning: false },
      official: 'Эта версия уже установлена: проверю файлы и починю, если что-то сломано.' },
    { name: 'update', over: { installed: '1.0.1' },
      official: 'Уже установлена версия <b>1.0.1</b>: обновлю до 1.0.2 и докачаю только изменившиеся моды.' },
    { name: 'launcher-open', over: { installed: '', launcherRunning: true },
      official: 'Скачается около 412 МБ модов. Займёт 2–5 минут. <b>Minecraft Launcher открыт</b>: в конце попрошу его закрыть.',
      tlauncher: 'Скачается около 412 МБ модов. Займёт 2–5 минут.' },
    { name: 'repair-launcher-open', over: { installed: '1.0.2', launcherRunning: true },
      official: 'Эта версия уже установлена: проверю файлы и починю, если что-то сломано. <b>Minecraft Launcher открыт</b>: в конце попрошу его закрыть.' },
    // Text from the site is shown as text, not markup.
    { name: 'update-markup', over: { installed: '<i>x</i>' },
      official: 'Уже установлена версия <b>&lt;i&gt;x&lt;/i&gt;</b>: обновлю до 1.0.2 и докачаю только изменившиеся моды.' },
  ];
  for (const c of cases) {
    await t.test(c.name, async (t) => {
      const { page } = await open(t, { state: makeState(c.over) });
      await onScreen(page, 's-choose');
      assert.equal(await html(page, 'note'), c.official);
      if (c.name !== 'update-markup') await shot(page, '05-choose-' + c.name);
      if (c.tlauncher) {
        await page.click('#c-tlauncher');
        assert.equal(await html(page, 'note'), c.tlauncher);
      }
    });
  }
});

test('a whole run: steps, full and sliding bars, the wait box, the done screen', async (t) => {
  const { stub, page } = await open(t);
  await onScreen(page, 's-choose');
  await page.click('#c-tlauncher');
  await page.keyboard.press('Enter');
  await onScreen(page, 's-run');
  await seen(stub, (c) => c.path === '/api/install', 'install');
  const install = stub.callsTo('/api/install');
  assert.equal(install.length, 1);
  assert.equal(install[0].method, 'POST');
  assert.equal(install[0].contentType, 'application/json');
  assert.deepEqual(install[0].body, { mode: 'tlauncher' });

  stub.progress = makeSnapshot({ mode: 'tlauncher', step: 2, percent: 100.04, detail: 'Моды: 59 из 59 · 412 из 412 МБ' });
  await page.waitForFunction(() => document.getElementById('stepname').textContent === 'Моды');
  await page.waitForFunction(() => document.getElementById('fill').style.width === '100%');
  assert.equal(await classes(page, 'bar'), '');
  assert.deepEqual(await page.$$eval('#steps .st', (s) => s.map((e) => e.className)),
    ['st done', 'st done', 'st now', 'st', 'st']);
  assert.equal(await text(page, 'detail'), 'Моды: 59 из 59 · 412 из 412 МБ');
  await shot(page, '06-run-full');

  stub.progress = makeSnapshot({ mode: 'tlauncher', step: 2, percent: 37.55, detail: 'Моды: 21 из 59 · 154 из 412 МБ' });
  await page.waitForFunction(() => document.getElementById('fill').style.width === '37.5%' ||
    document.getElementById('fill').style.width === '37.6%');
  await shot(page, '07-run-partial');

  stub.progress = makeSnapshot({ mode: 'tlauncher', step: 0, percent: -1, detail: 'Распаковываю Java' });
  await page.waitForFunction(() => document.getElementById('bar').classList.contains('indet'));
  const w = await page.$eval('#fill', (e) => e.getBoundingClientRect().width / e.parentElement.clientWidth);
  assert.ok(Math.abs(w - 0.35) < 0.01, `indeterminate fill is ${w}`);
  assert.equal(await page.$eval('#fill', (e) => getComputedStyle(e).animationName), 'slide');
  await shot(page, '08-run-indeterminate');

  stub.progress = makeSnapshot({ mode: 'tlauncher', step: 4, percent: -1, detail: 'Добавляю профиль в Minecraft Launcher',
    waiting: 'Закрой Minecraft Launcher: пока он открыт, он перезапишет список профилей.' });
  await page.waitForFunction(() => document.getElementById('wait').classList.contains('on'));
  assert.equal(await text(page, 'waittext'), 'Закрой Minecraft Launcher: пока он открыт, он перезапишет список профилей.');
  await shot(page, '09-run-wait');
  await page.click('#closel');
  await seen(stub, (c) => c.path === '/api/close-launcher', 'close-launcher');
  assert.deepEqual(stub.callsTo('/api/close-launcher')[0].body, {});

  stub.progress = makeSnapshot({ mode: 'tlauncher', step: 4, percent: -1, detail: 'Готово' });
  await page.waitForFunction(() => !document.getElementById('wait').classList.contains('on'));

  const message = 'В TLauncher выбери версию «Brisvaldine» (в списке версий, внизу) и нажми «Войти в игру». ' +
    'В настройках TLauncher дай игре 6 ГБ памяти. Твои другие версии и моды не тронуты.';
  stub.progress = makeSnapshot({ running: false, done: true, mode: 'tlauncher', step: 4, percent: 100, detail: 'Готово', message });
  await onScreen(page, 's-done');
  assert.equal(await text(page, 'donemsg'), message);
  assert.deepEqual(await page.$$eval('#steps .st', (s) => s.map((e) => e.className)),
    ['st done', 'st done', 'st done', 'st done', 'st done']);
  await shot(page, '10-done');

  // Polling has stopped.
  const polls = stub.callsTo('/api/progress').length;
  await page.waitForTimeout(700);
  assert.equal(stub.callsTo('/api/progress').length, polls);

  await page.click('#openl');
  await seen(stub, (c) => c.path === '/api/quit', 'quit after open-launcher');
  assert.deepEqual(stub.callsTo('/api/open-launcher')[0].body, { mode: 'tlauncher' });
  assert.deepEqual(stub.callsTo('/api/quit')[0].body, {});
  // Every call of the run: the token in its header, its address the bare path.
  assert.deepEqual(stub.calls.filter((c) => c.url !== c.path || c.token !== TOKEN), []);
});

test('"Открыть лаунчер" answered false asks the player to open it', async (t) => {
  const { stub, page } = await open(t, {
    state: makeState({ running: true }),
    progress: makeSnapshot({ running: false, done: true, step: 4, percent: 100, detail: 'Готово',
      message: 'Открой Minecraft Launcher, выбери внизу «Брисвальдина 1.0.2» и нажми «Играть». Сервер уже в списке «Сетевая игра».' }),
    openLauncherOk: false,
  });
  await onScreen(page, 's-done');
  await page.click('#openl');
  await page.waitForFunction(() => document.getElementById('openl').textContent === 'Открой лаунчер сам');
  await onScreen(page, 's-done');
  assert.equal(stub.callsTo('/api/quit').length, 0);
  await shot(page, '11-done-open-failed');

  await page.click('#close1');
  await seen(stub, (c) => c.path === '/api/quit', 'quit');
  assert.equal(stub.callsTo('/api/quit')[0].method, 'POST');
});

test('an error keeps its line breaks; a long one scrolls in its box; retry starts over', async (t) => {
  const error = 'Не скачались моды: sodium-neoforge-0.6.5.jar: HTTP 404\nПроверь интернет и попробуй ещё раз.';
  const { stub, page } = await open(t, {
    state: makeState({ running: true }),
    progress: makeSnapshot({ running: false, step: 2, percent: 12, detail: 'Моды: 3 из 59', error }),
  });
  await onScreen(page, 's-err');
  assert.equal(await page.$eval('#errtext', (e) => e.innerText), error);
  assert.equal(await page.$eval('#errtext', (e) => getComputedStyle(e).userSelect), 'text');
  await shot(page, '12-error');

  await page.click('#log');
  await seen(stub, (c) => c.path === '/api/open-log', 'open-log');
  assert.deepEqual(stub.callsTo('/api/open-log')[0].body, {});

  stub.state = makeState({ running: false, installed: '1.0.1' });
  await page.click('#retry');
  await onScreen(page, 's-choose');
  await page.waitForFunction(() => document.getElementById('note').textContent.startsWith('Уже установлена'));
  assert.equal(stub.callsTo('/api/state').length, 2);

  await page.click('#go');
  await onScreen(page, 's-run');
  await seen(stub, (c) => c.path === '/api/install', 'install');
  stub.progress = makeSnapshot({ running: false, step: 2, percent: 12, error: 'Первая строка\n' + 'строка\n'.repeat(30) + 'последняя' });
  await onScreen(page, 's-err');
  const box = await page.$eval('#errtext', (e) => ({ sh: e.scrollHeight, ch: e.clientHeight, oy: getComputedStyle(e).overflowY }));
  assert.ok(box.ch <= 150 && box.sh > box.ch && box.oy === 'auto', JSON.stringify(box));
  await shot(page, '13-error-long');
});

test('a reload during a run comes back to the run; mode is the card picked at start', async (t) => {
  const { stub, page } = await open(t, {
    state: makeState({ running: true }),
    progress: makeSnapshot({ mode: 'tlauncher', step: 1, percent: 64.25, detail: 'Скачиваю установщик NeoForge · 3 из 5 МБ' }),
  });
  await onScreen(page, 's-run');
  await page.waitForFunction(() => document.getElementById('stepname').textContent === 'NeoForge');
  assert.equal(await page.$eval('#fill', (e) => e.style.width), '64.3%');
  await page.reload();
  await onScreen(page, 's-run');
  await page.waitForFunction(() => document.getElementById('stepname').textContent === 'NeoForge');
  assert.equal(stub.callsTo('/api/install').length, 0);
  await shot(page, '14-run-after-reload');

  stub.progress = makeSnapshot({ running: false, done: true, mode: 'tlauncher', step: 4, percent: 100, message: 'Готово.' });
  await onScreen(page, 's-done');
  await page.click('#openl');
  await seen(stub, (c) => c.path === '/api/open-launcher', 'open-launcher');
  assert.deepEqual(stub.callsTo('/api/open-launcher')[0].body, { mode: 'official' });
});

// State that can't be read leaves the header and the footer, nothing else,
// and nothing can be installed.
for (const c of [
  { name: 'a failing "/api/state"', opts: { stateFails: true }, screen: '15-state-failed' },
  { name: 'a wrong token', opts: {}, address: (url) => url.replace(TOKEN, 'f'.repeat(32)) },
]) {
  test(`${c.name} leaves only the header and the footer`, async (t) => {
    const stub = await startStub(c.opts);
    const page = await context.newPage();
    t.after(async () => { await page.close(); await stub.close(); });
    await page.goto(c.address ? c.address(stub.url) : stub.url);
    await seen(stub, (call) => call.path === '/api/state', 'state');
    await page.waitForTimeout(300);
    assert.deepEqual(await visibleScreens(page), []);
    assert.equal(await page.title(), 'Установка');
    assert.equal(await text(page, 'name'), 'Брисвальдина');
    await page.keyboard.press('Enter');
    assert.equal(stub.callsTo('/api/install').length, 0);
    if (c.screen) await shot(page, c.screen);
  });
}

test('failed progress calls are retried until the run is seen', async (t) => {
  const { stub, page } = await open(t, {
    state: makeState({ running: true }),
    progress: makeSnapshot({ step: 3, percent: 50, detail: 'Конфиги, скины, список серверов' }),
    progressFails: 3,
  });
  await onScreen(page, 's-run');
  await page.waitForFunction(() => document.getElementById('stepname').textContent === 'Настройки');
  assert.ok(stub.callsTo('/api/progress').length >= 4);
  assert.equal(await text(page, 'detail'), 'Конфиги, скины, список серверов');
});

test('a failed "/api/install" leaves the first step row and does not poll', async (t) => {
  const { stub, page } = await open(t, { installFails: true });
  await onScreen(page, 's-choose');
  await page.click('#go');
  await onScreen(page, 's-run');
  await seen(stub, (c) => c.path === '/api/install', 'install');
  await page.waitForTimeout(700);
  assert.equal(stub.callsTo('/api/progress').length, 0);
  assert.deepEqual(await page.$$eval('#steps .st', (s) => s.map((e) => e.className)),
    ['st now', 'st', 'st', 'st', 'st']);
  assert.equal(await text(page, 'stepname'), 'Подготовка');
});
