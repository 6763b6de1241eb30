// The page in a real browser, as a person uses it: opened from disk with the
// network off, an image chosen, the answers read, the files saved with the
// keyboard. Everything it shows is held to what the native tools print for
// the same file, and nothing may leave the page.
//
// The environment names what it needs (CTest sets it: ctest -L web):
// D88_PAGE, the built page; D88_CHROMIUM, the browser; D88CUT, D88INFO and
// D88_MAKE_SAMPLE, native programs; D88_SCREENSHOTS, the directory where
// the page is pictured; D88_NPM_DIR, where the build installed the page's
// packages (see packages.mjs); D88_UNZIP and D88_BSDTAR (see unzip.mjs).

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import zlib from 'node:zlib';

import { launchChromium, PAGE_LIMIT } from './browser.mjs';
import { unzipped } from './unzip.mjs';

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run this through ctest`);
  return value;
}

const page = required('D88_PAGE');
const pageUrl = pathToFileURL(page).href;

// Runs a native program; its status and both streams, as bytes.
function run(program, args, cwd) {
  const result = spawnSync(program, args, { cwd, maxBuffer: 1 << 28 });
  if (result.error) throw new Error(`${program}: ${result.error.message}`);
  return { status: result.status, out: result.stdout, err: result.stderr };
}

// What the command line makes of the image `name` in `dir`, each program
// run as the page runs it, in a directory that holds only the image: the
// listing, the JSON document, and d88cut's status, messages and the files
// it wrote (a name absent when it wrote none).
function cli(dir, name) {
  const alone = fs.mkdtempSync(path.join(dir, 'cli-'));
  fs.copyFileSync(path.join(dir, name), path.join(alone, name));
  const listing = run(required('D88INFO'), [name], alone);
  const json = run(required('D88INFO'), ['--json', name], alone);
  assert.equal(listing.status, 0, `d88info ${name}: ${listing.err}`);
  assert.equal(json.status, 0, `d88info --json ${name}: ${json.err}`);
  const document = JSON.parse(json.out.toString('utf8'));
  const cut = run(required('D88CUT'), [name], alone);
  const files = {};
  for (const { name: file } of document.regions) {
    const where = path.join(alone, file);
    if (file !== name && fs.existsSync(where)) {
      files[file] = fs.readFileSync(where);
    }
  }
  // As the page words how d88cut ended.
  const ended = cut.status === 0 ? ''
    : `(d88cut ended with exit status ${cut.status})\n`;
  return {
    listing: listing.out.toString('utf8'),
    document,
    files,
    messages: Buffer.concat([cut.out, cut.err]).toString('utf8') + ended,
    cutSaid: cut.err.toString('utf8'),
  };
}

// A file that is unlike a D88 image though d88cut cuts PROG of it: one
// track, track 10, of 16 records of C 5, H 0, N 1 whose data is 257 bytes,
// longer than N 1 says, so that no record is well-formed.
function unlikeImage() {
  const records = [];
  for (let r = 1; r <= 16; ++r) {
    const record = Buffer.alloc(16 + 257, r);
    record.set([5, 0, r, 1], 0);
    record.writeUInt16LE(16, 4);
    record.fill(0, 6, 14);
    record.writeUInt16LE(257, 14);
    records.push(record);
  }
  const header = Buffer.alloc(688);
  const track = Buffer.concat(records);
  header.writeUInt32LE(header.length + track.length, 0x1c);
  header.writeUInt32LE(header.length, 0x20 + 4 * 10);
  return Buffer.concat([header, track]);
}

// two.d88 with a track table entry of each kind d88info tells apart: on
// disk 0, track 60's negative and track 61's past the disk's size; disk 1
// made as large as a size can say, so that track 100's entry is within it
// but past byte 2147483647 of the file, and track 101's within the file's
// reach but past its end.
function tableImage(two) {
  const image = Buffer.from(two);
  const second = image.readUInt32LE(0x1c);
  const entry = (disk, track, value) => image.writeUInt32LE(value >>> 0, disk + 0x20 + 4 * track);
  entry(0, 60, 0x80000000);
  entry(0, 61, second + 1);
  image.writeUInt32LE(0x7fffffff, second + 0x1c);
  entry(second, 100, 0x7ffffff0);
  entry(second, 101, 0x01000000);
  return image;
}

let browser;
let dir;
const images = {};

before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'd88web-'));
  const makeSample = required('D88_MAKE_SAMPLE');
  for (const [name, args] of [
    ['sample.d88', []],
    ['damaged.d88', ['--damaged']],
    ['flagged.d88', ['--flagged']],
    ['two.d88', ['--second-disk']],
  ]) {
    const made = run(makeSample, [...args, name], dir);
    assert.equal(made.status, 0, `make_sample ${name}: ${made.err}`);
  }
  fs.writeFileSync(path.join(dir, 'notes.txt'), 'Not a disk image.\n');
  fs.writeFileSync(path.join(dir, 'unlike.d88'), unlikeImage());
  fs.writeFileSync(path.join(dir, 'table.d88'), tableImage(fs.readFileSync(path.join(dir, 'two.d88'))));
  // Cut short inside track 6: the tracks after it are listed, each
  // ended by the end of the file before its first record.
  fs.copyFileSync(path.join(dir, 'sample.d88'), path.join(dir, 'short.d88'));
  fs.truncateSync(path.join(dir, 'short.d88'), 30000);
  // A file as large as those the page shows a bar for: the sample, then
  // zeros, where d88info finds a disk of size 0 and stops.
  fs.copyFileSync(path.join(dir, 'sample.d88'), path.join(dir, 'large.d88'));
  fs.truncateSync(path.join(dir, 'large.d88'), 9 << 20);
  // Names as people give them. The shim once sized the arguments in UTF-16
  // units: the first of these trapped, the second reached the programs
  // mangled. An image named PROG is one that d88cut must not write over.
  for (const [name, from] of [
    ['ゲームディスク.d88', 'sample.d88'],
    ['ゲームディスク1枚目 [A].d88', 'damaged.d88'],
    ['PROG', 'sample.d88'],
  ]) {
    fs.copyFileSync(path.join(dir, from), path.join(dir, name));
  }
  for (const name of ['sample.d88', 'damaged.d88', 'flagged.d88', 'two.d88',
    'large.d88', 'notes.txt', 'ゲームディスク.d88', 'ゲームディスク1枚目 [A].d88',
    'PROG', 'unlike.d88', 'table.d88', 'short.d88']) {
    images[name] = cli(dir, name);
  }
  assert.equal(images['unlike.d88'].document.looks_like_d88, false);
  assert.deepEqual(Object.keys(images['unlike.d88'].files), ['PROG']);
  assert.deepEqual(['negative', 'past-disk', 'unaddressable', 'end-of-file'].map((state) =>
    images['table.d88'].document.disks.some((disk) => disk.tracks.some((track) =>
      track.state === state || (track.sectors.length === 0 && track.listing_end === state)))),
  [true, true, true, true], 'table.d88 lacks a kind of track');
  assert.deepEqual(Object.keys(images.PROG.files), ['MUSMOD'],
    'd88cut should refuse to write over the image PROG and cut MUSMOD');
  browser = await launchChromium(required('D88_CHROMIUM'));
});

after(async () => {
  await browser?.close();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

// A fresh page with the network off, every request it makes recorded, and
// each text of #status and value of #progress in window.seen.
async function newTab(viewport = { width: 1100, height: 900 }) {
  const context = await browser.newContext({ acceptDownloads: true, viewport });
  await context.setOffline(true);
  await context.addInitScript(() => {
    window.seen = { status: [], progress: [] };
    document.addEventListener('DOMContentLoaded', () => {
      const status = document.querySelector('#status');
      const bar = document.querySelector('#progress');
      new MutationObserver(() => window.seen.status.push(status.textContent))
        .observe(status, { childList: true, characterData: true, subtree: true });
      // The value after each change: the old value of the next, or the
      // attribute as it is now.
      new MutationObserver((changes) => changes.forEach((change, at) => {
        const value = at + 1 < changes.length ? changes[at + 1].oldValue
          : bar.getAttribute('value');
        if (value !== null) window.seen.progress.push({ value: Number(value), shown: !bar.hidden });
      })).observe(bar, { attributeFilter: ['value'], attributeOldValue: true });
    });
  });
  const requests = [];
  context.on('request', (request) => requests.push(request.url()));
  const tab = await context.newPage();
  const errors = [];
  tab.on('pageerror', (error) => errors.push(error.message));
  await tab.goto(pageUrl);
  return { context, tab, requests, errors };
}

const waitForAnswer = (tab) =>
  tab.waitForSelector('#status[data-state="done"]', { timeout: 60000 });

// newTab, an image chosen and its answer awaited; the time that took, in ms.
async function open(name, viewport) {
  const opened = await newTab(viewport);
  const started = Date.now();
  await opened.tab.setInputFiles('input#image', path.join(dir, name));
  await waitForAnswer(opened.tab);
  return { ...opened, elapsed: Date.now() - started };
}

// Only the page's own file, and the worker it makes from its own bytes.
function assertNothingLeft(requests) {
  const away = requests.filter(
    (url) => url !== pageUrl && !url.startsWith('blob:'));
  assert.deepEqual(away, [], 'requests that left the page');
}

// The page writes numbers as the programs do.
const count = (n) => String(n);

// What the page said while it worked: in words, step by step, with one bar
// for the whole job that never goes back and ends full, shown while it
// works on a file of 8 MiB or more and hidden at the end.
async function assertProgressTold(tab, name) {
  const large = fs.statSync(path.join(dir, name)).size >= 8 << 20;
  const { status, progress } = await tab.evaluate(() => window.seen);
  const steps = [];
  for (const text of status.slice(0, -1)) {
    if (text.startsWith(`Reading ${name} (`)) continue;
    const step = text.match(/^Reading (.+): ([a-z0-9 ]+), step (\d) of 3…$/);
    assert.ok(step && step[1] === name, `the page said "${text}"`);
    steps.push(Number(step[3]));
  }
  assert.deepEqual([...new Set(steps)], [1, 2, 3]);
  assert.ok(status.at(-1).startsWith(`Done: ${name} `), status.at(-1));
  const values = progress.map(({ value }) => value);
  assert.ok(values.length > 3, `the bar was set ${values.length} times`);
  values.forEach((value, at) => assert.ok(at === 0 || value >= values[at - 1],
    `the bar went back: ${values.join(', ')}`));
  assert.equal(values.at(-1), 1);
  assert.deepEqual(progress.map(({ shown }) => shown),
    [...values.slice(1).map(() => large), false]);
}

// A comma between digits is a number written in another form than the
// programs': nowhere in the page's text or the map's titles.
async function assertOneNumberForm(tab) {
  const text = await tab.evaluate(() => [document.body.innerText,
    ...[...document.querySelectorAll('#map title')].map((title) => title.textContent)].join('\n'));
  assert.doesNotMatch(text, /\d,\d{3}/);
}

// #hex against the image: as many rows as the record has bytes in the
// file, each its offset within the record, its bytes in hex and as
// characters; and where they are in the file said above it.
async function assertHexShows(tab, name, sector) {
  const start = sector.position + 16;
  const bytes = fs.readFileSync(path.join(dir, name)).subarray(start, start + sector.available);
  const rows = (await tab.textContent('#hex')).split('\n');
  assert.equal(rows.pop(), '');
  assert.equal(rows.length, Math.ceil(bytes.length / 16));
  rows.forEach((row, at) => {
    const want = [...bytes.subarray(at * 16, at * 16 + 16)];
    const parts = row.match(/^([0-9A-F]{4}) {2}(.{49}) (.*)$/);
    assert.ok(parts, `row ${at}: "${row}"`);
    assert.equal(parseInt(parts[1], 16), at * 16, row);
    assert.deepEqual(parts[2].trim().split(/ +/).map((pair) => parseInt(pair, 16)), want, row);
    assert.equal(parts[3], want.map((byte) => (byte >= 0x20 && byte <= 0x7e
      ? String.fromCharCode(byte) : '.')).join(''), row);
  });
  const about = await tab.textContent('#hex-about');
  assert.ok(about.includes(`${sector.available} data bytes from file offset ${start}`), about);
}

// The verdicts in the listing's words: each region's lines as the
// document gives them, the first its verdict and the others its details,
// and each a line of the listing the native d88info printed (its
// indentation aside); but a region d88cut did not write, though the image
// holds its first sector, says what d88cut said of it. Nothing else is
// said there but the listing's first line of a file unlike a D88 image.
async function assertVerdictsAsListing(tab, expected) {
  const { document, listing } = expected;
  const listed = new Set(listing.split('\n').map((line) => line.trim()));
  const shown = await tab.$$eval('#verdicts > *', (all) => all.map((element) => ({
    region: element.dataset.region ?? null,
    status: element.dataset.status ?? null,
    cut: element.dataset.cut !== 'false',
    lines: element.classList.contains('verdict')
      ? [element.querySelector('.outcome'), ...element.querySelectorAll('.details li')].map((line) => line.textContent)
      : [element.textContent],
  })));
  assert.deepEqual(shown.filter((each) => each.region === null).map((each) => each.lines),
    document.looks_like_d88 ? [] : [[listing.split('\n')[0]]]);
  const regions = shown.filter((each) => each.region !== null);
  assert.deepEqual(regions.map((each) => [each.region, each.status]),
    document.regions.map((region) => [region.name, region.status]));
  for (const [at, region] of document.regions.entries()) {
    const { cut, lines } = regions[at];
    assert.equal(cut, Boolean(expected.files[region.name]) || region.status === 'absent', region.name);
    if (cut) {
      assert.deepEqual(lines, region.lines, region.name);
      for (const line of lines) assert.ok(listed.has(line), `${region.name}: "${line}" is not in the listing`);
    } else {
      assert.deepEqual(lines, expected.cutSaid.split('\n').filter((line) => line.startsWith(`${region.name}: `)),
        `${region.name}: not what d88cut said of it`);
    }
  }
}

// A track drawn without records: one the image does not give, or one the
// end of the file stops before its first record.
const recordless = (track) => !track.present
  || (track.sectors.length === 0 && track.listing_end === 'end-of-file');

// The map against the document: a cell for each record of each entry of
// the disk's track table in order, marked with the record's problems (a
// band of each) and the regions whose sectors name it, or one cell with the
// state and the listing's end of a track without records; and each
// region's outline round exactly its cells. The regions are disk 0's: no
// other disk has any.
async function assertMapAsDocument(tab, document, disk = 0) {
  const regions = disk === 0 ? document.regions : [];
  assert.equal(await tab.textContent('#map-heading'), `Map of disk ${disk}`);
  const drawn = await tab.$$eval('#map rect.cell', (cells) => cells.map(
    (cell) => ({
      track: Number(cell.dataset.track),
      record: cell.dataset.record === undefined ? null
        : Number(cell.dataset.record),
      state: cell.dataset.state,
      listingEnd: cell.dataset.listingEnd ?? null,
      problems: cell.dataset.problems ?? null,
      regions: cell.dataset.region ?? null,
    })));
  const readBy = new Map();
  for (const region of regions) {
    for (const sector of region.sectors) {
      const key = `${sector.track},${sector.record}`;
      readBy.set(key, [...readBy.get(key) ?? [], region.name]);
    }
  }
  const expected = [];
  const bands = [];
  for (const track of document.disks[disk].tracks) {
    if (recordless(track)) {
      expected.push({ track: track.track, record: null, state: track.state,
        listingEnd: track.listing_end, problems: null, regions: null });
    }
    for (const [record, sector] of track.sectors.entries()) {
      expected.push({
        track: track.track,
        record,
        state: sector.problems.length > 0 ? 'problem' : 'whole',
        listingEnd: null,
        problems: sector.problems.join(' '),
        regions: readBy.get(`${track.track},${record}`)?.join(' ') ?? null,
      });
      bands.push(...sector.problems);
    }
  }
  assert.deepEqual(drawn, expected);
  assert.deepEqual(await tab.$$eval('#map rect.band',
    (all) => all.map((band) => band.dataset.kind)), bands);
  // An outline's box is its cells' box with the gap between cells round it.
  const boxes = await tab.$$eval('#map path.region', (paths) => paths.map(
    (outline) => {
      const name = outline.dataset.region;
      const cells = [...document.querySelectorAll('#map rect.cell')].filter(
        (cell) => (cell.dataset.region ?? '').split(' ').includes(name));
      const box = (rects) => {
        const each = rects.map((rect) => rect.getBBox());
        return [Math.min(...each.map((b) => b.x)), Math.min(...each.map((b) => b.y)),
          Math.max(...each.map((b) => b.x + b.width)),
          Math.max(...each.map((b) => b.y + b.height))];
      };
      const [left, top, right, bottom] = box(cells);
      return { name, outline: box([outline]), cells: [left - 1, top - 1, right + 1, bottom + 1] };
    }));
  assert.deepEqual(boxes.map((box) => box.name), regions
    .filter((region) => region.sectors.some((sector) => sector.record !== null))
    .map((region) => region.name));
  for (const { name, outline, cells } of boxes) {
    assert.deepEqual(outline, cells, `${name}'s outline`);
  }
}

