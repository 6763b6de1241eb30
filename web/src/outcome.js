// What the page says of one image, decided from the worker's runs alone
// (see worker.js), so that the page only draws it. A run that did not
// succeed is shown as its program's own message, never as an answer: a
// verdict, a listing or a file to save that the program did not give.

/** A listing longer than this is not put in the page as text. */
export const SHOW_LIMIT = 16 * 1024 * 1024;

const REGIONS = ['PROG', 'MUSMOD'];

/** A count of bytes or milliseconds as the page's own words give it: 57,344. */
export const count = (n) => n.toLocaleString('en');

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

/**
 * d88info's own lines for the regions, "  NAME: HEAD; WHY" after the line
 * that opens them, as a Map of NAME to { head, why }.
 */
export function regionLines(text) {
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
 *   verdicts: [{ name, status, cut, outcome, why }], cut false for a
 *     region d88info can cut but a failed d88cut did not;
 *   listing: { text, tooLarge, failure }: its text, its size in bytes when
 *     too large to show (text then ''), and how a failed run ended or null;
 *   saves: a Map of region name to the bytes d88cut wrote;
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
    saves: new Map(),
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

  let document = null;
  if (json.status !== 0) {
    shown.notice = { kind: 'failed', text: failureOf('d88info', json) };
  } else if (json.stdoutTotal > json.stdout.length) {
    shown.notice = { kind: 'too-large', text: `d88info’s JSON document is ${count(json.stdoutTotal)} bytes, too large to show here.` };
  } else {
    try {
      document = JSON.parse(utf8(json.stdout));
    } catch {
      shown.notice = { kind: 'failed', text: `d88info printed no JSON document for ${name}` };
    }
  }
  if (document !== null && !document.looks_like_d88) {
    shown.looksLikeD88 = false;
    shown.notice = { kind: 'not-d88', text: `${name} does not look like a D88 image: ${document.reason}` };
  } else if (document !== null) {
    shown.looksLikeD88 = true;
    shown.document = document;
    // The reasons are the listing's lines, from a listing that succeeded.
    const lines = listing.status === 0 ? regionLines(shown.listing.text) : new Map();
    const cutSaid = messageText(cut.stderr).trim();
    for (const region of document.regions) {
      const line = lines.get(region.name);
      const verdict = { name: region.name, status: region.status, cut: true, outcome: '', why: line ? line.why : '' };
      if (region.status === 'complete') verdict.outcome = `cut in full, ${count(region.size)} bytes`;
      else if (region.status === 'partial') verdict.outcome = line ? line.head : `partial: ${region.read} of ${region.size} bytes`;
      else verdict.outcome = 'not cut';
      if (cut.status !== 0 && region.status !== 'absent' && !cut.files.has(region.name)) {
        // d88cut names the region in its message when it fails for that
        // region alone; else the whole message is the reason.
        const own = cutSaid.split('\n').filter((text) => text.startsWith(`${region.name}: `));
        verdict.cut = false;
        verdict.outcome = 'not cut';
        verdict.why = own.length > 0 ? own.join('; ') : failureOf('d88cut', cut);
      }
      shown.verdicts.push(verdict);
    }
  }

  for (const region of REGIONS) {
    if (cut.files.has(region)) shown.saves.set(region, cut.files.get(region));
  }
  shown.messages = cutMessages(cut);
  return shown;
}
