// The live page: the screen and the event log arrive as server-sent events from /events; the
// remote control sends POST requests one after the other, so that keys arrive in the order
// they were pressed.
'use strict';

const $ = (id) => document.getElementById(id);
const context = $('screen').getContext('2d');

// What a test (or a curious person in the console) can read: the frames drawn, each with the
// times the emulator noticed the first and the last change it shows and the time it was drawn,
// on the emulator's log clock.
const live = (window.quilpLive = { frames: [], pending: 0, clock: null });
live.idle = () => live.pending === 0;

// The log's clock (seconds since the emulator started) against this machine's wall clock.
const logSecondsNow = () => live.clock.seconds + (Date.now() - live.clock.epochMs) / 1000;

// --- The screen -----------------------------------------------------------------------------

let drawing = Promise.resolve();

function drawFrame(frame) {
  drawing = drawing
    .then(async () => {
      const bytes = Uint8Array.from(atob(frame.png), (c) => c.charCodeAt(0));
      const picture = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
      context.drawImage(picture, frame.x, frame.y);
      picture.close();
      const shown = logSecondsNow();
      const { changed, latest, x, y, w, h } = frame;
      live.frames.push({ changed, latest, shown, x, y, w, h });
      if (live.frames.length > 500) live.frames.shift();
      // A whole screen for a page that has just come has no change to time.
      if (frame.changed !== undefined)
        $('delay').textContent = `${Math.max(0, Math.round((shown - frame.changed) * 1000))} ms`;
    })
    .catch((error) => showAnswer(`A frame could not be drawn: ${error}`, true));
}

// --- The event log --------------------------------------------------------------------------

const logLines = $('log');
const lineKinds = [
  [/ rows \d+-\d+ changed| menu o(n|ff)/, 'row'],
  [/ console: /, 'trace'],
  [/ web |setAudio/, 'web'],
  [/failed|refused|-> [45]\d\d|error/, 'failed'],
  [/ live: /, 'live'],
];
const keptLines = 3000;

function matchesFilter(text) {
  const filter = $('log-filter').value.trim().toLowerCase();
  return !filter || text.toLowerCase().includes(filter);
}

function addLogLine(text) {
  const line = document.createElement('div');
  line.textContent = text;
  const kind = lineKinds.find(([pattern]) => pattern.test(text));
  if (kind) line.className = kind[1];
  line.hidden = !matchesFilter(text);
  logLines.append(line);
  if (logLines.childElementCount > keptLines) logLines.firstElementChild.remove();
  if ($('log-follow').checked) logLines.scrollTop = logLines.scrollHeight;
}

$('log-filter').addEventListener('input', () => {
  for (const line of logLines.children) line.hidden = !matchesFilter(line.textContent);
});

// --- Channel and clock ----------------------------------------------------------------------

function clockText(stc) {
  const hundredths = Math.floor(stc / 900);
  const pad = (n, width = 2) => String(n).padStart(width, '0');
  const seconds = Math.floor(hundredths / 100);
  return `${pad(Math.floor(seconds / 3600))}:${pad(Math.floor(seconds / 60) % 60)}:` +
    `${pad(seconds % 60)}.${pad(hundredths % 100)}`;
}

function showState(state) {
  const pmt = state.pmt >= 0 ? `, PMT 0x${state.pmt.toString(16)}` : '';
  $('channel').textContent = `${state.channel} of ${state.channels}${pmt}`;
  $('clock').textContent = `${clockText(state.stc)} (stc ${state.stc})`;
  $('uptime').textContent = `${state.seconds.toFixed(1)} s`;
}

// --- The remote control ---------------------------------------------------------------------

let sending = Promise.resolve();

function showAnswer(text, failed) {
  $('answer').textContent = text;
  $('answer').classList.toggle('failed', failed);
}

