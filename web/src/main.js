// The page: takes an image from the file chooser or a drop, has the worker
// run d88info.wasm and d88cut.wasm on it, and shows what they said. What
// it shows of the image is the programs': the regions, their verdicts and
// the map come from d88info's JSON document, the listing is d88info's, and
// the saved files are the bytes d88cut wrote; how the page words them is
// in outcome.js. Only a file the page could not read itself is told in
// its own words. A record chosen on the map has its bytes read by the
// worker, from the image itself, for the hex view. Several images chosen
// or dropped at once, or a folder, are a collection: a table of what
// d88info says of each, from which any is opened as one image is.
import workerSource from 'd88-worker-source';
import { archiveOf } from './collection.js';
import { hexRows } from './hex.js';
import { keepLabelsInView, renderMap } from './map.js';
import { count, describeOutcome, summarizeImage } from './outcome.js';

// Larger images show a progress bar while they are read.
const LARGE = 8 * 1024 * 1024;
// A record's "position" is that of its 16-byte header; its data follows.
const RECORD_HEADER = 16;

const $ = (selector) => document.querySelector(selector);
const input = $('#image');
const fileName = $('#file-name');
const status = $('#status');
const progress = $('#progress');
const verdictsSection = $('#verdicts-section');
const verdicts = $('#verdicts');
const mapSection = $('#map-section');
const mapHeading = $('#map-heading');
const diskChoice = $('#disk');
const map = $('#map');
const detail = $('#cell-detail');
const hexAbout = $('#hex-about');
const hexView = $('#hex');
const listingSection = $('#listing-section');
const listing = $('#listing');
const messagesBox = $('#messages-box');
const messages = $('#messages');
const saves = $('#saves');
const folderInput = $('#folder');
const collection = $('#collection');
const collectionHead = $('#collection-table thead tr');
const collectionBody = $('#collection-table tbody');
const collectionAbout = $('#collection-about');
const saveAll = $('#save-all');

