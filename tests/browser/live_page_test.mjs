// The emulator's live page in Debian's Chromium, driven headless: the page loads; a subtitle of
// the French recording appears on its screen within a second of the emulator logging the row
// change, and the page shows what the emulator's own snapshot shows; its status button brings
// the daemon's report; its remote control opens a plug-in's dialog through the plug-in menu and
// changes a value, as the host's dump shows. Screenshots of the page are left in OUT.
//
//   node live_page_test.mjs BIN DATA PLUGIN DESCRIPTOR OUT
//     BIN         the build's programs (quilp_emu, quilp_text)
//     DATA        the folder of the recordings
//     PLUGIN      the settings plug-in to install and drive, with its DESCRIPTOR for the menu
//     OUT         where the screenshots go
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const [bin, data, plugin, descriptor, out] = process.argv.slice(2);
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'quilp-live-'));
const screenWidth = 720;
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// The settings plug-in's dialog: another first language from its list, and the start at boot
// turned over, by clicks on the page's buttons and by the keyboard's shortcuts.
const settingsKeys = [['click', 'ok'], ['keyboard', 'ArrowDown'], ['keyboard', 'Enter'],
  ['keyboard', 'ArrowRight'], ['click', 'ok']];
const bootStart = (dump) => /checkbox "Start at boot" at \S+ \S+ (checked|unchecked)/.exec(dump)?.[1];

// --- The emulator, with the daemon and the plug-in installed ----------------------------------

fs.mkdirSync(path.join(root, 'var/etc'), { recursive: true });
fs.writeFileSync(path.join(root, 'var/etc/quilp_text.cfg'), 'language: fra\n');
fs.mkdirSync(path.join(root, 'var/tuxbox/plugins'), { recursive: true });
fs.copyFileSync(descriptor, path.join(root, 'var/tuxbox/plugins', path.basename(descriptor)));
fs.mkdirSync(out, { recursive: true });
const emulator = spawn(path.join(bin, 'quilp_emu'), [
  '--root', root, '--channel', path.join(data, 'fr-teletext-889.ts'), '--live-port', '0',
  '--install-daemon', '--install-plugin', plugin, '--', 'quilp_text', '-v', '-d', '3',
], { stdio: ['ignore', 'pipe', 'pipe'] });
const log = [];
let pending = '';
emulator.stdout.on('data', (chunk) => {
  const lines = (pending + chunk).split('\n');
  pending = lines.pop();
  log.push(...lines);
});
let errors = '';
emulator.stderr.on('data', (chunk) => (errors += chunk));

async function waitFor(what, condition, timeoutMs) {
  for (const limit = Date.now() + timeoutMs; Date.now() < limit; await sleep(20)) {
    const result = await condition();
    if (result) return result;
  }
  throw new Error(`gave up waiting for ${what}`);
}

// The first log line from index on that matches, with its groups.
const logMatch = (pattern, from = 0) => {
  for (let i = from; i < log.length; i += 1) {
    const match = pattern.exec(log[i]);
    if (match) return { index: i, match };
  }
  return null;
};

// A script command on the control socket; its answer line.
function command(line) {
  return new Promise((resolve, reject) => {
    const socket = net.createConnection(path.join(root, '.emu/control'));
    let answer = '';
    socket.on('connect', () => socket.write(`${line}\n`));
    socket.on('data', (chunk) => {
      answer += chunk;
      if (answer.includes('\n')) {
        socket.end();
        resolve(answer.trim());
      }
    });
    socket.on('error', reject);
  });
}

async function hostDump() {
  assert.equal(await command('dump page-test'), 'ok');
  return fs.readFileSync(path.join(root, '.emu/snapshots/page-test.txt'), 'utf8');
}

// Whether the emulated screen has ink anywhere on lines first..last.
function inkOnLines(first, last) {
  const screen = fs.readFileSync(path.join(root, '.emu/framebuffer'));
  return screen.subarray(first * screenWidth, (last + 1) * screenWidth).some((index) => index !== 0);
}

