// quilp_ttx's WebVTT, read by an independent WebVTT parser in its strict mode: the French
// recording's subtitles as cues without a parse error, with the times and text of its SRT.
//
//   node webvtt_output_test.mjs BIN DATA
//     BIN         the build's programs (quilp_ttx)
//     DATA        the folder of the recordings
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import webvtt from 'webvtt-parser';

const { WebVTTParser } = webvtt;
const [bin, data] = process.argv.slice(2);
const tool = path.join(bin, 'quilp_ttx');
const recording = path.join(data, 'fr-teletext-889.ts');
const run = (format) => execFileSync(tool, ['--format', format, recording], { encoding: 'utf8' });

const seconds = (time) => {
  const [h, m, s] = time.replace(',', '.').split(':').map(Number);
  return h * 3600 + m * 60 + s;
};
const srtCues = run('srt').trim().split(/\n\n+/).map((entry) => {
  const [, times, ...text] = entry.split('\n');
  const [start, end] = times.split(' --> ');
  return { start: seconds(start), end: seconds(end), text: text.join('\n') };
});

const parsed = new WebVTTParser().parse(run('vtt'), 'metadata');
assert.deepEqual(parsed.errors, [], 'the parser finds no error');
assert.ok(srtCues.length > 0);
assert.deepEqual(
  parsed.cues.map((cue) => ({ start: cue.startTime, end: cue.endTime, text: cue.text })),
  srtCues);
console.log(`${parsed.cues.length} cues read back`);