// Sends one control request after the ones before it have been answered.
function control(path, label) {
  live.pending += 1;
  sending = sending.then(async () => {
    showAnswer(`${label}…`, false); // a command may wait for the ones before it
    try {
      const response = await fetch(path, { method: 'POST' });
      const text = (await response.text()).trim();
      if (path === '/status' && response.ok) $('report').textContent = text;
      showAnswer(response.ok ? `${label}: done` : `${label}: ${text}`, !response.ok);
    } catch (error) {
      showAnswer(`${label}: no answer from the emulator (${error.message})`, true);
    } finally {
      live.pending -= 1;
    }
  });
}

function press(button) {
  const { key, zap, menu, plugin } = button.dataset;
  if (key) control(`/key?name=${key}`, `Key ${key}`);
  else if (zap) control(`/zap?channel=${zap}`, `Channel ${zap}`);
  else if (menu) control(`/menu?state=${menu}`, `Main menu ${menu}`);
  else if (plugin) control(`/plugin?name=${encodeURIComponent(plugin)}`, `Plug-in ${plugin}`);
  else if (button.id === 'ask-status') control('/status', 'Status report');
}

// A click leaves the focus where it was, so that Enter goes on meaning OK; a button reached with
// the Tab key is pressed with Enter as usual.
document.addEventListener('mousedown', (event) => {
  if (event.target.closest('.remote button, .report button')) event.preventDefault();
});

document.addEventListener('click', (event) => {
  const button = event.target.closest('button');
  if (button) press(button);
});

// A key of the keyboard stands for a button of the page.
const shortcuts = {
  ArrowUp: '[data-key="up"]', ArrowDown: '[data-key="down"]',
  ArrowLeft: '[data-key="left"]', ArrowRight: '[data-key="right"]',
  Enter: '[data-key="ok"]', Escape: '[data-key="exit"]', Backspace: '[data-key="exit"]',
  m: '[data-key="menu"]', r: '[data-key="red"]', g: '[data-key="green"]',
  y: '[data-key="yellow"]', b: '[data-key="blue"]',
  PageUp: '[data-zap="up"]', '+': '[data-zap="up"]', PageDown: '[data-zap="down"]', '-': '[data-zap="down"]',
  o: '[data-menu="on"]', f: '[data-menu="off"]', s: '#ask-status',
};
for (let digit = 0; digit <= 9; digit += 1) shortcuts[digit] = `[data-key="${digit}"]`;

document.addEventListener('keydown', (event) => {
  if (event.ctrlKey || event.altKey || event.metaKey || event.target.closest('input, textarea')) return;
  // Enter and space on a focused button press that button, as usual.
  if ((event.key === 'Enter' || event.key === ' ') && event.target.closest('button')) return;
  const selector = shortcuts[event.key.length === 1 ? event.key.toLowerCase() : event.key];
  const button = selector && document.querySelector(selector);
  if (!button) return;
  event.preventDefault();
  button.classList.add('pressed');
  setTimeout(() => button.classList.remove('pressed'), 150);
  press(button);
});

function showPlugins(plugins) {
  const list = $('plugins');
  list.replaceChildren();
  for (const plugin of plugins) {
    const button = document.createElement('button');
    button.type = 'button';
    button.dataset.plugin = plugin.name;
    button.textContent = plugin.title;
    button.title = plugin.description ? `Run it: ${plugin.description}` : 'Run it';
    list.append(button);
  }
  if (!plugins.length) list.innerHTML = '<p>None installed</p>';
}

// --- The stream -----------------------------------------------------------------------------

function setConnection(text, kind) {
  $('connection').textContent = text;
  $('connection').className = kind;
}

const events = new EventSource('/events');
events.addEventListener('hello', (event) => {
  const hello = JSON.parse(event.data);
  live.clock = { seconds: hello.seconds, epochMs: hello.epochMs };
  logLines.replaceChildren(); // the recent lines come again
  showPlugins(hello.plugins);
  setConnection('Connected', 'connected');
});
events.addEventListener('log', (event) => addLogLine(event.data));
events.addEventListener('frame', (event) => drawFrame(JSON.parse(event.data)));
events.addEventListener('state', (event) => showState(JSON.parse(event.data)));
events.addEventListener('error', () => setConnection('Not connected: the emulator has stopped? Trying again…', 'lost'));