// The modules travel gzipped and base64-encoded in the page itself, so
// that it needs no request: decoded once, copied to each run's worker,
// which unzips them.
function decodeModule(id) {
  const text = document.getElementById(id).textContent.trim();
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

let modules = null;
let workerUrl = null;
// The worker of the image shown, which reads its records' bytes too.
let worker = null;
let shownDocument = null;
// The record chosen on the map: { disk, description, cell, track, sector }.
let chosen = null;
let readsAsked = 0;
// The collection's own worker, and what the page keeps of it: {
//   images: [{ file, path, summary }] in the table's order, summary null
//     until the image is read (see summarizeImage);
//   regions: the names of the regions' columns, once a document gave them;
//   archive: the ZIP's name; done: whether every image is read. }
let collector = null;
let collected = null;

const DETAIL_HINT = 'Point at, tap or focus a record to see it here.';
const HEX_HINT = 'Choose a record (click or tap it, or Tab to the map and move with the arrow keys) to see its bytes here.';

function setStatus(state, text) {
  status.dataset.state = state;
  status.textContent = text;
}

// What has nothing to show is hidden, until an image gives it something.
function reset() {
  verdictsSection.hidden = true;
  listingSection.hidden = true;
  messagesBox.hidden = true;
  verdicts.replaceChildren();
  delete verdicts.dataset.looksLikeD88;
  mapSection.hidden = true;
  diskChoice.replaceChildren();
  shownDocument = null;
  clearMap();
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

function clearMap() {
  map.replaceChildren();
  chosen = null;
  readsAsked += 1;
  showDetail(null);
  hexAbout.textContent = HEX_HINT;
  hexView.replaceChildren();
  hexView.dataset.state = 'none';
  for (const key of ['disk', 'track', 'record']) delete hexView.dataset[key];
}

function showDetail(description) {
  if (description === null) {
    detail.replaceChildren(paragraph('hint', DETAIL_HINT));
    return;
  }
  const parts = [paragraph('heading', description.heading), paragraph('state', description.state)];
  for (const line of description.lines) parts.push(paragraph('', line));
  for (const problem of description.problems) parts.push(paragraph('problem', problem));
  detail.replaceChildren(...parts);
}

// The pointer shows what it is over; away from the map, the record chosen.
function point(description) {
  showDetail(description ?? chosen?.description ?? null);
}

// The map, the detail and the hex view follow one record.
function choose(choice) {
  for (const other of map.querySelectorAll('rect.cell.current')) other.classList.remove('current');
  choice.cell.classList.add('current');
  chosen = { disk: Number(diskChoice.value), ...choice };
  showDetail(choice.description);
  const id = ++readsAsked;
  const { sector } = choice;
  hexView.replaceChildren();
  Object.assign(hexView.dataset, { state: 'reading', disk: chosen.disk, track: choice.track.track });
  if (sector === null) {
    delete hexView.dataset.record;
    hexView.dataset.state = 'none';
    hexAbout.textContent = `${choice.description.heading}: d88info lists no record of this track, so there are no bytes to show.`;
    return;
  }
  hexView.dataset.record = choice.cell.dataset.record;
  const start = sector.position + RECORD_HEADER;
  let about = `${choice.description.heading}: ${count(sector.available)} data bytes from file offset ${count(start)}`;
  if (sector.available < sector.length) about += ` (${count(sector.length)} by its header; the file ends first)`;
  hexAbout.textContent = `${about}. The offsets on the left count from its first byte, in hex.`;
  if (sector.available === 0) {
    hexView.dataset.state = 'shown';
    return;
  }
  worker.postMessage({ type: 'read', id, start, end: start + sector.available });
}

function showBytes({ id, bytes, reason }) {
  if (id !== readsAsked) return;
  if (bytes === null) {
    hexView.dataset.state = 'failed';
    hexView.textContent = `These bytes could not be read (${reason}): the file has changed or is gone since it was chosen.`;
    return;
  }
  hexView.textContent = hexRows(bytes);
  hexView.dataset.state = 'shown';
}

function showDisk(index) {
  clearMap();
  const disk = shownDocument.disks.find((each) => each.index === index);
  mapHeading.textContent = `Map of disk ${index}`;
  // The regions are disk 0's: d88cut cuts nothing from the others.
  const regions = index === 0 ? shownDocument.regions : [];
  map.append(renderMap(disk, regions, { onPoint: point, onChoose: choose }));
  map.scrollTo(0, 0);
  keepLabelsInView(map);
}

function showMap(found) {
  shownDocument = found;
  for (const disk of found.disks) {
    const option = document.createElement('option');
    option.value = String(disk.index);
    option.textContent = `disk ${disk.index}: ${disk.name ? `“${disk.name}”` : 'no name'}, ${disk.media}`;
    diskChoice.append(option);
  }
  diskChoice.value = '0';
  mapSection.hidden = false;
  showDisk(0);
}

// Each region's lines: the first is its verdict, the others its details.
function showVerdicts(shown) {
  for (const verdict of shown.verdicts) {
    const box = document.createElement('div');
    box.className = 'verdict';
    box.dataset.region = verdict.name;
    box.dataset.status = verdict.status;
    if (!verdict.cut) box.dataset.cut = 'false';
    const [first, ...details] = verdict.lines;
    const outcome = paragraph('outcome', '');
    const named = `${verdict.name}: `;
    if (first.startsWith(named)) {
      const name = document.createElement('span');
      name.className = 'name';
      name.textContent = named.trimEnd();
      outcome.append(name, ` ${first.slice(named.length)}`);
    } else {
      outcome.textContent = first;
    }
    box.append(outcome);
    if (details.length > 0) {
      const list = document.createElement('ul');
      list.className = 'details';
      for (const line of details) {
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
  listingSection.hidden = tooLarge === null && !text && failure === null;
  if (failure !== null) {
    const end = document.createElement('span');
    end.className = 'failed';
    end.textContent = `${text && !text.endsWith('\n') ? '\n' : ''}${failure}`;
    listing.append(end);
  }
}

function showResults(file, message) {
  const shown = describeOutcome(file.name, message);
  verdictsSection.hidden = false;
  if (shown.unreadable !== null) {
    verdicts.append(paragraph('unreadable', shown.unreadable.text));
    if (shown.unreadable.why) verdicts.append(paragraph('why', shown.unreadable.why));
  } else {
    if (shown.notice !== null) verdicts.append(paragraph(shown.notice.kind, shown.notice.text));
    if (shown.looksLikeD88 !== null) verdicts.dataset.looksLikeD88 = String(shown.looksLikeD88);
    showVerdicts(shown);
    if (shown.document !== null && shown.document.disks.length > 0) showMap(shown.document);
    showListing(shown.listing);
  }
  for (const { name, bytes, label } of shown.saves) {
    const button = document.createElement('button');
    button.type = 'button';
    button.id = `save-${name}`;
    button.dataset.region = name;
    button.textContent = label;
    button.addEventListener('click', () => save(name, bytes));
    saves.append(button);
  }
  messages.textContent = shown.messages;
  messagesBox.hidden = !shown.messages;
  return shown;
}

function save(name, bytes, type = 'application/octet-stream') {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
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

function startWorker() {
  modules ??= { d88info: decodeModule('d88info-wasm'), d88cut: decodeModule('d88cut-wasm') };
  workerUrl ??= URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' }));
  return new Worker(workerUrl);
}

const moduleCopies = () => ({ d88info: modules.d88info.slice(), d88cut: modules.d88cut.slice() });

function stopCollection() {
  if (collector) collector.terminate();
  collector = null;
  collected = null;
  collection.hidden = true;
  collectionBody.replaceChildren();
  saveAll.hidden = true;
}

// One image, in full; from the collection's table, with the table kept.
function read(file, { fromTable = false } = {}) {
  if (worker) worker.terminate();
  worker = null;
  if (!fromTable) stopCollection();
  reset();
  fileName.textContent = file.name;
  if (!fromTable) window.scrollTo({ top: 0, left: 0, behavior: 'instant' });
  const started = performance.now();
  try {
    worker = startWorker();
  } catch (error) {
    fail(error.message);
    return;
  }
  const own = worker;
  setStatus('working', `Reading ${file.name} (${count(file.size)} bytes)…`);
  progress.hidden = file.size < LARGE;
  progress.removeAttribute('value');
  // One bar for the three runs: each takes a third, and within its third
  // goes as far as the furthest byte it has read; it never goes back.
  let done = 0;
  own.onmessage = (event) => {
    if (own !== worker) return;
    const message = event.data;
    if (message.type === 'progress') {
      const within = message.size > 0 ? Math.min(1, message.highest / message.size) : 1;
      done = Math.max(done, (message.step + within) / message.steps);
      progress.value = done;
      setStatus('working', `Reading ${file.name}: ${message.words}, step ${message.step + 1} of ${message.steps}…`);
    } else if (message.type === 'bytes') {
      showBytes(message);
    } else if (message.type === 'result') {
      // The worker stays, to read the bytes of the records chosen.
      let shown;
      try {
        shown = showResults(file, message);
      } catch (error) {
        fail(error.message);
        return;
      }
      progress.value = 1;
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
  own.postMessage({ type: 'run', file, modules: moduleCopies() });
}

function cell(className, text) {
  const td = document.createElement('td');
  td.className = className;
  td.textContent = text;
  return td;
}

function headOf(text) {
  const th = document.createElement('th');
  th.scope = 'col';
  th.textContent = text;
  return th;
}

// Text that may take two lines of a narrow table, and no more: it breaks
// between words, after a "/" or before a ".", never inside a word (a name
// such as "normal.d88" broke anywhere in a column squeezed to one letter),
// and what does not fit is cut with an ellipsis, shown whole while its row
// has the focus.
function clipped(className, text) {
  const td = document.createElement('td');
  td.className = className;
  const clip = document.createElement('span');
  clip.className = 'clip';
  for (const [at, part] of text.split(/(?<=\/)|(?=\.)/).entries()) {
    if (at > 0) clip.append(document.createElement('wbr'));
    clip.append(part);
  }
  td.append(clip);
  return td;
}

// A row's cells as its summary now stands; the regions' columns are those
// of the first document read.
function fillRow(row, { file, path, summary }) {
  const name = clipped('name', file.name);
  if (path !== null) name.title = path;
  const cells = [name, cell('disks', summary?.disks ?? '')];
  for (const region of collected.regions) {
    const word = summary === null ? '' : summary.error !== null ? 'error'
      : summary.verdicts.find((verdict) => verdict.name === region)?.word ?? '';
    const verdict = cell('region-verdict', word);
    verdict.dataset.region = region;
    if (word) verdict.dataset.verdict = word.split(':')[0].replaceAll(' ', '-');
    cells.push(verdict);
  }
  cells.push(cell('crc32', summary?.crc32 ?? ''), clipped('note', summary?.error ?? summary?.note ?? ''));
  row.dataset.state = summary === null ? 'waiting' : summary.error !== null ? 'error' : 'read';
  row.replaceChildren(...cells);
}

function fillHead() {
  collectionHead.replaceChildren(headOf('Image'), headOf('Disks'), ...collected.regions.map(headOf),
    headOf('CRC-32'), headOf('Note'));
}

function readCollection(images, archive, about) {
  if (worker) worker.terminate();
  worker = null;
  stopCollection();
  reset();
  window.scrollTo({ top: 0, left: 0, behavior: 'instant' });
  fileName.textContent = about;
  collected = { images: images.map(({ file, path }) => ({ file, path, summary: null })), regions: [], archive, done: false };
  fillHead();
  collectionBody.replaceChildren(...collected.images.map((image, index) => {
    const row = document.createElement('tr');
    row.dataset.file = image.file.name;
    row.dataset.index = String(index);
    fillRow(row, image);
    return row;
  }));
  collectionAbout.textContent = `${count(images.length)} images, read one after another.`;
  collection.hidden = false;
  const started = performance.now();
  try {
    collector = startWorker();
  } catch (error) {
    fail(error.message);
    return;
  }
  const own = collector;
  const total = images.length;
  setStatus('working', `Reading 1 of ${count(total)}: ${images[0].file.name}…`);
  progress.hidden = false;
  progress.value = 0;
  let done = 0;
  const advance = (to) => {
    done = Math.max(done, to);
    progress.value = done;
  };
  own.onmessage = (event) => {
    if (own !== collector) return;
    const message = event.data;
    if (message.type === 'image-progress') {
      const within = message.size > 0 ? Math.min(1, message.highest / message.size) : 1;
      advance((message.index + (message.step + within) / message.steps) / total);
      setStatus('working', `Reading ${count(message.index + 1)} of ${count(total)}: ${collected.images[message.index].file.name}…`);
    } else if (message.type === 'image') {
      const image = collected.images[message.index];
      try {
        image.summary = summarizeImage(image.file.name, message);
      } catch (error) {
        fail(error.message);
        return;
      }
      if (collected.regions.length === 0 && image.summary.verdicts.length > 0) {
        collected.regions = image.summary.verdicts.map((verdict) => verdict.name);
        fillHead();
        collected.images.forEach((each, at) => fillRow(collectionBody.rows[at], each));
      } else {
        fillRow(collectionBody.rows[message.index], image);
      }
      advance((message.index + 1) / total);
      const next = message.index + 1;
      if (next < total) setStatus('working', `Reading ${count(next + 1)} of ${count(total)}: ${collected.images[next].file.name}…`);
    } else if (message.type === 'collection-done') {
      collected.done = true;
      for (const row of collectionBody.rows) row.tabIndex = 0;
      collection.dataset.state = 'done';
      progress.hidden = true;
      saveAll.hidden = !collected.images.some((image) => image.summary.cuts.size > 0);
      const ms = Math.round(performance.now() - started);
      setStatus('done', `Done: ${count(total)} images read in ${count(ms)} ms. Choose one to see it in full.`);
    } else if (message.type === 'error') {
      fail(message.message);
    }
  };
  own.onerror = (event) => {
    event.preventDefault();
    if (own === collector) fail(event.message || 'the worker stopped');
  };
  collection.dataset.state = 'working';
  own.postMessage({ type: 'collection', files: images.map(({ file }) => file), modules: moduleCopies() });
}

function chooseRow(row) {
  if (!collected?.done || !row) return;
  for (const other of collectionBody.querySelectorAll('tr.chosen')) {
    other.classList.remove('chosen');
    other.removeAttribute('aria-current');
  }
  row.classList.add('chosen');
  row.setAttribute('aria-current', 'true');
  read(collected.images[Number(row.dataset.index)].file, { fromTable: true });
}

collectionBody.addEventListener('click', (event) => chooseRow(event.target.closest('tr')));
collectionBody.addEventListener('keydown', (event) => {
  if (event.key !== 'Enter' && event.key !== ' ') return;
  if (event.target.tagName !== 'TR') return;
  event.preventDefault();
  chooseRow(event.target);
});

saveAll.addEventListener('click', () => {
  const zip = archiveOf(collected.images.map(({ file, summary }) => ({ name: file.name, cuts: summary.cuts })));
  save(collected.archive, zip, 'application/zip');
});

// What was chosen or dropped: one image is read in full, more are a
// collection. Inside a folder, a file or folder whose name starts with a
// dot is left out, as a listing of it leaves it out.
const hidden = (path) => path.split('/').slice(1).some((part) => part.startsWith('.'));
const byPath = (a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0);

function take(images, archive, about) {
  if (images.length === 0) {
    stopCollection();
    reset();
    setStatus('idle', 'The folder holds no file to read.');
  } else if (images.length === 1) {
    read(images[0].file);
  } else {
    readCollection(images, archive, about);
  }
}

input.addEventListener('change', () => {
  if (input.files.length === 0) return;
  const files = [...input.files];
  take(files.map((file) => ({ file, path: null })), 'd88cut.zip', `${count(files.length)} images`);
  // So that choosing the same file again, as the page asks of one that
  // changed, is a change too.
  input.value = '';
});

folderInput.addEventListener('change', () => {
  const files = [...folderInput.files];
  folderInput.value = '';
  if (files.length === 0) return;
  const folder = files[0].webkitRelativePath.split('/')[0];
  const images = files.map((file) => ({ file, path: file.webkitRelativePath }))
    .filter((image) => !hidden(image.path)).sort(byPath);
  take(images, `${folder}.zip`, folder);
});

// The files under a dropped folder, each with its path from the folder's
// parent, hidden ones left out.
async function filesUnder(directory) {
  const found = [];
  const reader = directory.createReader();
  for (;;) {
    const entries = await new Promise((done, failed) => reader.readEntries(done, failed));
    if (entries.length === 0) break;
    for (const entry of entries) {
      if (entry.name.startsWith('.')) continue;
      if (entry.isDirectory) {
        found.push(...await filesUnder(entry));
      } else {
        const file = await new Promise((done, failed) => entry.file(done, failed));
        found.push({ file, path: entry.fullPath.replace(/^\//, '') });
      }
    }
  }
  return found;
}

async function takeDropped(items) {
  const folders = items.filter((item) => item.entry?.isDirectory);
  const images = [];
  for (const { entry, file } of items) {
    if (entry?.isDirectory) images.push(...await filesUnder(entry));
    else if (file) images.push({ file, path: entry ? entry.fullPath.replace(/^\//, '') : file.name });
  }
  if (folders.length === 0) {
    take(images.map(({ file }) => ({ file, path: null })), 'd88cut.zip', `${count(images.length)} images`);
    return;
  }
  const alone = folders.length === 1 && items.length === 1;
  take(images.sort(byPath), alone ? `${folders[0].entry.name}.zip` : 'd88cut.zip',
    alone ? folders[0].entry.name : `${count(images.length)} files`);
}

diskChoice.addEventListener('change', () => showDisk(Number(diskChoice.value)));
// Past the box's edge on a narrow screen, a region's name is kept in view.
map.addEventListener('scroll', () => keepLabelsInView(map), { passive: true });
window.addEventListener('resize', () => keepLabelsInView(map));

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
  // The entries are to be had only while the event is handled.
  const items = [...event.dataTransfer.items].filter((item) => item.kind === 'file').map((item) => ({
    entry: item.webkitGetAsEntry?.() ?? null,
    file: item.getAsFile(),
  }));
  takeDropped(items).catch((error) => fail(error.message));
});