let browser;
try {
  const ready = await waitFor('the live page\'s address', () => logMatch(/ live page (http:\S+)/), 10000);
  const url = ready.match[1];

  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const page = await browser.newPage({ viewport: { width: 1400, height: 1000 } });
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(error.message));
  await page.goto(url);
  await page.waitForSelector('#connection.connected', { timeout: 10000 });
  await page.waitForFunction(() => window.quilpLive.frames.length > 0, null, { timeout: 10000 });
  const connectedAt = log.length;

  // --- A subtitle on the live screen ----------------------------------------------------------
  const rowChange = /^\s*(\d+\.\d+) stc=\d+ screen lines (\d+)-(\d+) rows \d+-\d+ changed/;
  let from = connectedAt;
  const appeared = await waitFor('a subtitle on the emulated screen', () => {
    const found = logMatch(rowChange, from);
    if (!found) return null;
    from = found.index + 1;
    const [, seconds, first, last] = found.match;
    return inkOnLines(Number(first), Number(last))
      ? { seconds: Number(seconds), first: Number(first), last: Number(last) } : null;
  }, 60000);
  const shown = await page.waitForFunction(({ seconds, first, last }) =>
    window.quilpLive.frames.find((frame) => frame.latest >= seconds - 0.001 &&
      frame.y <= last && frame.y + frame.h > first), appeared, { timeout: 5000 })
    .then((handle) => handle.jsonValue());
  const delayMs = Math.round((shown.shown - appeared.seconds) * 1000);
  console.log(`subtitle on lines ${appeared.first}-${appeared.last} logged at ${appeared.seconds} s, ` +
    `on the page ${delayMs} ms later`);
  assert.ok(delayMs < 1000, `the subtitle reached the page after ${delayMs} ms`);

  // The page shows what the emulator's snapshot shows, pixel for pixel (a change between the
  // two pictures is waited out).
  let differing;
  for (let attempt = 0; attempt < 3 && differing !== 0; attempt += 1) {
    assert.equal(await command('snapshot page-check'), 'ok');
    const snapshot = fs.readFileSync(path.join(root, '.emu/snapshots/page-check.png')).toString('base64');
    await sleep(300);
    differing = await page.evaluate(async (png) => {
      const picture = await createImageBitmap(await (await fetch(`data:image/png;base64,${png}`)).blob());
      const scratch = new OffscreenCanvas(picture.width, picture.height).getContext('2d');
      scratch.drawImage(picture, 0, 0);
      const expected = scratch.getImageData(0, 0, picture.width, picture.height).data;
      const seen = document.getElementById('screen').getContext('2d')
        .getImageData(0, 0, picture.width, picture.height).data;
      let count = 0;
      for (let i = 0; i < seen.length; i += 4)
        if (seen[i] !== expected[i] || seen[i + 1] !== expected[i + 1] || seen[i + 2] !== expected[i + 2]) count += 1;
      return count;
    }, snapshot);
  }
  assert.equal(differing, 0, 'pixels of the page differ from the snapshot');
  assert.ok(inkOnLines(appeared.first, appeared.last), 'the subtitle went before it was compared');
  await page.screenshot({ path: path.join(out, 'live-page-subtitle.png') });

  // --- The daemon's status report -------------------------------------------------------------
  await page.keyboard.press('s');
  await page.waitForFunction(() => document.getElementById('report').textContent.includes('channel up'),
    null, { timeout: 15000 });

  // --- A plug-in's dialog through the plug-in menu, driven by the remote control ---------------
  const idle = () => page.waitForFunction(() => window.quilpLive.idle(), null, { timeout: 30000 });
  const pressed = { click: (key) => page.click(`.remote button[data-key="${key}"]`),
    keyboard: (name) => page.keyboard.press(name) };
  await pressed.click('menu');
  await idle();
  assert.match(await hostDump(), /window "Plug-ins"[^]* button "[^"]+" at 10,10 380x30 focus\n/);
  await pressed.keyboard('Enter');
  await idle();
  const opened = await hostDump();
  assert.match(opened, /window " quilp_text configuration [\d.]+"[^\n]* modal\n/);
  assert.match(opened, /combobox "French" at 190,10 130x30 focus\n/);
  for (const [how, key] of settingsKeys) {
    await pressed[how](key);
    await idle();
  }
  const dump = await hostDump();
  assert.match(dump, /combobox "(?!French")[^"]+" at 190,10 130x30\n/, dump);
  assert.match(dump, /checkbox "Start at boot" at [^\n]* focus\n/, dump);
  assert.notEqual(bootStart(dump), bootStart(opened), dump);
  await sleep(300); // the last frame
  await page.screenshot({ path: path.join(out, 'live-page-settings.png') });
  await pressed.click('exit');
  await idle();

  assert.deepEqual(pageErrors, []);
  const delays = (await page.evaluate(() => window.quilpLive.frames))
    .filter((frame) => frame.changed !== undefined)
    .map((frame) => (frame.shown - frame.changed) * 1000).sort((a, b) => a - b);
  console.log(`${delays.length} frames: screen delay median ${delays[delays.length >> 1].toFixed(0)} ms, ` +
    `largest ${delays[delays.length - 1].toFixed(0)} ms`);
  console.log(`screenshots in ${out}`);
} catch (error) {
  console.error(error);
  console.error(`--- the emulator's log:\n${log.slice(-80).join('\n')}\n--- its standard error:\n${errors}`);
  process.exitCode = 1;
} finally {
  if (browser) await browser.close();
  emulator.kill('SIGTERM');
  await new Promise((done) => (emulator.exitCode !== null ? done() : emulator.on('exit', done)));
  fs.rmSync(root, { recursive: true, force: true });
}
