// The map of one disk: an SVG with a row for each entry of the track table
// and a cell for each record, in stored order, all as d88info's JSON
// document gives them: the rows are its "tracks", a record's marks are its
// "problems", and a region's outline goes round the records its "sectors"
// name. The map only draws.
//
// Each cell is <rect class="cell" data-track data-record data-state
// data-problems data-region> with a <title>: data-state "whole" or
// "problem", data-problems the record's kinds, data-region the regions that
// read it. A track without records to draw, one the image does not give
// or one whose listing the end of the file stopped before its first
// record, is one cell with the track's state and listing_end as
// data-state and data-listing-end, and no data-record. Each region that
// read a record gets <path class="region" data-region> round its cells,
// and its name as an HTML <span class="region-label" data-region>, in a
// strip of its own above the region's first row, where no record is: it
// moves along it to stay in view, and covers none.

const SVG = 'http://www.w3.org/2000/svg';
const LABEL_WIDTH = 66;
const HEADER = 16;
const CELL_WIDTH = 14;
const CELL_HEIGHT = 10;
const PITCH_X = 16;
const PITCH_Y = 12;
const MISSING_CELLS = 4;
const RIGHT_MARGIN = 4;
// The height of the strip that holds regions' names.
const STRIP = 16;

function hex(value) {
  return `0x${value.toString(16).toUpperCase().padStart(2, '0')}`;
}

function element(name, attributes = {}, text) {
  const node = document.createElementNS(SVG, name);
  for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, String(value));
  if (text !== undefined) node.textContent = text;
  return node;
}

function trackHeading(track) {
  return `track ${track.track} (cylinder ${track.cylinder}, side ${track.side})`;
}

/**
 * What a cell says, as { heading, state, lines, problems }: its title is
 * these joined by line breaks, and the detail box shows them.
 */
function describeRecord(track, index, sector, reads) {
  const lines = [`C ${sector.c}, H ${sector.h}, R ${sector.r}, N ${sector.n}`];
  let size = `${sector.length} data bytes`;
  if (sector.available < sector.length) size += `, ${sector.available} of them in the file`;
  lines.push(size);
  const marks = [];
  if (sector.deleted !== 0) marks.push(`deleted mark ${hex(sector.deleted)}`);
  if (sector.status !== 0) marks.push(`status ${hex(sector.status)}`);
  if (marks.length > 0) lines.push(marks.join(', '));
  for (const { name, bytes } of reads) lines.push(`${name} takes ${bytes} bytes of it`);
  const problems = track.problems.filter((p) => p.record === index).map((p) => p.message);
  const state = sector.problems.length > 0 ? `problems: ${sector.problems.join(', ')}` : 'whole';
  return { heading: `${trackHeading(track)}, record ${index}`, state, lines, problems };
}

function describeTrack(track) {
  return { heading: trackHeading(track), state: track.state, lines: [], problems: track.problems.map((p) => p.message) };
}

export function descriptionText(description) {
  return [description.heading, description.state, ...description.lines, ...description.problems].join('\n');
}

// The outline of a set of cells of the grid, given as "row,column" keys,
// with `rowTop[row]` the y of each row's cells: the sides of each cell that
// no other cell of the set shares. A cell's side runs on to the row below
// when that row's cell is in the set, across any strip between them.
function outlinePath(cells, rowTop) {
  const gap = (PITCH_Y - CELL_HEIGHT) / 2;
  const parts = [];
  for (const key of cells) {
    const [row, column] = key.split(',').map(Number);
    const left = LABEL_WIDTH + column * PITCH_X - (PITCH_X - CELL_WIDTH) / 2;
    const top = rowTop[row] - gap;
    const right = left + PITCH_X;
    const below = cells.has(`${row + 1},${column}`);
    const bottom = below ? rowTop[row + 1] - gap : rowTop[row] + CELL_HEIGHT + gap;
    if (!cells.has(`${row - 1},${column}`)) parts.push(`M${left} ${top}H${right}`);
    if (!below) parts.push(`M${left} ${bottom}H${right}`);
    if (!cells.has(`${row},${column - 1}`)) parts.push(`M${left} ${top}V${bottom}`);
    if (!cells.has(`${row},${column + 1}`)) parts.push(`M${right} ${top}V${bottom}`);
  }
  return parts.join('');
}

// A track with no record to draw gets one cell of its own.
const recordless = (track) => !track.present || (track.sectors.length === 0 && track.listing_end === 'end-of-file');