// What the page shows, by the boxes drawn: the sections with any height
// (by their headings' ids), the buttons shown but disabled, the height of
// the saves' box and whether the messages' box is drawn.
const shownParts = (tab) => tab.evaluate(() => {
  const drawn = (element) => element.getBoundingClientRect().height > 0;
  return {
    sections: [...document.querySelectorAll('main > section')].filter(drawn)
      .map((section) => section.getAttribute('aria-labelledby')),
    disabled: [...document.querySelectorAll('button')].filter((button) => drawn(button) && button.disabled)
      .map((button) => button.id),
    saves: document.querySelector('#saves').getBoundingClientRect().height,
    messages: drawn(document.querySelector('#messages-box')),
  };
});

// At either end of the map's scroll, after the frame that follows it, each
// region that read a record has its name on the map whole (not cut by its
// own box), in view in the map's box, and over no record's cell.
async function assertLabelsClear(tab, document) {
  for (const end of ['left', 'right']) {
    const labels = await tab.$eval('#map', async (box, to) => {
      box.scrollLeft = to === 'left' ? 0 : box.scrollWidth;
      await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
      const inside = box.getBoundingClientRect();
      const cells = [...box.querySelectorAll('rect.cell')].map((cell) => [cell, cell.getBoundingClientRect()]);
      return [...box.querySelectorAll('.region-label')].map((label) => {
        const at = label.getBoundingClientRect();
        return { name: label.textContent, own: label.scrollWidth <= label.clientWidth,
          seen: at.left >= inside.left && at.right <= inside.right,
          over: cells.filter(([, cell]) => cell.left < at.right && at.left < cell.right
            && cell.top < at.bottom && at.top < cell.bottom)
            .map(([cell]) => `track ${cell.dataset.track} record ${cell.dataset.record}`) };
      });
    }, end);
    assert.deepEqual(labels, document.regions
      .filter((region) => region.sectors.some((sector) => sector.record !== null))
      .map((region) => ({ name: region.name, own: true, seen: true, over: [] })), `scrolled ${end}`);
  }
}

