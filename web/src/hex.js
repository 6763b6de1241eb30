// A record's bytes as the hex view shows them, 16 to a row: the offset
// within the record, the bytes in hex (a wider gap after the eighth), and
// the same bytes as characters, 0x20 to 0x7E as ASCII and any other as ".".

const ROW = 16;

const hex = (value, digits) => value.toString(16).toUpperCase().padStart(digits, '0');

/** The rows of `bytes` (a Uint8Array), each ending in a line break. */
export function hexRows(bytes) {
  const digits = Math.max(4, hex(Math.max(0, bytes.length - 1), 1).length);
  const rows = [];
  for (let at = 0; at < bytes.length; at += ROW) {
    const row = bytes.subarray(at, at + ROW);
    let pairs = '';
    let text = '';
    for (let i = 0; i < ROW; ++i) {
      if (i === ROW / 2) pairs += ' ';
      pairs += i < row.length ? `${hex(row[i], 2)} ` : '   ';
      if (i < row.length) text += row[i] >= 0x20 && row[i] <= 0x7e ? String.fromCharCode(row[i]) : '.';
    }
    rows.push(`${hex(at, digits)}  ${pairs} ${text}\n`);
  }
  return rows.join('');
}
