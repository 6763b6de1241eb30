// What the page says of one image, decided from the worker's runs alone
// (see worker.js), so that the page only draws it. A run that did not
// succeed is shown as its program's own message, never as an answer: a
// verdict, a listing or a file to save that the program did not give. The
// regions, their verdicts and every number in them are those of d88info's
// JSON document, and their words are the lines d88info's listing prints.

/** A listing longer than this is not put in the page as text. */
export const SHOW_LIMIT = 16 * 1024 * 1024;

/**
 * A count of bytes or milliseconds in the page's own words, in the one form
 * of the programs' words shown beside them: 57344.
 */
export const count = (n) => String(n);

function utf8(bytes) {
  return new TextDecoder('utf-8', { ignoreBOM: true }).decode(bytes);
}

/**
 * The programs' messages as text: each line UTF-8 if it is that, else
 * Shift_JIS, in which both write the open-failure message.
 */
export function messageText(bytes) {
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

// A region's verdict: the lines d88info's listing prints for it, which
// the document gives as they are, the verdict first.
const verdictOf = (region) => ({ name: region.name, status: region.status, cut: true, lines: region.lines });

// What a run that failed said on standard error, and how it ended.
function failureOf(program, run) {
  const said = messageText(run.stderr).trim();
  const ended = `${program} ended with exit status ${run.status}`;
  return said ? `${said} (${ended})` : ended;
}

function cutMessages(cut) {
  const ended = cut.status === 0 ? '' : `(d88cut ended with exit status ${cut.status})\n`;
  return messageText(cut.stdout) + messageText(cut.stderr) + ended;
}

// What d88info's run with --json printed: { document: the document, or
// null when it printed none or too much to be kept whole; tooLarge: the
// latter }.
function documentOf(json) {
  if (json.stdoutTotal > json.stdout.length) return { document: null, tooLarge: true };
  try {
    return { document: JSON.parse(utf8(json.stdout)), tooLarge: false };
  } catch {
    return { document: null, tooLarge: false };
  }
}

/**
 * Decides what the page shows of `name` from the worker's result message
 * { json, listing, cut, unreadable }. Returns {
 *   unreadable: { text, why } in place of every answer when the page
 *     could not read the file: its own sentence, and what the program
 *     whose read failed said of it ('' if nothing); else null;
 *   notice: { kind: 'failed' | 'not-d88' | 'too-large', text } shown in
 *     place of the verdicts, or null;
 *   looksLikeD88: true, false, or null when d88info gave no document;
 *   document: d88info's JSON document when its verdicts are shown, or null;
 *   verdicts: [{ name, status, cut, lines }], one for each region of the
 *     document: lines, those d88info's listing prints for it, the verdict
 *     first; or, with cut false, for a region d88cut did not write though
 *     the image holds its first sector, what d88cut said of it;
 *   listing: { text, tooLarge, failure }: its text, its size in bytes when
 *     too large to show (text then ''), and how a failed run ended or null;
 *   saves: [{ name, bytes, label }], a button for each file d88cut wrote:
 *     its bytes and the button's words;
 *   messages: what d88cut printed, and how it ended if it failed. }
 */
export function describeOutcome(name, { json, listing, cut, unreadable }) {
  const shown = {
    unreadable: null,
    notice: null,
    looksLikeD88: null,
    document: null,
    verdicts: [],
    listing: { text: '', tooLarge: null, failure: null },
    saves: [],
    messages: '',
  };

  if (unreadable) {
    // What was read before is of a file that is no longer there to cut:
    // only what the program made of the failed read is kept with the
    // page's word, and d88cut's messages if it was d88cut.
    const last = cut ?? listing ?? json;
    let why = '';
    if (last) {
      const program = unreadable.step.split(' ')[0];
      why = last.status === 0 ? messageText(last.stderr).trim() : failureOf(program, last);
    }
    shown.unreadable = {
      text: `${name} could not be read (${unreadable.reason}): it has changed or is gone since it was chosen. Choose it again.`,
      why,
    };
    if (cut) shown.messages = cutMessages(cut);
    return shown;
  }

  if (listing.stdoutTotal > SHOW_LIMIT || listing.stdoutTotal > listing.stdout.length) {
    shown.listing.tooLarge = listing.stdoutTotal;
  } else {
    shown.listing.text = utf8(listing.stdout);
  }
  if (listing.status !== 0) shown.listing.failure = failureOf('d88info', listing);

  const printed = documentOf(json);
  let document = null;
  if (json.status !== 0) {
    shown.notice = { kind: 'failed', text: failureOf('d88info', json) };
  } else if (printed.tooLarge) {
    shown.notice = { kind: 'too-large', text: `d88info’s JSON document is ${count(json.stdoutTotal)} bytes, too large to show here.` };
  } else if (printed.document === null) {
    shown.notice = { kind: 'failed', text: `d88info printed no JSON document for ${name}` };
  } else {
    document = printed.document;
  }
  if (document !== null && !document.looks_like_d88) {
    shown.looksLikeD88 = false;
    // As the listing's first line says it.
    shown.notice = { kind: 'not-d88', text: `${document.file}: does not look like a D88 image: ${document.reason}` };
  } else if (document !== null) {
    shown.looksLikeD88 = true;
    shown.document = document;
  }
  if (document !== null) {
    // d88cut names the region in its message when it fails for that
    // region alone; else the whole message is the reason.
    const cutSaid = messageText(cut.stderr).trim().split('\n');
    for (const region of document.regions) {
      const verdict = verdictOf(region);
      if (region.status !== 'absent' && !cut.files.has(region.name)) {
        const own = cutSaid.filter((text) => text.startsWith(`${region.name}: `));
        verdict.cut = false;
        verdict.lines = own.length > 0 ? own : [failureOf('d88cut', cut)];
      }
      shown.verdicts.push(verdict);
    }
  }

  // A button for each file d88cut wrote, in the document's order of the
  // regions when there is one.
  const files = document !== null ? document.regions.map((region) => region.name) : [...cut.files.keys()];
  for (const file of files.filter((each) => cut.files.has(each))) {
    const bytes = cut.files.get(file);
    const region = document?.regions.find((each) => each.name === file);
    let label = `Save ${file} (${count(bytes.length)} bytes`;
    if (region?.status === 'partial') label += `, ${count(region.read)} of them from the image`;
    shown.saves.push({ name: file, bytes, label: `${label})` });
  }
  shown.messages = cutMessages(cut);
  return shown;
}

/** The table's word for a region d88cut did not write. */
export const NOT_CUT = 'not cut';

/**
 * A region's verdict in one word, as `d88info --summary` prints it:
 * complete, flagged:K, partial:N (the bytes from the image) or absent.
 */
export function regionWord(region) {
  if (region.status === 'complete') return region.flagged > 0 ? `flagged:${region.flagged}` : 'complete';
  if (region.status === 'partial') return `partial:${region.read}`;
  return region.status;
}

/**
 * What the collection's table and archive keep of `name` from the
 * worker's message { json, cut, unreadable } of its image: {
 *   error: why its run failed (the table's row says "error"), or null;
 *   disks, crc32: d88info's, or null with an error;
 *   verdicts: [{ name, word }] for each region of the document (see
 *     regionWord; "not-d88" for a region absent from an image that does not
 *     look like one; NOT_CUT for one d88cut did not write though the image
 *     holds its first sector), empty with an error;
 *   note: d88info's reason for an image that is not D88, and what a d88cut
 *     that failed said, or '';
 *   cuts: Map of the name of each file d88cut wrote to its bytes. }
 */
export function summarizeImage(name, { json, cut, unreadable }) {
  const summary = { error: null, disks: null, crc32: null, verdicts: [], note: '', cuts: new Map() };
  if (unreadable) {
    summary.error = `could not be read (${unreadable.reason}): it has changed or is gone since it was chosen`;
    return summary;
  }
  const { document, tooLarge } = documentOf(json);
  if (tooLarge) {
    summary.error = `d88info’s JSON document is ${count(json.stdoutTotal)} bytes, too large to read here`;
  } else if (document !== null && typeof document.error === 'string') {
    // A failed image has a line of its own, its reason as on standard error.
    summary.error = document.error;
  } else if (json.status !== 0 || document === null) {
    summary.error = failureOf('d88info', json);
  }
  if (cut !== null) summary.cuts = cut.files;
  // On one line, as the note's cell runs lines together.
  if (cut !== null && cut.status !== 0) summary.note = failureOf('d88cut', cut).replaceAll('\n', '; ');
  if (summary.error !== null) return summary;
  summary.disks = document.disks.length;
  summary.crc32 = document.crc32 ?? null;
  for (const region of document.regions) {
    const unlike = !document.looks_like_d88 && region.status === 'absent';
    // What the image holds is not what the user gets when d88cut did not
    // write it: the note says why, in d88cut's words.
    const notCut = region.status !== 'absent' && !cut.files.has(region.name);
    summary.verdicts.push({ name: region.name, word: notCut ? NOT_CUT : unlike ? 'not-d88' : regionWord(region) });
  }
  if (!document.looks_like_d88) summary.note = [document.reason, summary.note].filter(Boolean).join('; ');
  return summary;
}