/**
 * Draws disk `disk` (from d88info's JSON) with `regions` (those read from
 * it) into a new element, which it returns. `onPoint(description)` is called
 * when a cell is pointed at, and with null when the pointer leaves the map;
 * `onChoose({ description, cell, track, sector })` when one is tapped,
 * clicked or reached with the keyboard (sector null for a track drawn
 * without records).
 */
export function renderMap(disk, regions, { onPoint, onChoose }) {
  // Which regions read each record, and how much of it.
  const reads = new Map();
  for (const region of regions) {
    for (const sector of region.sectors) {
      const key = `${sector.track},${sector.record}`;
      if (!reads.has(key)) reads.set(key, []);
      reads.get(key).push({ name: region.name, bytes: sector.bytes });
    }
  }

  // Where each region's records are on the grid, as "row,column", and the
  // rows above which a strip holds the names of the regions that start
  // there.
  const rowOfTrack = new Map(disk.tracks.map((track, at) => [track.track, at]));
  const outlines = new Map();
  for (const region of regions) {
    const owned = new Set();
    for (const sector of region.sectors) {
      const row = rowOfTrack.get(sector.track);
      if (row !== undefined && sector.record !== null && sector.record < disk.tracks[row].sectors.length) {
        owned.add(`${row},${sector.record}`);
      }
    }
    if (owned.size > 0) outlines.set(region.name, owned);
  }
  const strips = new Map();
  regions.forEach((region, order) => {
    const owned = outlines.get(region.name);
    if (owned === undefined) return;
    const firstRow = Math.min(...[...owned].map((key) => Number(key.split(',')[0])));
    if (!strips.has(firstRow)) strips.set(firstRow, []);
    strips.get(firstRow).push({ region, order });
  });
  const rowTop = [];
  let y = HEADER;
  disk.tracks.forEach((_, at) => {
    if (strips.has(at)) y += STRIP;
    rowTop.push(y);
    y += PITCH_Y;
  });

  const widest = disk.tracks.reduce((most, t) => Math.max(most, t.sectors.length), MISSING_CELLS);
  const width = LABEL_WIDTH + widest * PITCH_X + RIGHT_MARGIN;
  const height = y + 4;
  const svg = element('svg', {
    width,
    height,
    viewBox: `0 0 ${width} ${height}`,
    role: 'group',
    // The records take the focus, not the map round them.
    tabindex: -1,
    'aria-label': `map of disk ${disk.index}: ${disk.tracks.length} tracks, one row each; arrow keys move between records`,
  });
  const canvas = document.createElement('div');
  canvas.className = 'map-canvas';
  canvas.style.width = `${width}px`;
  canvas.style.height = `${height}px`;
  canvas.append(svg);
  svg.append(
    element('text', { class: 'map-head', x: 28, y: 11, 'text-anchor': 'end' }, 'track'),
    element('text', { class: 'map-head', x: 33, y: 11 }, 'C/H'),
    element('text', { class: 'map-head', x: LABEL_WIDTH, y: 11 }, 'records, in stored order'),
  );

  // What each cell shows and the record it is: { description, track, sector }.
  const cellsShown = new Map();
  const rows = [];
  const rowOf = new Map();
  const cells = element('g', { class: 'cells' });
  disk.tracks.forEach((track, at) => {
    const top = rowTop[at];
    const row = [];
    rows.push(row);
    const label = element('g', { class: 'row-label', 'data-state': track.state });
    label.append(
      element('text', { x: 28, y: top + CELL_HEIGHT - 1, 'text-anchor': 'end' }, track.track),
      element('text', { x: 33, y: top + CELL_HEIGHT - 1 }, `${track.cylinder}/${track.side}`),
    );
    svg.append(label);

    const addCell = (x, cellWidth, attributes, description, sector) => {
      const cell = element('rect', {
        class: 'cell',
        x,
        y: top,
        width: cellWidth,
        height: CELL_HEIGHT,
        tabindex: -1,
        ...attributes,
      });
      cell.append(element('title', {}, descriptionText(description)));
      cellsShown.set(cell, { description, track, sector });
      rowOf.set(cell, at);
      row.push(cell);
      return cell;
    };

    if (recordless(track)) {
      cells.append(addCell(LABEL_WIDTH, MISSING_CELLS * PITCH_X - (PITCH_X - CELL_WIDTH),
        { 'data-track': track.track, 'data-state': track.state, 'data-listing-end': track.listing_end },
        describeTrack(track), null));
      return;
    }
    if (track.sectors.length === 0 && track.listing_end === 'not-listed') {
      svg.append(element('text', { class: 'row-note', x: LABEL_WIDTH, y: top + CELL_HEIGHT - 1 }, 'not listed'));
    }
    track.sectors.forEach((sector, index) => {
      const x = LABEL_WIDTH + index * PITCH_X;
      const readBy = reads.get(`${track.track},${index}`) ?? [];
      const attributes = {
        'data-track': track.track,
        'data-record': index,
        'data-state': sector.problems.length > 0 ? 'problem' : 'whole',
        'data-problems': sector.problems.join(' '),
      };
      if (readBy.length > 0) attributes['data-region'] = readBy.map((read) => read.name).join(' ');
      // One band of each kind of problem, under the cell that takes the
      // pointer and the focus.
      sector.problems.forEach((kind, band) => {
        const bandHeight = CELL_HEIGHT / sector.problems.length;
        cells.append(element('rect', {
          class: 'band', 'data-kind': kind, x, y: top + band * bandHeight, width: CELL_WIDTH, height: bandHeight,
        }));
      });
      cells.append(addCell(x, CELL_WIDTH, attributes, describeRecord(track, index, sector, readBy), sector));
    });
  });
  svg.append(cells);

  regions.forEach((region, order) => {
    const owned = outlines.get(region.name);
    if (owned === undefined) return;
    const path = element('path', {
      class: 'region',
      'data-region': region.name,
      'data-order': order,
      'data-status': region.status,
      d: outlinePath(owned, rowTop),
    });
    const end = region.end ? `, to track ${region.end.track} R ${region.end.r}` : '';
    path.append(element('title', {}, `${region.name} (${region.status}): the records it read${end}`));
    svg.append(path);
  });
  for (const [firstRow, starting] of strips) {
    // The names, in HTML, whose box is as wide as their words, so that no
    // edge of the SVG cuts them.
    const strip = document.createElement('div');
    strip.className = 'region-labels';
    strip.dataset.x = LABEL_WIDTH;
    strip.style.left = `${LABEL_WIDTH}px`;
    strip.style.top = `${rowTop[firstRow] - STRIP + 1}px`;
    for (const { region, order } of starting) {
      const label = document.createElement('span');
      label.className = 'region-label';
      label.dataset.region = region.name;
      label.dataset.order = order;
      label.textContent = region.name;
      strip.append(label);
    }
    canvas.append(strip);
  }

  // One tab stop for the whole map; arrow keys move between records.
  const all = rows.flat();
  if (all.length > 0) all[0].setAttribute('tabindex', '0');
  const focusCell = (cell) => {
    for (const other of svg.querySelectorAll('rect.cell[tabindex="0"]')) other.setAttribute('tabindex', '-1');
    cell.setAttribute('tabindex', '0');
    cell.focus();
  };
  svg.addEventListener('pointerover', (event) => {
    const shown = cellsShown.get(event.target);
    if (shown !== undefined) onPoint(shown.description);
  });
  svg.addEventListener('pointerleave', () => onPoint(null));
  svg.addEventListener('focusin', (event) => {
    const cell = event.target;
    if (cellsShown.has(cell)) onChoose({ cell, ...cellsShown.get(cell) });
  });
  svg.addEventListener('click', (event) => {
    if (cellsShown.has(event.target)) focusCell(event.target);
  });
  svg.addEventListener('keydown', (event) => {
    const cell = event.target;
    if (!cellsShown.has(cell)) return;
    const at = rowOf.get(cell);
    const row = rows[at];
    const column = row.indexOf(cell);
    const rowWith = (step) => {
      for (let n = at + step; n >= 0 && n < rows.length; n += step) if (rows[n].length > 0) return rows[n];
      return null;
    };
    let next = null;
    if (event.key === 'ArrowRight') next = row[column + 1] ?? null;
    else if (event.key === 'ArrowLeft') next = row[column - 1] ?? null;
    else if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      const other = rowWith(event.key === 'ArrowDown' ? 1 : -1);
      if (other) next = other[Math.min(column, other.length - 1)];
    } else if (event.key === 'Home') next = row[0];
    else if (event.key === 'End') next = row[row.length - 1];
    else return;
    event.preventDefault();
    if (next) focusCell(next);
  });
  return canvas;
}

/**
 * Moves each strip of regions' names on the map in `box` (the element it
 * scrolls in) along its row, as little as keeps it whole in view; call it
 * when the box scrolls or changes size.
 */
export function keepLabelsInView(box) {
  const left = box.scrollLeft;
  const right = left + box.clientWidth;
  for (const strip of box.querySelectorAll('.region-labels')) {
    const own = Number(strip.dataset.x);
    const at = Math.max(left + 2, Math.min(own, right - strip.offsetWidth - 2));
    strip.style.left = `${at}px`;
  }
}
