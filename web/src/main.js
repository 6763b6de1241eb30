// The page: takes an image from the file chooser or a drop, has the worker
// run d88info.wasm and d88cut.wasm on it, and shows what they said. Every
// word about the image is the programs' own: the verdicts' reasons are
// d88info's listing lines, the map is drawn from its JSON document, and
// the saved files are the bytes d88cut wrote.
import workerSource from 'd88-worker-source';
import { renderMap } from './map.js';

// Larger images show a progress bar while they are read.
const LARGE = 8 * 1024 * 1024;
// A listing longer than this is not put in the page as text.
const SHOW_LIMIT = 16 * 1024 * 1024;

const $ = (selector) => document.querySelector(selector);
const input = $('#image');
const status = $('#status');
const progress = $('#progress');
const verdicts = $('#verdicts');
const map = $('#map');
const detail = $('#cell-detail');
const listing = $('#listing');
const messages = $('#messages');
const saveButtons = { PROG: $('#save-PROG'), MUSMOD: $('#save-MUSMOD') };

// The modules travel base64-encoded in the page itself, so that it needs
// no request: decoded once, copied to each run's worker.
function decodeModule(id) {
  const text = document.getElementById(id).textContent.trim();
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

let modules = null;
let workerUrl = null;
let worker = null;
let savedFiles = new Map();

const count = (n) => n.toLocaleString('en');

function setStatus(state, text) {
  status.dataset.state = state;
  status.textContent = text;
}

function utf8(bytes) {
  return new TextDecoder('utf-8', { ignoreBOM: true }).decode(bytes);
}

// d88cut's messages are ASCII or UTF-8, except the open-failure message,
// which it writes in Shift_JIS as the tool always has: each line is read as
// UTF-8 if it is that, else as Shift_JIS.
function messageText(bytes) {
  const strict = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });
  const sjis = new TextDecoder('shift_jis');
  const lines = [];
  let start = 0;
  for (let i = 0; i <= bytes.length; ++i) {
    if (i < bytes.length && bytes[i] !== 0x0a) continue;
    const line = bytes.subarray(start, Math.min(i + 1, bytes.length));
    try {
      lines.push(strict.decode(line));
    } catch {
      lines.push(sjis.decode(line));
    }
    start = i + 1;
  }
  return lines.join('');
}

function reset() {
  verdicts.replaceChildren();
  delete verdicts.dataset.looksLikeD88;
  map.replaceChildren();
  detail.replaceChildren(paragraph('hint', 'Point at, tap or focus a record to see it here.'));
  listing.replaceChildren();
  messages.replaceChildren();
  savedFiles = new Map();
  for (const button of Object.values(saveButtons)) {
    button.disabled = true;
    button.textContent = `Save ${button.id.slice(5)}`;
  }
}

function paragraph(className, text) {
  const p = document.createElement('p');
  if (className) p.className = className;
  p.textContent = text;
  return p;
}

function showDetail(description, cell) {
  for (const other of map.querySelectorAll('rect.cell.current')) other.classList.remove('current');
  cell.classList.add('current');
  const parts = [paragraph('heading', description.heading), paragraph('state', description.state)];
  for (const line of description.lines) parts.push(paragraph('', line));
  for (const problem of description.problems) parts.push(paragraph('problem', problem));
  detail.replaceChildren(...parts);
}

// d88info's own lines for the regions: "  NAME: HEAD; WHY", after the line
// that opens them.
function regionLines(text) {
  const lines = new Map();
  const opening = 'regions of disk 0, as d88cut cuts them:';
  const at = text.lastIndexOf(`\n${opening}\n`);
  const start = at >= 0 ? at + 1 : text.startsWith(`${opening}\n`) ? 0 : -1;
  if (start < 0) return lines;
  for (const line of text.slice(start + opening.length + 1).split('\n')) {
    const match = /^ {2}([^:]+): (.*)$/.exec(line);
    if (!match) break;
    const split = match[2].indexOf('; ');
    lines.set(match[1], {
      head: split < 0 ? match[2] : match[2].slice(0, split),
      why: split < 0 ? '' : match[2].slice(split + 2),
    });
  }
  return lines;
}

function showVerdicts(regions, lines) {
  for (const region of regions) {
    const line = lines.get(region.name);
    const box = document.createElement('p');
    box.className = 'verdict';
    box.dataset.region = region.name;
    box.dataset.status = region.status;
    const name = document.createElement('span');
    name.className = 'name';
    name.textContent = `${region.name}:`;
    const outcome = document.createElement('span');
    outcome.className = 'outcome';
    if (region.status === 'complete') outcome.textContent = `cut in full, ${count(region.size)} bytes`;
    else if (region.status === 'partial') outcome.textContent = line ? line.head : `partial: ${region.read} of ${region.size} bytes`;
    else outcome.textContent = 'not cut';
    box.append(name, ' ', outcome);
    if (line && line.why) {
      const why = document.createElement('span');
      why.className = 'why';
      why.textContent = line.why;
      box.append(why);
    }
    verdicts.append(box);
  }
}

