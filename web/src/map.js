// The map of disk 0: an SVG with one row per track of the D88 track table
// and one cell per record d88info listed, in stored order, drawn only from
// d88info's JSON document. Nothing about the format is worked out here but
// how to draw what d88info says.
//
// Each cell is <rect class="cell" data-track data-record data-state> with a
// <title>; a track that is listed as not present, or is missing below the
// last one listed, is one cell with data-state="missing" and no
// data-record. Each region gets <rect class="region" data-region> around the
// rows it spans.

const SVG = 'http://www.w3.org/2000/svg';
const TRACKS = 164;
const LABEL_WIDTH = 66;
const HEADER = 16;
const CELL_WIDTH = 14;
const CELL_HEIGHT = 10;
const PITCH_X = 16;
const PITCH_Y = 12;
const MISSING_CELLS = 4;
const REGION_LABEL = 72;

// A record's state, the first of these that holds, as the legend names them.
function stateOf(sector, track) {
  // Data shorter than the sector: fewer bytes than its N means, or than the
  // record says where the file ends first.
  if (sector.length < 128 * 2 ** sector.n || sector.available < sector.length) return 'short';
  if (sector.status !== 0) return 'error';
  if (sector.deleted !== 0) return 'deleted';
  if (sector.c !== track.cylinder || sector.h !== track.side) return 'foreign';
  return 'whole';
}

function hex(value) {
  return `0x${value.toString(16).toUpperCase().padStart(2, '0')}`;
}

function element(name, attributes = {}, text) {
  const node = document.createElementNS(SVG, name);
  for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, String(value));
  if (text !== undefined) node.textContent = text;
  return node;
}

function trackHeading(number, track) {
  if (track === undefined) return `track ${number}`;
  return `track ${number} (cylinder ${track.cylinder}, side ${track.side})`;
}

/**
 * What a cell says, as { heading, lines, problems }: its title is these
 * joined by line breaks, and the detail box shows them.
 */
function describeRecord(track, index, sector, state) {
  const lines = [`C ${sector.c}, H ${sector.h}, R ${sector.r}, N ${sector.n}`];
  let size = `${sector.length} data bytes`;
  if (sector.available < sector.length) size += `, ${sector.available} of them in the file`;
  lines.push(size);
  const marks = [];
  if (sector.deleted !== 0) marks.push(`deleted mark ${hex(sector.deleted)}`);
  if (sector.status !== 0) marks.push(`status ${hex(sector.status)}`);
  if (marks.length > 0) lines.push(marks.join(', '));
  const problems = track.problems.filter((p) => p.record === index).map((p) => p.message);
  return { heading: `${trackHeading(track.track, track)}, record ${index}`, state, lines, problems };
}

function describeMissing(number, track) {
  if (track === undefined) {
    return { heading: trackHeading(number), state: 'missing', lines: ['not in the image'], problems: [] };
  }
  const problems = track.problems.map((p) => p.message);
  return { heading: trackHeading(number, track), state: 'missing', lines: ['not present'], problems };
}

export function descriptionText(description) {
  return [description.heading, ...description.lines, ...description.problems].join('\n');
}

// The last row of a region: for one cut in full, the track where its
// size/256 records of N 1 are all counted, from its first track on; for
// one cut short or not at all, the track where d88cut stopped.
function regionEnd(region, tracksByNumber, lastTrack) {
  if (region.status !== 'complete' && region.stop) return region.stop.track;
  const needed = Math.ceil(region.size / 256);
  let counted = 0;
  for (let number = region.track; number <= lastTrack; ++number) {
    const track = tracksByNumber.get(number);
    if (track === undefined) continue;
    counted += track.sectors.filter((s) => s.n === 1).length;
    if (counted >= needed) return number;
  }
  return lastTrack;
}

/**
 * Draws disk `disk` (from d88info's JSON) with `regions` into a new <svg>,
 * which it returns. `onShow(description)` is called when a cell is pointed
 * at, tapped or focused.
 */
