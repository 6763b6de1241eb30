// The page: takes an image from the file chooser or a drop, has the worker
// run d88info.wasm and d88cut.wasm on it, and shows what they said. What
// it shows of the image is the programs': the regions, their verdicts and
// the map come from d88info's JSON document, the listing is d88info's, and
// the saved files are the bytes d88cut wrote; how the page words them is
// in outcome.js. Only a file the page could not read itself is told in
// its own words.
import workerSource from 'd88-worker-source';
import { renderMap } from './map.js';
import { count, describeOutcome } from './outcome.js';

// Larger images show a progress bar while they are read.
const LARGE = 8 * 1024 * 1024;

const $ = (selector) => document.querySelector(selector);
const input = $('#image');
const status = $('#status');
const progress = $('#progress');
const verdicts = $('#verdicts');
const map = $('#map');
const detail = $('#cell-detail');
const listing = $('#listing');
const messages = $('#messages');
const saves = $('#saves');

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

function setStatus(state, text) {
  status.dataset.state = state;
  status.textContent = text;
}

function reset() {
  verdicts.replaceChildren();
  delete verdicts.dataset.looksLikeD88;
  map.replaceChildren();
  detail.replaceChildren(paragraph('hint', 'Point at, tap or focus a record to see it here.'));
  listing.replaceChildren();
  messages.replaceChildren();
  saves.replaceChildren();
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

function showVerdicts(shown) {
  for (const verdict of shown.verdicts) {
    const box = document.createElement('div');
    box.className = 'verdict';
    box.dataset.region = verdict.name;
    box.dataset.status = verdict.status;
    if (!verdict.cut) box.dataset.cut = 'false';
    const name = document.createElement('span');
    name.className = 'name';
    name.textContent = `${verdict.name}:`;
    const outcome = document.createElement('span');
    outcome.className = 'outcome';
    outcome.textContent = verdict.outcome;
    box.append(name, ' ', outcome);
    if (verdict.why) {
      const why = document.createElement('span');
      why.className = 'why';
      why.textContent = verdict.why;
      box.append(why);
    }
    for (const [className, lines] of [['flagged', verdict.flagged], ['passed-over', verdict.passedOver]]) {
      if (lines.length === 0) continue;
      const list = document.createElement('ul');
      list.className = className;
      for (const line of lines) {
        const item = document.createElement('li');
        item.textContent = line;
        list.append(item);
      }
      box.append(list);
    }
    verdicts.append(box);
  }
}

function showListing({ text, tooLarge, failure }) {
  // The listing, byte for byte as the native tool prints it, then how a
  // failed run ended, so that what it printed before is not taken for all.
  if (tooLarge !== null) {
    listing.append(paragraph('too-large', `d88info’s listing is ${count(tooLarge)} bytes, too large to show here.`));
  } else {
    listing.textContent = text;
  }
  if (failure !== null) {
    const end = document.createElement('span');
    end.className = 'failed';
    end.textContent = `${text && !text.endsWith('\n') ? '\n' : ''}${failure}`;
    listing.append(end);
  }
}

function showResults(file, message) {
  const shown = describeOutcome(file.name, message);
  if (shown.unreadable !== null) {
    verdicts.append(paragraph('unreadable', shown.unreadable.text));
    if (shown.unreadable.why) verdicts.append(paragraph('why', shown.unreadable.why));
  } else {
    if (shown.notice !== null) verdicts.append(paragraph(shown.notice.kind, shown.notice.text));
    if (shown.looksLikeD88 !== null) verdicts.dataset.looksLikeD88 = String(shown.looksLikeD88);
    showVerdicts(shown);
    if (shown.document !== null && shown.document.disks.length > 0) {
      map.append(renderMap(shown.document.disks[0], shown.document.regions, showDetail));
    }
    showListing(shown.listing);
  }
  for (const { name, bytes, label } of shown.saves) {
    const button = document.createElement('button');
    button.type = 'button';
    button.id = `save-${name}`;
    button.dataset.region = name;
    button.textContent = label;
    button.disabled = bytes === null;
    button.addEventListener('click', () => save(name, bytes));
    saves.append(button);
  }
  messages.textContent = shown.messages;
  return shown;
}

function save(name, bytes) {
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
      let shown;
      try {
        shown = showResults(file, message);
      } catch (error) {
        fail(error.message);
        return;
      }
      progress.hidden = true;
      const ms = Math.round(performance.now() - started);
      if (shown.unreadable !== null) setStatus('done', `${file.name} could not be read.`);
      else setStatus('done', `Done: ${file.name} (${count(file.size)} bytes) read in ${count(ms)} ms.`);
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
