// The page's worker: runs d88info.wasm (JSON, then the listing) and
// d88cut.wasm on one image, off the page's thread, so that a large image
// never freezes it; then reads the bytes of a record when asked. A worker
// of its own runs a collection, image after image.
//
// In:  { type: 'run', file: File, modules: { d88info: Uint8Array,
//      d88cut: Uint8Array } } first, the modules gzipped;
//      { type: 'read', id, start, end } after the result: the bytes of the
//      file from start to end, read from that slice of it alone;
//      or { type: 'collection', files: [File], modules } alone.
// Out: { type: 'progress', step, steps, words, highest, size } now and
//      then: step (from 0) of steps, what it does in the page's words, and
//      the furthest offset its run has read so far;
//      { type: 'result', json, listing, cut, unreadable } at the end, each
//      of the first three a run's result (see runProgram), its buffers
//      transferred; unreadable is null, or { step, reason } when a read of
//      the file failed in that run (the browser's reason), which is then
//      the last run made: those after it are null (all of them, and step
//      null, when the file failed before any run);
//      { type: 'bytes', id, bytes, reason } for each read: bytes a
//      Uint8Array (transferred), or null and the browser's reason;
//      { type: 'error', message } when the page's own side fails.
// Of a collection: { type: 'image-progress', index, step, steps, highest,
//      size } now and then, as 'progress' but for files[index];
//      { type: 'image', index, json, cut, unreadable } as each image is
//      done, as 'result' without the listing; { type: 'collection-done' }.
import { runProgram } from './run.js';

// The image is read in aligned blocks, a few kept, so that the programs'
// many small reads of headers cost one slice each, not one read each.
const BLOCK = 64 * 1024;
const KEPT_BLOCKS = 32;
// Reads larger than this go to the file directly, uncached.
const DIRECT = 4 * BLOCK;
const PROGRESS_EVERY_MS = 100;

class BlobReader {
  constructor(blob, onRead) {
    this.blob = blob;
    this.size = blob.size;
    this.onRead = onRead;
    this.syncReader = new FileReaderSync();
    this.blocks = new Map();
    this.failure = null;
  }

  slice(start, end) {
    let bytes;
    try {
      bytes = new Uint8Array(this.syncReader.readAsArrayBuffer(this.blob.slice(start, end)));
    } catch (error) {
      // The program is told EIO (see ImageFile); the page must know more:
      // that the file itself failed (changed or gone since it was chosen),
      // not what the program made of the error.
      this.failure ??= error;
      throw error;
    }
    this.onRead(bytes.length, start + bytes.length);
    return bytes;
  }

  block(index) {
    let bytes = this.blocks.get(index);
    if (bytes === undefined) {
      bytes = this.slice(index * BLOCK, Math.min((index + 1) * BLOCK, this.size));
      if (this.blocks.size >= KEPT_BLOCKS) {
        this.blocks.delete(this.blocks.keys().next().value);
      }
    } else {
      this.blocks.delete(index);
    }
    this.blocks.set(index, bytes);
    return bytes;
  }

  read(offset, length) {
    if (length > DIRECT) return this.slice(offset, offset + length);
    const out = new Uint8Array(length);
    let done = 0;
    while (done < length) {
      const at = offset + done;
      const bytes = this.block(Math.floor(at / BLOCK));
      const from = at % BLOCK;
      const part = bytes.subarray(from, Math.min(bytes.length, from + length - done));
      if (part.length === 0) break;
      out.set(part, done);
      done += part.length;
    }
    return done === length ? out : out.subarray(0, done);
  }
}

function buffersOf(result) {
  if (result === null) return [];
  return [result.stdout.buffer, result.stderr.buffer, ...[...result.files.values()].map((f) => f.buffer)];
}

// A chosen file that is gone before its size was first asked reads as one
// of 0 bytes, which a program never reads: only a read of the whole File
// tells it from an empty one.
function goneBeforeAsked(file) {
  if (file.size !== 0) return null;
  try {
    new FileReaderSync().readAsArrayBuffer(file);
  } catch (error) {
    return { step: null, reason: error.name || String(error) };
  }
  return null;
}

// A name that reads as an option is given as each tool's help says: after
// "--" to d88info, which then names it as it is; as ./NAME to d88cut,
// which takes its one argument as an option only when it is one.
const infoName = (name) => (name.startsWith('-') ? ['--', name] : [name]);
const cutName = (name) => (/^(-h|--help|-V|--version)$/.test(name) ? `./${name}` : name);

async function compile(gzipped) {
  const stream = new Blob([gzipped]).stream().pipeThrough(new DecompressionStream('gzip'));
  return WebAssembly.compile(await new Response(stream).arrayBuffer());
}