export function renderMap(disk, regions, onShow) {
  const tracksByNumber = new Map(disk.tracks.map((t) => [t.track, t]));
  const lastTrack = disk.tracks.reduce((last, t) => Math.max(last, t.track), -1);
  const widest = disk.tracks.reduce((most, t) => Math.max(most, t.sectors.length), MISSING_CELLS);
  const width = LABEL_WIDTH + widest * PITCH_X + REGION_LABEL;
  const height = HEADER + TRACKS * PITCH_Y + 4;

  const svg = element('svg', {
    width,
    height,
    viewBox: `0 0 ${width} ${height}`,
    role: 'group',
    'aria-label': `map of disk 0: ${TRACKS} tracks, one row each; arrow keys move between records`,
  });
  svg.append(
    element('text', { class: 'map-head', x: 28, y: 11, 'text-anchor': 'end' }, 'track'),
    element('text', { class: 'map-head', x: 33, y: 11 }, 'C/H'),
    element('text', { class: 'map-head', x: LABEL_WIDTH, y: 11 }, 'records, in stored order'),
  );

  const descriptions = new Map();
  const rows = [];
  const cells = element('g', { class: 'cells' });
  for (let number = 0; number < TRACKS; ++number) {
    const y = HEADER + number * PITCH_Y;
    const track = tracksByNumber.get(number);
    const cylinder = track ? track.cylinder : number >> 1;
    const side = track ? track.side : number & 1;
    const row = [];
    rows.push(row);
    const label = element('g', { class: number > lastTrack ? 'row-label empty' : 'row-label' });
    label.append(
      element('text', { x: 28, y: y + CELL_HEIGHT - 1, 'text-anchor': 'end' }, number),
      element('text', { x: 33, y: y + CELL_HEIGHT - 1 }, `${cylinder}/${side}`),
    );
    svg.append(label);
    if (number > lastTrack) continue;

    const addCell = (x, cellWidth, attributes, description) => {
      const cell = element('rect', {
        class: 'cell',
        x,
        y,
        width: cellWidth,
        height: CELL_HEIGHT,
        tabindex: -1,
        ...attributes,
      });
      cell.append(element('title', {}, descriptionText(description)));
      descriptions.set(cell, description);
      cells.append(cell);
      row.push(cell);
    };

    if (track === undefined || !track.present) {
      addCell(LABEL_WIDTH, MISSING_CELLS * PITCH_X - (PITCH_X - CELL_WIDTH),
        { 'data-track': number, 'data-state': 'missing' }, describeMissing(number, track));
      continue;
    }
    if (track.sectors.length === 0 && track.listing_end === 'not-listed') {
      svg.append(element('text', { class: 'row-note', x: LABEL_WIDTH, y: y + CELL_HEIGHT - 1 }, 'not listed'));
    }
    track.sectors.forEach((sector, index) => {
      const state = stateOf(sector, track);
      addCell(LABEL_WIDTH + index * PITCH_X, CELL_WIDTH,
        { 'data-track': number, 'data-record': index, 'data-state': state },
        describeRecord(track, index, sector, state));
    });
  }
  svg.append(cells);

  for (const region of regions) {
    const first = region.track;
    const last = Math.max(first, Math.min(TRACKS - 1, regionEnd(region, tracksByNumber, lastTrack)));
    let across = 0;
    for (let number = first; number <= last; ++number) {
      across = Math.max(across, rows[number].length === 1 && rows[number][0].dataset.state === 'missing'
        ? MISSING_CELLS : (tracksByNumber.get(number)?.sectors.length ?? 0));
    }
    across = Math.max(across, 1);
    const y = HEADER + first * PITCH_Y - 2;
    const box = element('rect', {
      class: 'region',
      'data-region': region.name,
      'data-status': region.status,
      x: LABEL_WIDTH - 3,
      y,
      width: across * PITCH_X + 4,
      height: (last - first + 1) * PITCH_Y + 2,
      rx: 3,
    });
    box.append(element('title', {}, `${region.name}: tracks ${first} to ${last} (${region.status})`));
    svg.append(box, element('text', {
      class: 'region-label',
      'data-region': region.name,
      x: LABEL_WIDTH + across * PITCH_X + 6,
      y: y + 10,
    }, region.name));
  }

  // One tab stop for the whole map; arrow keys move between records.
  const all = rows.flat();
  if (all.length > 0) all[0].setAttribute('tabindex', '0');
  const focusCell = (cell) => {
    for (const other of svg.querySelectorAll('rect.cell[tabindex="0"]')) other.setAttribute('tabindex', '-1');
    cell.setAttribute('tabindex', '0');
    cell.focus();
  };
  const show = (event) => {
    const description = descriptions.get(event.target);
    if (description !== undefined) onShow(description, event.target);
  };
  svg.addEventListener('pointerover', show);
  svg.addEventListener('focusin', show);
  svg.addEventListener('click', (event) => {
    if (descriptions.has(event.target)) focusCell(event.target);
  });
  svg.addEventListener('keydown', (event) => {
    const cell = event.target;
    if (!descriptions.has(cell)) return;
    const number = Number(cell.dataset.track);
    const at = rows[number].indexOf(cell);
    const rowWith = (step) => {
      for (let n = number + step; n >= 0 && n < TRACKS; n += step) if (rows[n].length > 0) return rows[n];
      return null;
    };
    let next = null;
    if (event.key === 'ArrowRight') next = rows[number][at + 1] ?? null;
    else if (event.key === 'ArrowLeft') next = rows[number][at - 1] ?? null;
    else if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      const row = rowWith(event.key === 'ArrowDown' ? 1 : -1);
      if (row) next = row[Math.min(at, row.length - 1)];
    } else if (event.key === 'Home') next = rows[number][0];
    else if (event.key === 'End') next = rows[number][rows[number].length - 1];
    else return;
    event.preventDefault();
    if (next) focusCell(next);
  });
  return svg;
}