// Presses Tab from the file input until `id` has the focus, so that the
// button is known to be reachable from the keyboard, then presses `key`;
// the download that starts.
async function saveByKeyboard(tab, id, key) {
  await tab.focus('input#image');
  for (let presses = 0; presses < 100; ++presses) {
    await tab.keyboard.press('Tab');
    if (await tab.evaluate((want) => document.activeElement?.id === want, id)) {
      const download = tab.waitForEvent('download');
      await tab.keyboard.press(key);
      return download;
    }
  }
  throw new Error(`#${id} is never reached with Tab`);
}

async function savedBytes(download) {
  return fs.readFileSync(await download.path());
}

describe('the page, opened from disk with the network off', () => {
  for (const name of ['sample.d88', 'damaged.d88', 'flagged.d88', 'two.d88',
    'large.d88', 'ゲームディスク.d88', 'ゲームディスク1枚目 [A].d88', 'PROG',
    'unlike.d88', 'table.d88', 'short.d88']) {
    test(`${name}: verdicts, map, listing, messages and saved files as the CLI's`,
      async () => {
        const expected = images[name];
        const { context, tab, requests, errors, elapsed } = await open(name);
        try {
          console.log(`${name}: verdicts after ${elapsed} ms; the page says `
            + `"${await tab.textContent('#status')}"`);
          assert.equal(await tab.textContent('#file-name'), name);
          await assertProgressTold(tab, name);
          await assertOneNumberForm(tab);
          assert.equal(await tab.textContent('#listing'), expected.listing);
          assert.equal(await tab.textContent('#messages'), expected.messages);
          assert.equal(await tab.isVisible('#messages-box'), expected.messages !== '');
          await assertVerdictsAsListing(tab, expected);
          // A button for each file d88cut wrote, and no other: its size
          // and, of a partial region, how much of it came from the image.
          const written = expected.document.regions.filter((region) => expected.files[region.name]);
          assert.deepEqual(await tab.$$eval('#saves button',
            (all) => all.map((button) => [button.dataset.region, button.disabled])),
          written.map((region) => [region.name, false]));
          for (const region of written) {
            const label = await tab.textContent(`#saves [data-region="${region.name}"]`);
            assert.ok(label.includes(`(${count(expected.files[region.name].length)} bytes`), label);
            assert.equal(label.includes(`${count(region.read)} of them from the image`),
              region.status === 'partial', label);
          }
          if (expected.document.looks_like_d88) {
            await assertMapAsDocument(tab, expected.document);
          } else {
            assert.ok(await tab.isHidden('#map-section'), 'a map of a file unlike a D88 image');
          }
          // By keyboard: Enter on one, Space on the next.
          for (const [at, { name: file }] of expected.document.regions.entries()) {
            if (!expected.files[file]) continue;
            const download = await saveByKeyboard(tab, `save-${file}`,
              at % 2 === 0 ? 'Enter' : ' ');
            assert.equal(download.suggestedFilename(), file);
            assert.ok((await savedBytes(download)).equals(expected.files[file]),
              `${file} differs from d88cut's`);
          }
          assert.deepEqual(errors, []);
          assertNothingLeft(requests);
        } finally {
          await context.close();
        }
      });
  }

  test('past the other cylinder\'s records of track 10, PROG is outlined to '
    + 'track 23, its flagged sectors listed', async () => {
    const { document } = images['flagged.d88'];
    const prog = document.regions.find((region) => region.name === 'PROG');
    assert.equal(prog.status, 'complete');
    assert.equal(prog.end.track, 23);
    assert.ok(prog.flagged > 0, 'the image has flagged sectors in PROG');
    const { context, tab, requests } = await open('flagged.d88');
    try {
      const read = await tab.$$eval('#map rect.cell[data-region~="PROG"]',
        (cells) => cells.map((cell) =>
          `${cell.dataset.track},${cell.dataset.record}`));
      // Track 10 holds 32 records, the other cylinder's first: a count of
      // records would end PROG on track 22.
      assert.deepEqual(read.filter((key) => key.startsWith('10,')),
        [...Array(16).keys()].map((i) => `10,${16 + i}`));
      assert.equal(read.at(-1).split(',')[0], '23');
      assert.deepEqual(new Set(read),
        new Set(prog.sectors.map((s) => `${s.track},${s.record}`)));
      assert.equal(await tab.locator('#verdicts [data-region="PROG"] .details li')
        .count(), prog.lines.length - 1);
      // A flagged record pointed at tells what d88info says of it.
      const deleted = prog.sectors.find((s) => s.flags.includes('deleted'));
      await tab.evaluate(() => document.querySelector('#verdicts')
        .closest('section').scrollIntoView());
      await tab.hover(`#map rect.cell[data-track="${deleted.track}"]`
        + `[data-record="${deleted.record}"]`);
      const detail = await tab.textContent('#cell-detail');
      assert.ok(detail.includes(`C ${deleted.c}, H ${deleted.h}, R ${deleted.r}, `
        + `N ${deleted.n}`), detail);
      assert.ok(detail.includes(`PROG takes ${deleted.bytes} bytes of it`), detail);
      const track = document.disks[0].tracks[deleted.track];
      assert.ok(detail.includes(
        `${track.sectors[deleted.record].length} data bytes`), detail);
      for (const problem of track.problems.filter(
        (p) => p.record === deleted.record)) {
        assert.ok(detail.includes(problem.message), detail);
      }
      assertNothingLeft(requests);
      // The verdicts and the top of the map, for the manual.
      await tab.screenshot({ path: path.join(required('D88_SCREENSHOTS'), 'page-flagged.png') });
    } finally {
      await context.close();
    }
  });

  test('select#disk draws each disk of two; a record chosen by pointer or '
    + 'keyboard shows its bytes from the image, marked on the map', async () => {
    const { document } = images['two.d88'];
    assert.equal(document.disks.length, 2);
    const { context, tab, requests, errors } = await open('two.d88');
    try {
      assert.deepEqual(await tab.$$eval('select#disk option',
        (options) => options.map((option) => option.value)),
      document.disks.map((disk) => String(disk.index)));
      const verdicts = await tab.innerHTML('#verdicts');
      for (const disk of [1, 0]) {
        await tab.selectOption('select#disk', String(disk));
        await assertMapAsDocument(tab, document, disk);
        // The verdicts stay disk 0's.
        assert.equal(await tab.innerHTML('#verdicts'), verdicts);
      }
      const choices = [
        { disk: 0, track: 11, record: 3 },
        // Its CRC error, and bytes of its own: disk 1's data is disk 0's
        // inverted.
        { disk: 1, track: 2, record: 2 },
        // From the disk chooser, Tab into the map, to the first record of
        // track 0, then move.
        { disk: 1, track: 3, record: 2, keys: ['Tab', 'ArrowDown', 'ArrowDown',
          'ArrowRight', 'ArrowDown', 'ArrowRight'] },
      ];
      for (const { disk, track, record, keys } of choices) {
        await tab.selectOption('select#disk', String(disk));
        const cell = `#map rect.cell[data-track="${track}"][data-record="${record}"]`;
        if (keys) {
          await tab.focus('select#disk');
          for (const key of keys) await tab.keyboard.press(key);
          assert.ok(await tab.$eval(cell, (chosen) => chosen === document.activeElement));
        } else {
          await tab.click(cell);
        }
        await tab.waitForSelector(`#hex[data-state="shown"][data-disk="${disk}"]`
          + `[data-track="${track}"][data-record="${record}"]`);
        await assertHexShows(tab, 'two.d88', document.disks[disk].tracks[track].sectors[record]);
        assert.deepEqual(await tab.$$eval('#map rect.cell.current', (all) => all.map(
          (chosen) => `${chosen.dataset.track},${chosen.dataset.record}`)), [`${track},${record}`]);
        assert.ok((await tab.textContent('#cell-detail')).startsWith(
          `track ${track} `), await tab.textContent('#cell-detail'));
        await assertOneNumberForm(tab);
      }
      assert.deepEqual(errors, []);
      assertNothingLeft(requests);
    } finally {
      await context.close();
    }
  });

  test('a file dropped after another was chosen: its name beside the chooser, '
    + 'the page back at its top, its answers', async () => {
    const { context, tab, errors } = await open('sample.d88', { width: 1100, height: 500 });
    try {
      assert.equal(await tab.textContent('#file-name'), 'sample.d88');
      await tab.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
      assert.ok(await tab.evaluate(() => window.scrollY) > 0);
      await tab.evaluate(({ name, base64 }) => {
        const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
        const transfer = new DataTransfer();
        transfer.items.add(new File([bytes], name));
        document.querySelector('#listing').dispatchEvent(new DragEvent('drop',
          { dataTransfer: transfer, bubbles: true, cancelable: true }));
      }, { name: 'two.d88', base64: fs.readFileSync(path.join(dir, 'two.d88')).toString('base64') });
      await waitForAnswer(tab);
      assert.equal(await tab.textContent('#file-name'), 'two.d88');
      assert.equal(await tab.evaluate(() => window.scrollY), 0);
      assert.equal(await tab.textContent('#listing'), images['two.d88'].listing);
      assert.equal(await tab.locator('select#disk option').count(), 2);
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });

  test('the page at 1280 and 390 px wide, a record chosen; the regions\' names '
    + 'over no record', async () => {
    const { document } = images['flagged.d88'];
    const deleted = document.regions[0].sectors.find((s) => s.flags.includes('deleted'));
    for (const [width, height] of [[1280, 900], [390, 844]]) {
      const { context, tab } = await open('flagged.d88', { width, height });
      try {
        await tab.click(`#map rect.cell[data-track="${deleted.track}"][data-record="${deleted.record}"]`);
        await tab.waitForSelector('#hex[data-state="shown"]');
        // Away from the map, so that no record is pointed at.
        await tab.mouse.move(0, 0);
        await tab.evaluate(() => document.querySelector('#map-section').scrollIntoView());
        await tab.screenshot({ path: path.join(required('D88_SCREENSHOTS'), `page-${width}.png`) });
        // At 1280 px the map's box is narrower than track 10, whose
        // records of the other cylinder reach past PROG's.
        const [wide, box] = await tab.$eval('#map', (map) => [map.scrollWidth, map.clientWidth]);
        assert.ok(wide > box, `the map is ${wide} px wide in ${box}: no test`);
        await assertLabelsClear(tab, document);
      } finally {
        await context.close();
      }
    }
  });

  test('each kind of track without records has a mark of its own on the map, '
    + 'as the legend shows it', async () => {
    // A kind: the track's state, or for a present one the listing's end.
    const kindOf = (track) => (track.present ? `present ${track.listing_end}` : track.state);
    const looks = new Map();
    for (const [name, disks] of [['table.d88', [0, 1]], ['short.d88', [0]]]) {
      const { document } = images[name];
      const { context, tab } = await open(name);
      try {
        for (const disk of disks) {
          await tab.selectOption('select#disk', String(disk));
          const drawn = await tab.$$eval('#map rect.cell:not([data-record])', (cells) => cells.map((cell) => {
            const style = getComputedStyle(cell);
            return { track: Number(cell.dataset.track), look: [style.fill, style.stroke, style.strokeDasharray].join(' ') };
          }));
          // The legend's entry of the kind: its swatch looks the same.
          const legend = await tab.$$eval('#legend li[data-state]', (entries) => entries.map((entry) => {
            const swatch = entry.querySelector('rect.cell');
            const style = getComputedStyle(swatch);
            return { state: entry.dataset.state, end: entry.dataset.listingEnd ?? null,
              look: [style.fill, style.stroke, style.strokeDasharray].join(' ') };
          }));
          for (const { track: number, look } of drawn) {
            const track = document.disks[disk].tracks[number];
            const kind = kindOf(track);
            assert.equal(looks.get(kind) ?? look, look, `${name} disk ${disk} track ${number}: another look for ${kind}`);
            looks.set(kind, look);
            const entry = legend.filter((each) => each.state === track.state
              && (each.end ?? track.listing_end) === track.listing_end && each.look === look);
            assert.equal(entry.length, 1, `${name} disk ${disk} track ${number} (${kind}): its legend entry`);
          }
          // A present track's records: an entry of their own.
          assert.ok(legend.some((each) => each.state === 'present' && each.end === null));
        }
      } finally {
        await context.close();
      }
    }
    assert.deepEqual([...looks.keys()].sort(),
      ['absent', 'negative', 'past-disk', 'present end-of-file', 'unaddressable']);
    assert.equal(new Set(looks.values()).size, looks.size, [...looks].join('\n'));
  });

  test('a file that is no image gets the listing\'s answer, no map, and no '
    + 'button or box with nothing in it', async () => {
    const expected = images['notes.txt'];
    assert.equal(expected.document.looks_like_d88, false);
    assert.deepEqual(expected.files, {});
    const { context, tab, requests } = await open('notes.txt');
    try {
      assert.equal(await tab.getAttribute('#verdicts', 'data-looks-like-d88'), 'false');
      await assertVerdictsAsListing(tab, expected);
      assert.equal(await tab.textContent('#listing'), expected.listing);
      assert.equal(await tab.locator('#map rect.cell').count(), 0);
      assert.deepEqual(await shownParts(tab), {
        sections: ['pick-heading', 'verdicts-heading', 'listing-heading'], disabled: [], saves: 0,
        messages: expected.messages !== '' });
      assertNothingLeft(requests);
    } finally {
      await context.close();
    }
  });

  // Chromium refuses to read a chosen file whose size or time of change is
  // no longer what it was when chosen, or that is gone. The page asks a
  // file's size as it is chosen; a file gone before that has size 0.
  const changes = [
    ['truncated after it was chosen', (file) => fs.truncateSync(file, 1000)],
    ['rewritten in place after it was chosen', (file) => {
      fs.writeFileSync(file, Buffer.alloc(fs.statSync(file).size, 0x5a));
    }],
    ['removed after it was chosen', (file) => fs.rmSync(file)],
    ['removed before the page asked its size', (file) => fs.rmSync(file),
      false],
  ];
  for (const [change, make, sizeAsked = true] of changes) {
    test(`a file ${change}: the page says it could not be read`,
      async (t) => {
        const file = path.join(fs.mkdtempSync(path.join(dir, 'gone-')),
          'ゲームディスク [B].d88');
        fs.copyFileSync(path.join(dir, 'sample.d88'), file);
        const { context, tab, requests, errors } = await newTab();
        try {
          // The choice is held from the page until the file has changed.
          await tab.evaluate((askSize) => {
            window.holdChoice = true;
            window.addEventListener('change', (event) => {
              if (!window.holdChoice) return;
              event.stopImmediatePropagation();
              if (askSize) window.chosenSize = event.target.files[0].size;
            }, true);
          }, sizeAsked);
          await tab.setInputFiles('input#image', file);
          const before = fs.statSync(file).mtimeMs;
          make(file);
          // A rewrite within the clock's tick would keep the old time.
          if (fs.existsSync(file) && fs.statSync(file).mtimeMs === before) {
            fs.utimesSync(file, new Date(before - 10000), new Date(before - 10000));
          }
          assert.equal(await tab.evaluate(() => window.chosenSize),
            sizeAsked ? fs.statSync(path.join(dir, 'sample.d88')).size
              : undefined);
          const browserRead = await tab.evaluate(async () => {
            try {
              await document.querySelector('#image').files[0].arrayBuffer();
              return 'read';
            } catch (error) {
              return error.name;
            }
          });
          if (browserRead === 'read') {
            t.skip(`Chromium still reads the file after it was ${change}`);
            return;
          }
          await tab.evaluate(() => {
            window.holdChoice = false;
            document.querySelector('#image')
              .dispatchEvent(new Event('change', { bubbles: true }));
          });
          await waitForAnswer(tab);
          const said = await tab.textContent('#verdicts .unreadable');
          assert.ok(said.startsWith(
            `ゲームディスク [B].d88 could not be read (${browserRead}): `), said);
          assert.ok(said.includes('Choose it again'), said);
          // The program was told EIO and said so; of a file gone before
          // its size was asked none was run.
          const why = tab.locator('#verdicts > .why');
          if (sizeAsked) {
            assert.equal(await why.textContent(), 'd88info: ゲームディスク [B].d88: '
              + 'cannot read: I/O error (d88info ended with exit status 1)');
          } else {
            assert.equal(await why.count(), 0);
          }
          assert.equal(await tab.locator('#verdicts .verdict').count(), 0);
          assert.equal(await tab.locator('#map rect.cell').count(), 0);
          assert.equal(await tab.textContent('#listing'), '');
          // The first run met the failure, so d88cut never ran.
          assert.equal(await tab.textContent('#messages'), '');
          assert.ok(await tab.isHidden('#messages-box'), 'an empty box of messages');
          assert.equal(await tab.locator('#saves button').count(), 0);
          assert.deepEqual(errors, []);
          assertNothingLeft(requests);
        } finally {
          await context.close();
        }
      });
  }

  test('on a phone-sized screen nothing but the map scrolls sideways, and '
    + 'the names of the regions on it are whole, over no record', async () => {
    const { context, tab } = await open('damaged.d88', { width: 360, height: 740 });
    try {
      // With a record's bytes shown.
      await tab.click('#map rect.cell[data-track="12"][data-record="0"]');
      await tab.waitForSelector('#hex[data-state="shown"]');
      const page = await tab.evaluate(() => [document.scrollingElement.scrollWidth,
        document.scrollingElement.clientWidth]);
      assert.ok(page[0] <= page[1], `the page is ${page[0]} px wide in ${page[1]}`);
      const map = await tab.$eval('#map', (box) => [box.scrollWidth, box.clientWidth]);
      assert.ok(map[0] > map[1], `the map is ${map[0]} px wide in ${map[1]}: no test`);
      await assertLabelsClear(tab, images['damaged.d88'].document);
    } finally {
      await context.close();
    }
  });

  test('the page is one file of 500 KB at most', () => {
    const size = fs.statSync(page).size;
    console.log(`the page: ${size} bytes`);
    assert.ok(size <= PAGE_LIMIT, `the page is ${size} bytes`);
  });
});

// What the command line makes of each of `paths` (files in `dir`), each
// given alone as the page gives it: the line `d88info -s` prints of it,
// split at its tabs, its `d88info --json --crc32` document, and the files
// d88cut wrote of it, each program run in a directory of the image alone.
function cliOfCollection(paths) {
  return paths.map((relative) => {
    const name = path.basename(relative);
    const alone = fs.mkdtempSync(path.join(dir, 'each-'));
    fs.copyFileSync(path.join(dir, relative), path.join(alone, name));
    const summary = run(required('D88INFO'), ['-s', name], alone);
    const json = run(required('D88INFO'), ['--json', '--crc32', name], alone);
    assert.equal(summary.status, 0, `d88info -s ${name}: ${summary.err}`);
    assert.equal(json.status, 0, `d88info --json --crc32 ${name}: ${json.err}`);
    const lines = summary.out.toString('utf8').split('\n');
    assert.equal(lines[0], 'disks\tPROG\tMUSMOD\tcrc32\tfile');
    const [disks, prog, musmod, crc32] = lines[1].split('\t');
    const cut = run(required('D88CUT'), [name], alone);
    const files = {};
    for (const file of fs.readdirSync(alone).filter((file) => file !== name)) {
      files[file] = fs.readFileSync(path.join(alone, file));
    }
    return { name, cutStatus: cut.status, cutSaid: cut.err.toString('utf8'),
      summary: { disks, PROG: prog, MUSMOD: musmod, crc32 }, document: JSON.parse(json.out.toString('utf8')), files };
  });
}

// The table's rows, each as its cells say.
const tableRows = (tab) => tab.$$eval('#collection-table tbody tr', (rows) => rows.map((row) => ({
  file: row.dataset.file,
  index: row.dataset.index,
  title: row.querySelector('td.name').title,
  disks: row.querySelector('td.disks').textContent,
  PROG: row.querySelector('td[data-region="PROG"]').textContent,
  MUSMOD: row.querySelector('td[data-region="MUSMOD"]').textContent,
  crc32: row.querySelector('td.crc32').textContent,
  note: row.querySelector('td.note').textContent,
})));

const waitForTable = (tab) =>
  tab.waitForSelector('#collection[data-state="done"]', { timeout: 120000 });

// The archive #save-all saves: its name, and each file in it by path, as
// unzip and bsdtar extract it (see unzip.mjs).
async function savedArchive(tab) {
  assert.ok(await tab.isVisible('#save-all'), '#save-all is not shown');
  const download = tab.waitForEvent('download');
  await tab.click('#save-all');
  const saved = await download;
  return { name: saved.suggestedFilename(), files: unzipped(await savedBytes(saved)) };
}

describe('a collection, opened from disk with the network off', () => {
  // A folder of two images and two hidden ones, chosen with input#folder
  // or dropped; a dropped one is read through the entries the browser
  // gives, made here of files, one entry at a time as a browser may.
  const folderWays = {
    'input#folder': (tab, folder) => tab.setInputFiles('input#folder', folder),
    'a drop': async (tab, folder) => {
      const walk = (at) => fs.readdirSync(at, { withFileTypes: true }).map((entry) => (entry.isDirectory()
        ? { name: entry.name, entries: walk(path.join(at, entry.name)) }
        : { name: entry.name, base64: fs.readFileSync(path.join(at, entry.name)).toString('base64') }));
      await tab.evaluate((tree) => {
        const entryOf = (node, parent) => {
          const fullPath = `${parent}/${node.name}`;
          if (!node.entries) {
            const file = new File([Uint8Array.from(atob(node.base64), (c) => c.charCodeAt(0))], node.name);
            return { isDirectory: false, name: node.name, fullPath, file: (done) => setTimeout(() => done(file)) };
          }
          const entries = node.entries.map((child) => entryOf(child, fullPath));
          return { isDirectory: true, name: node.name, fullPath, createReader: () => {
            let next = 0;
            return { readEntries: (done) => setTimeout(() => done(entries.slice(next, ++next))) };
          } };
        };
        const root = entryOf(tree, '');
        const drop = new Event('drop', { bubbles: true, cancelable: true });
        drop.dataTransfer = { types: ['Files'], files: [],
          items: [{ kind: 'file', webkitGetAsEntry: () => root, getAsFile: () => null }] };
        document.body.dispatchEvent(drop);
      }, { name: path.basename(folder), entries: walk(folder) });
    },
  };
  for (const [way, give] of Object.entries(folderWays)) {
    test(`a folder by ${way}: its files by their paths, the hidden ones left out, `
      + 'its ZIP named after it', async () => {
      const folder = path.join(fs.mkdtempSync(path.join(dir, 'folder-')), 'disks');
      for (const [name, from] of [['ゲーム ディスク 1.d88', 'sample.d88'], ['a/c.d88', 'damaged.d88'],
        ['.hidden.d88', 'sample.d88'], ['.cache/d.d88', 'sample.d88']]) {
        fs.mkdirSync(path.dirname(path.join(folder, name)), { recursive: true });
        fs.copyFileSync(path.join(dir, from), path.join(folder, name));
      }
      const paths = ['disks/a/c.d88', 'disks/ゲーム ディスク 1.d88'];
      const expected = cliOfCollection(paths.map((name) => path.relative(dir, path.join(folder, '..', name))));
      const { context, tab, errors } = await newTab();
      try {
        await give(tab, folder);
        await waitForTable(tab);
        assert.equal(await tab.textContent('#file-name'), 'disks');
        assert.deepEqual(await tableRows(tab), expected.map(({ name, summary }, index) => ({
          file: name, index: String(index), title: paths[index], ...summary, note: '' })));
        const archive = await savedArchive(tab);
        assert.equal(archive.name, 'disks.zip');
        assert.deepEqual(Object.keys(archive.files).sort(), ['c/', 'c/MUSMOD', 'c/PROG',
          'ゲーム ディスク 1/', 'ゲーム ディスク 1/MUSMOD', 'ゲーム ディスク 1/PROG']);
        for (const [folder, { files }] of [['c', expected[0]], ['ゲーム ディスク 1', expected[1]]]) {
          for (const [file, bytes] of Object.entries(files)) {
            assert.ok(archive.files[`${folder}/${file}`].equals(bytes), `${folder}/${file} differs from d88cut's`);
          }
        }
        assert.deepEqual(errors, []);
      } finally {
        await context.close();
      }
    });
  }

  test('files dropped together are a collection in the order given; one that '
    + 'is gone when its turn comes is an error, its reason in its row', async (t) => {
    const made = fs.mkdtempSync(path.join(dir, 'gone-'));
    for (const name of ['z.d88', 'gone.d88']) fs.copyFileSync(path.join(dir, 'sample.d88'), path.join(made, name));
    const expected = cliOfCollection(['z.d88'].map((name) => path.relative(dir, path.join(made, name))));
    const { context, tab, errors } = await newTab();
    try {
      await tab.evaluate(({ names, base64 }) => {
        const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
        const transfer = new DataTransfer();
        for (const name of names) transfer.items.add(new File([bytes], name));
        document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
      }, { names: ['z.d88', 'a.d88'], base64: fs.readFileSync(path.join(dir, 'sample.d88')).toString('base64') });
      await waitForTable(tab);
      assert.deepEqual((await tableRows(tab)).map((row) => row.file), ['z.d88', 'a.d88']);
      // Chosen, then removed before it is read.
      await tab.evaluate(() => window.addEventListener('change', (event) => {
        if (window.released) return;
        event.stopImmediatePropagation();
        window.chosen = [...event.target.files].map((file) => file.size);
      }, true));
      await tab.setInputFiles('input#image', ['z.d88', 'gone.d88'].map((name) => path.join(made, name)));
      fs.rmSync(path.join(made, 'gone.d88'));
      const browserRead = await tab.evaluate(() => document.querySelector('#image').files[1].arrayBuffer()
        .then(() => 'read', (error) => error.name));
      if (browserRead === 'read') {
        t.skip('Chromium still reads the file after it was removed');
        return;
      }
      await tab.evaluate(() => {
        window.released = true;
        document.querySelector('#image').dispatchEvent(new Event('change', { bubbles: true }));
      });
      await waitForTable(tab);
      const [read, gone] = await tableRows(tab);
      assert.deepEqual(read, { file: 'z.d88', index: '0', title: '', ...expected[0].summary, note: '' });
      assert.deepEqual(gone, { file: 'gone.d88', index: '1', title: '', disks: '', PROG: 'error', MUSMOD: 'error',
        crc32: '', note: `could not be read (${browserRead}): it has changed or is gone since it was chosen` });
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });

  // A sound image, the damaged and the flagged samples, a text file, the
  // sample cut short before track 10 (which d88cut cuts nothing of), two
  // names equal but for case, from two directories, and an image named
  // PROG, which d88cut does not write over: chosen at once.
  const seven = ['a/Game.d88', 'damaged.d88', 'flagged.d88', 'notes.txt', 'short.d88', 'b/game.D88', 'PROG'];
  let sevenMade = null;
  const sevenAt = () => {
    if (sevenMade === null) {
      sevenMade = fs.mkdtempSync(path.join(dir, 'seven-'));
      fs.mkdirSync(path.join(sevenMade, 'a'));
      fs.mkdirSync(path.join(sevenMade, 'b'));
      for (const [name, from] of [['a/Game.d88', 'sample.d88'], ['damaged.d88', 'damaged.d88'],
        ['flagged.d88', 'flagged.d88'], ['notes.txt', 'notes.txt'], ['short.d88', 'sample.d88'],
        ['b/game.D88', 'two.d88'], ['PROG', 'sample.d88']]) {
        fs.copyFileSync(path.join(dir, from), path.join(sevenMade, name));
      }
      fs.truncateSync(path.join(sevenMade, 'short.d88'), 30000);
    }
    return sevenMade;
  };

  test('seven images chosen at once: a row each as d88info -s says, but for a '
    + 'region d88cut did not write; one ZIP of what d88cut wrote; and a row '
    + 'opens that image in full', async () => {
    const made = sevenAt();
    const chosen = seven;
    const expected = cliOfCollection(chosen.map((name) => path.relative(dir, path.join(made, name))));
    assert.deepEqual(expected.map(({ summary }) => [summary.PROG, summary.MUSMOD]), [
      ['complete', 'complete'], ['partial:9856', 'partial:4096'], ['flagged:4', 'complete'],
      ['not-d88', 'not-d88'], ['absent', 'absent'], ['complete', 'complete'], ['complete', 'complete']]);
    assert.deepEqual(Object.keys(expected[4].files), [], 'd88cut cut something of short.d88');
    assert.deepEqual(Object.keys(expected[6].files), ['MUSMOD'], 'd88cut wrote over the image PROG');
    const { context, tab, requests, errors } = await newTab({ width: 1100, height: 760 });
    try {
      await tab.setInputFiles('input#image', chosen.map((name) => path.join(made, name)));
      await waitForTable(tab);
      // The note gives d88info's reason for the file that is not D88, and
      // what d88cut said when it failed; a region it did not write, of an
      // image that holds it, is not cut.
      const rows = await tableRows(tab);
      assert.deepEqual(rows, expected.map(({ name, summary, document, files, cutStatus }, index) => {
        const row = { file: name, index: String(index), title: '', ...summary,
          note: cutStatus !== 0 ? rows[index].note : document.looks_like_d88 ? '' : document.reason };
        for (const region of document.regions) {
          if (region.status !== 'absent' && !files[region.name]) row[region.name] = 'not cut';
        }
        return row;
      }));
      assert.ok(rows[6].note.startsWith(expected[6].cutSaid.trim().replaceAll('\n', '; ')), rows[6].note);
      assert.ok(expected[6].cutSaid.startsWith('PROG: cannot write: it is the image being read\n'), expected[6].cutSaid);
      expected.forEach(({ document, summary }, at) => {
        const crc = zlib.crc32(fs.readFileSync(path.join(made, chosen[at])));
        assert.equal(summary.crc32, crc.toString(16).padStart(8, '0'), chosen[at]);
        assert.equal(document.crc32, summary.crc32, chosen[at]);
      });
      // Told image by image, on one bar that never goes back.
      const { status, progress } = await tab.evaluate(() => window.seen);
      const told = status.slice(0, -1).map((text) => text.match(/^Reading (\d) of 7: (.+)…$/));
      assert.ok(told.every(Boolean), status.join('\n'));
      assert.deepEqual([...new Set(told.map((said) => Number(said[1])))], [1, 2, 3, 4, 5, 6, 7]);
      assert.match(status.at(-1), /^Done: 7 images read in \d+ ms\./);
      const values = progress.map(({ value }) => value);
      values.forEach((value, at) => assert.ok(at === 0 || value >= values[at - 1], values.join(', ')));
      assert.equal(values.at(-1), 1);
      await tab.mouse.move(0, 0);
      await tab.screenshot({ path: path.join(required('D88_SCREENSHOTS'), 'page-collection.png') });

      // A folder for each image d88cut wrote anything of (an entry of its
      // own), its files byte for byte; the second "game" numbered.
      const archive = await savedArchive(tab);
      assert.equal(archive.name, 'd88cut.zip');
      const want = {};
      const folders = ['Game', 'damaged', 'flagged', null, null, 'game (2)', 'PROG'];
      expected.forEach(({ files }, at) => {
        assert.equal(folders[at] === null, Object.keys(files).length === 0, chosen[at]);
        if (folders[at] !== null) want[`${folders[at]}/`] = Buffer.alloc(0);
        for (const [file, bytes] of Object.entries(files)) want[`${folders[at]}/${file}`] = bytes;
      });
      assert.deepEqual(Object.keys(archive.files).sort(), Object.keys(want).sort());
      for (const [file, bytes] of Object.entries(want)) {
        assert.ok(Buffer.from(archive.files[file]).equals(bytes), `${file} differs from d88cut's`);
      }

      // A row chosen, by a click or by Enter or Space with the row
      // focused, shows the image as it is shown alone, below the table and
      // its mark.
      for (const [index, how] of [[1, 'click'], [2, 'Enter'], [5, ' '], [6, 'click']]) {
        const row = `#collection-table tr[data-index="${index}"]`;
        if (how === 'click') await tab.click(row);
        else {
          await tab.focus(row);
          await tab.keyboard.press(how);
        }
        await waitForAnswer(tab);
        assert.deepEqual(await tab.$$eval('#collection-table tr.chosen', (all) => all.map((r) => r.dataset.index)),
          [String(index)]);
        assert.ok(await tab.isVisible('#collection-table'));
        // The same bytes as the sample of that name, or as two.d88.
        const same = index === 5 ? 'two.d88' : chosen[index];
        if (index === 6) assert.equal(same, 'PROG');
        const alone = await open(same);
        const named = (text) => text.replaceAll(same, expected[index].name);
        try {
          for (const part of ['#verdicts', '#saves', '#messages']) {
            assert.equal(await tab.innerHTML(part), named(await alone.tab.innerHTML(part)), `${part} of ${chosen[index]}`);
          }
          assert.equal(await tab.textContent('#file-name'), expected[index].name);
          assert.equal(await tab.textContent('#listing'), named(await alone.tab.textContent('#listing')));
          assert.equal(await tab.locator('#map rect.cell').count(), await alone.tab.locator('#map rect.cell').count());
        } finally {
          await alone.context.close();
        }
      }
      assert.deepEqual(errors, []);
      assertNothingLeft(requests);
    } finally {
      await context.close();
    }
  });

  test('the table at 390 and 1280 px: names broken only between words, no row '
    + 'taller than two lines, a cut one whole on focus, and nothing empty or '
    + 'idle shown below it', async () => {
    const made = sevenAt();
    for (const [width, height] of [[390, 844], [1280, 900]]) {
      const { context, tab, errors } = await newTab({ width, height });
      try {
        await tab.setInputFiles('input#image', seven.map((name) => path.join(made, name)));
        await waitForTable(tab);
        await tab.evaluate(() => document.activeElement?.blur());
        const measure = () => tab.$$eval('#collection-table tbody tr', (rows) => rows.map((row) => {
          const td = row.querySelector('td.name');
          const style = getComputedStyle(td);
          const line = parseFloat(style.lineHeight);
          const most = 2 * line + parseFloat(style.paddingTop) + parseFloat(style.paddingBottom)
            + parseFloat(style.borderBottomWidth);
          // Where the name's lines break: before each character whose box
          // is lower than the one before it.
          const characters = [];
          const texts = document.createTreeWalker(td, NodeFilter.SHOW_TEXT);
          for (let node = texts.nextNode(); node !== null; node = texts.nextNode()) {
            for (let at = 0; at < node.length; ++at) {
              const range = document.createRange();
              range.setStart(node, at);
              range.setEnd(node, at + 1);
              characters.push({ text: node.data[at], top: range.getBoundingClientRect().top });
            }
          }
          const breaks = characters.flatMap((character, at) => (at > 0 && character.top > characters[at - 1].top + 1
            ? [`${characters[at - 1].text}|${character.text}`] : []));
          // A cell is cut where it, or a box in it, holds more than it shows.
          const cut = [...row.cells].filter((each) => [each, ...each.querySelectorAll('*')]
            .some((box) => box.scrollHeight > box.clientHeight + 1));
          return { name: td.textContent, line, most, height: row.getBoundingClientRect().height, breaks,
            cut: cut.map((each) => each.className) };
        }));
        const rows = await measure();
        assert.ok(rows.every(({ line }) => line > 10), 'no line height to measure by');
        for (const { name, most, height, breaks } of rows) {
          assert.ok(height <= most + 1, `${width} px: the row of ${name} is ${height} px, more than two lines (${most})`);
          for (const at of breaks) {
            assert.ok(/^[ /]\||\|\.$/.test(at), `${width} px: ${name} breaks inside a word, at ${at}`);
          }
        }
        // Each row with a cut cell shows it whole while it has the focus.
        const cut = rows.flatMap(({ cut: cells }, at) => (cells.length > 0 ? [at] : []));
        if (width === 390) assert.ok(cut.length > 0, 'nothing is cut at 390 px: no test of the focus');
        for (const at of cut) {
          await tab.focus(`#collection-table tr[data-index="${at}"]`);
          assert.deepEqual((await measure())[at].cut, [], `${width} px: ${rows[at].name} focused`);
        }
        await tab.evaluate(() => document.activeElement?.blur());
        const page = await tab.evaluate(() => [document.scrollingElement.scrollWidth,
          document.scrollingElement.clientWidth]);
        assert.ok(page[0] <= page[1], `the page is ${page[0]} px wide in ${page[1]}`);
        assert.deepEqual(await shownParts(tab), {
          sections: ['pick-heading', 'collection-heading'], disabled: [], saves: 0, messages: false });
        assert.deepEqual(errors, []);
      } finally {
        await context.close();
      }
    }
  });
});
