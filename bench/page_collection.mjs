#!/usr/bin/env node
// node --import web/test/packages.mjs bench/page_collection.mjs
//
// The page over a collection of 300 standard images (make_sample's, under
// 300 names) chosen at once through input#image, in Debian's Chromium: the
// time from the choice to the table complete, every row with its
// verdicts; the median of 3 runs, each in a fresh tab. Prints it and the
// page's size, and exits 1 when the median is over 30 s or the page over
// 500 KB. The environment names what it needs (make bench-web sets it):
// D88_PAGE, D88_CHROMIUM, D88_MAKE_SAMPLE and D88_NPM_DIR.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import process from 'node:process';
import { pathToFileURL } from 'node:url';

import { launchChromium, PAGE_LIMIT } from '../web/test/browser.mjs';

const IMAGES = 300;
const RUNS = 3;
const TARGET_MS = 30_000;

function required(name) {
  const value = process.env[name];
  if (!value) {
    process.stderr.write(`page_collection.mjs: ${name} is not set: run make bench-web\n`);
    process.exit(2);
  }
  return value;
}

const page = required('D88_PAGE');
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'd88bench-'));
let browser;
try {
  const sample = path.join(dir, 'sample.d88');
  const made = spawnSync(required('D88_MAKE_SAMPLE'), [sample], { encoding: 'utf8' });
  if (made.status !== 0) throw new Error(`make_sample: ${made.stderr || made.error}`);
  const images = [];
  for (let i = 0; i < IMAGES; ++i) {
    const image = path.join(dir, `image ${String(i).padStart(3, '0')}.d88`);
    fs.copyFileSync(sample, image);
    images.push(image);
  }
  browser = await launchChromium(required('D88_CHROMIUM'));
  const times = [];
  for (let run = 0; run < RUNS; ++run) {
    const context = await browser.newContext();
    await context.setOffline(true);
    const tab = await context.newPage();
    await tab.goto(pathToFileURL(page).href);
    const started = performance.now();
    await tab.setInputFiles('input#image', images);
    await tab.waitForSelector('#collection[data-state="done"]', { timeout: 10 * TARGET_MS });
    const elapsed = performance.now() - started;
    const rows = await tab.$$eval('#collection-table tbody tr', (all) => all.map((row) => [
      row.dataset.state, ...[...row.querySelectorAll('td.region-verdict')].map((cell) => cell.textContent)]));
    await context.close();
    const whole = rows.filter(([state, ...words]) => state === 'read' && words.length === 2
      && words.every((word) => word === 'complete'));
    if (rows.length !== IMAGES || whole.length !== IMAGES) {
      throw new Error(`run ${run + 1}: ${whole.length} of ${rows.length} rows complete, not ${IMAGES}`);
    }
    times.push(elapsed);
    process.stdout.write(`run ${run + 1}: ${IMAGES} images in ${Math.round(elapsed)} ms\n`);
  }
  const median = times.sort((a, b) => a - b)[Math.floor(RUNS / 2)];
  const size = fs.statSync(page).size;
  const timeMet = median <= TARGET_MS;
  const sizeMet = size <= PAGE_LIMIT;
  process.stdout.write(`page, ${IMAGES} standard images: median ${Math.round(median)} ms of ${RUNS} runs `
    + `(target <= ${TARGET_MS} ms): ${timeMet ? 'met' : 'MISSED'}\n`);
  process.stdout.write(`page size: ${size} bytes (target <= ${PAGE_LIMIT}): ${sizeMet ? 'met' : 'MISSED'}\n`);
  process.exitCode = timeMet && sizeMet ? 0 : 1;
} catch (error) {
  process.stderr.write(`page_collection.mjs: ${error.message}\n`);
  process.exitCode = 2;
} finally {
  await browser?.close();
  fs.rmSync(dir, { recursive: true, force: true });
}