// Runs `steps` ([{ key, label, module, args }]) on `file` in turn, each
// through a reader of its own, as each native run reads the file itself:
// `before(at)` as step `at` starts, `onRead(at, highest)` as it reads,
// with the furthest offset read so far, and `after(at)` once it ends.
// Stops after a run whose read of the file failed: the later runs would
// read a file that is no longer the one chosen. Returns { runs, by key,
// null for those not made; unreadable, as the 'result' message has it }.
async function runSteps(file, steps, { before = () => {}, onRead, after = () => {} }) {
  const runs = Object.fromEntries(steps.map(({ key }) => [key, null]));
  let unreadable = goneBeforeAsked(file);
  if (unreadable !== null) return { runs, unreadable };
  for (const [at, { key, label, module, args }] of steps.entries()) {
    before(at);
    let highest = 0;
    const reader = new BlobReader(file, (count, end) => {
      if (end > highest) highest = end;
      onRead(at, highest);
    });
    runs[key] = await runProgram(module, args, file.name, reader);
    after(at);
    if (reader.failure !== null) {
      unreadable = { step: label, reason: reader.failure.name || String(reader.failure) };
      break;
    }
  }
  return { runs, unreadable };
}

async function runAll(file, modules) {
  const [d88info, d88cut] = await Promise.all([compile(modules.d88info), compile(modules.d88cut)]);
  const name = file.name;
  const steps = [
    { key: 'json', label: 'd88info --json', words: 'looking through its disks and regions', module: d88info, args: ['d88info', '--json', ...infoName(name)] },
    { key: 'listing', label: 'd88info', words: 'writing its listing', module: d88info, args: ['d88info', ...infoName(name)] },
    { key: 'cut', label: 'd88cut', words: 'cutting its regions out of disk 0', module: d88cut, args: ['d88cut', cutName(name)] },
  ];
  let step = 0;
  let highest = 0;
  let lastPost = 0;
  const post = (force) => {
    const now = Date.now();
    if (!force && now - lastPost < PROGRESS_EVERY_MS) return;
    lastPost = now;
    self.postMessage({ type: 'progress', step, steps: steps.length, words: steps[step].words, highest, size: file.size });
  };
  const { runs, unreadable } = await runSteps(file, steps, {
    before: (at) => {
      step = at;
      highest = 0;
      post(true);
    },
    onRead: (at, seen) => {
      highest = seen;
      post(false);
    },
    after: () => {
      highest = file.size;
      post(true);
    },
  });
  const transfer = Object.values(runs).flatMap(buffersOf);
  self.postMessage({ type: 'result', ...runs, unreadable }, transfer);
}

// Of each image only what the table and the archive need: d88info's
// document with the CRC-32, and d88cut's files. The modules are compiled
// once for the whole collection, each run a new instance of them.
async function runCollection(files, modules) {
  const [d88info, d88cut] = await Promise.all([compile(modules.d88info), compile(modules.d88cut)]);
  let lastPost = 0;
  for (const [index, file] of files.entries()) {
    const name = file.name;
    const steps = [
      { key: 'json', label: 'd88info --json --crc32', module: d88info, args: ['d88info', '--json', '--crc32', ...infoName(name)] },
      { key: 'cut', label: 'd88cut', module: d88cut, args: ['d88cut', cutName(name)] },
    ];
    const { runs, unreadable } = await runSteps(file, steps, {
      onRead: (step, highest) => {
        const now = Date.now();
        if (now - lastPost < PROGRESS_EVERY_MS) return;
        lastPost = now;
        self.postMessage({ type: 'image-progress', index, step, steps: steps.length, highest, size: file.size });
      },
    });
    const transfer = Object.values(runs).flatMap(buffersOf);
    self.postMessage({ type: 'image', index, ...runs, unreadable }, transfer);
  }
  self.postMessage({ type: 'collection-done' });
}

let image = null;

function readBytes({ id, start, end }) {
  try {
    const bytes = new Uint8Array(new FileReaderSync().readAsArrayBuffer(image.slice(start, end)));
    self.postMessage({ type: 'bytes', id, bytes, reason: null }, [bytes.buffer]);
  } catch (error) {
    self.postMessage({ type: 'bytes', id, bytes: null, reason: error.name || String(error) });
  }
}

self.onmessage = (event) => {
  if (event.data.type === 'read') {
    readBytes(event.data);
    return;
  }
  const fail = (error) => {
    self.postMessage({ type: 'error', message: String(error && error.message ? error.message : error) });
  };
  if (event.data.type === 'collection') {
    runCollection(event.data.files, event.data.modules).catch(fail);
    return;
  }
  const { file, modules } = event.data;
  image = file;
  runAll(file, modules).catch(fail);
};