function tooLarge(what, total) {
  return paragraph('too-large', `${what} is ${count(total)} bytes, too large to show here.`);
}

function showResults(file, { json, listing: listed, cut }) {
  const name = file.name;
  // The listing, byte for byte as the native tool prints it.
  let listingText = '';
  if (listed.stdoutTotal > SHOW_LIMIT || listed.stdoutTotal > listed.stdout.length) {
    listing.replaceChildren();
    listing.append(tooLarge('d88info’s listing', listed.stdoutTotal));
  } else {
    listingText = utf8(listed.stdout);
    listing.textContent = listingText;
  }

  let document_ = null;
  if (json.stdoutTotal === json.stdout.length && json.stdout.length > 0) {
    try {
      document_ = JSON.parse(utf8(json.stdout));
    } catch {
      document_ = null;
    }
  }
  if (document_ === null) {
    const said = messageText(json.stderr).trim();
    if (json.stdoutTotal > json.stdout.length) verdicts.append(tooLarge('d88info’s JSON document', json.stdoutTotal));
    else verdicts.append(paragraph('not-d88', `d88info could not read ${name}${said ? `: ${said}` : ` (exit status ${json.status})`}`));
  } else if (!document_.looks_like_d88) {
    verdicts.dataset.looksLikeD88 = 'false';
    verdicts.append(paragraph('not-d88', `${name} does not look like a D88 image: ${document_.reason}`));
  } else {
    verdicts.dataset.looksLikeD88 = 'true';
    showVerdicts(document_.regions, regionLines(listingText));
    if (document_.disks.length > 0) {
      map.append(renderMap(document_.disks[0], document_.regions, showDetail));
    }
  }

  savedFiles = cut.files;
  for (const [region, button] of Object.entries(saveButtons)) {
    const bytes = cut.files.get(region);
    button.disabled = bytes === undefined;
    button.textContent = bytes === undefined ? `Save ${region}` : `Save ${region} (${count(bytes.length)} bytes)`;
  }
  let said = messageText(cut.stdout) + messageText(cut.stderr);
  if (cut.status !== 0) said += `(d88cut ended with exit status ${cut.status})\n`;
  messages.textContent = said;
}

function save(name) {
  const bytes = savedFiles.get(name);
  if (bytes === undefined) return;
  const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  // The download has its own reference by the time this runs.
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

function fail(message) {
  progress.hidden = true;
  setStatus('failed', `The page failed: ${message}`);
}

function read(file) {
  if (worker) worker.terminate();
  reset();
  const started = performance.now();
  try {
    modules ??= { d88info: decodeModule('d88info-wasm'), d88cut: decodeModule('d88cut-wasm') };
    workerUrl ??= URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' }));
    worker = new Worker(workerUrl);
  } catch (error) {
    fail(error.message);
    return;
  }
  const own = worker;
  setStatus('working', `Reading ${file.name} (${count(file.size)} bytes)…`);
  progress.hidden = file.size < LARGE;
  progress.removeAttribute('value');
  own.onmessage = (event) => {
    if (own !== worker) return;
    const message = event.data;
    if (message.type === 'progress') {
      const share = message.size > 0 ? message.highest / message.size : 1;
      progress.value = share;
      setStatus('working', `${message.step}: ${count(message.read)} bytes of ${file.name} read, up to offset ${count(message.highest)} of ${count(message.size)}`);
    } else if (message.type === 'result') {
      own.terminate();
      worker = null;
      try {
        showResults(file, message);
      } catch (error) {
        fail(error.message);
        return;
      }
      progress.hidden = true;
      const ms = Math.round(performance.now() - started);
      setStatus('done', `Done: ${file.name} (${count(file.size)} bytes) read in ${count(ms)} ms.`);
    } else if (message.type === 'error') {
      fail(message.message);
    }
  };
  own.onerror = (event) => {
    event.preventDefault();
    if (own === worker) fail(event.message || 'the worker stopped');
  };
  own.postMessage({ file, modules: { d88info: modules.d88info.slice(), d88cut: modules.d88cut.slice() } });
}

input.addEventListener('change', () => {
  if (input.files.length > 0) read(input.files[0]);
});
for (const [region, button] of Object.entries(saveButtons)) {
  button.addEventListener('click', () => save(region));
}

// A file dropped anywhere on the page is read like a chosen one.
let dragDepth = 0;
const carriesFiles = (event) => Array.from(event.dataTransfer?.types ?? []).includes('Files');
document.addEventListener('dragenter', (event) => {
  if (!carriesFiles(event)) return;
  dragDepth += 1;
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => {
  dragDepth = Math.max(0, dragDepth - 1);
  if (dragDepth === 0) document.body.classList.remove('dragging');
});
document.addEventListener('dragover', (event) => {
  if (!carriesFiles(event)) return;
  event.preventDefault();
  event.dataTransfer.dropEffect = 'copy';
});
document.addEventListener('drop', (event) => {
  if (!carriesFiles(event)) return;
  event.preventDefault();
  dragDepth = 0;
  document.body.classList.remove('dragging');
  const file = event.dataTransfer.files[0];
  if (file) read(file);
});
