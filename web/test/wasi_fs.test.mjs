// The page's own code under Node: its file system, through the same entry
// points the shim's WASI calls for d88cut and d88info (what the shim itself
// got wrong or lacked), and what the page makes of the programs' runs.
import assert from 'node:assert/strict';
import test from 'node:test';
import { WASI, wasi } from '@bjorn3/browser_wasi_shim';
import { describeOutcome } from '../src/outcome.js';
import { countArgumentsInUtf8 } from '../src/run.js';
import { Filestat, ImageFile, OutputStream, WorkDirectory } from '../src/wasi_fs.js';

const READ = BigInt(wasi.RIGHTS_FD_READ);
const WRITE = BigInt(wasi.RIGHTS_FD_WRITE);
const { OFLAGS_CREAT: CREAT, OFLAGS_EXCL: EXCL, OFLAGS_TRUNC: TRUNC } = wasi;

function imageOf(bytes) {
  const reads = [];
  const reader = {
    size: bytes.length,
    read(offset, length) {
      reads.push([offset, length]);
      return bytes.slice(offset, offset + length);
    },
  };
  return { image: new ImageFile(reader), reads };
}

function directoryWith(bytes = new Uint8Array([1, 2, 3, 4, 5])) {
  const { image, reads } = imageOf(bytes);
  return { directory: new WorkDirectory('/', [['disk.d88', image]]), reads };
}

test('a filestat is laid out as WASI says, times and all', () => {
  const view = new DataView(new ArrayBuffer(64));
  new Uint8Array(view.buffer).fill(0xee);
  const stat = new Filestat(7n, wasi.FILETYPE_REGULAR_FILE, 0x0102030405060708n);
  stat.atim = 11n;
  stat.mtim = 12n;
  stat.ctim = 13n;
  stat.write_bytes(view, 0);
  assert.equal(view.getBigUint64(8, true), 7n);
  assert.equal(view.getUint8(16), wasi.FILETYPE_REGULAR_FILE);
  assert.equal(view.getBigUint64(24, true), 1n);
  assert.equal(view.getBigUint64(32, true), 0x0102030405060708n);
  assert.deepEqual([40, 48, 56].map((at) => view.getBigUint64(at, true)), [11n, 12n, 13n]);
});

test('the image is read where asked, and never written', () => {
  const { directory, reads } = directoryWith(new Uint8Array([10, 20, 30, 40, 50]));
  const opened = directory.path_open(0, 'disk.d88', 0, READ, 0n, 0);
  assert.equal(opened.ret, 0);
  const fd = opened.fd_obj;
  assert.deepEqual([...fd.fd_pread(2, 1n).data], [20, 30]);
  assert.deepEqual([...fd.fd_pread(9, 3n).data], [40, 50]);
  assert.deepEqual([...fd.fd_pread(4, 9n).data], []);
  assert.deepEqual(reads, [[1, 2], [3, 2]]);
  assert.equal(fd.fd_filestat_get().filestat.size, 5n);
  assert.equal(fd.fd_write(new Uint8Array([1])).ret, wasi.ERRNO_BADF);
  for (const [rights, oflags] of [[WRITE, 0], [READ, TRUNC]]) {
    assert.equal(directory.path_open(0, 'disk.d88', oflags, rights, 0n, 0).ret, wasi.ERRNO_ACCES);
  }
});

// As FileReaderSync does when the chosen file changed or went away.
test('a read of an image that can no longer be read is EIO, not a short read or a trap', () => {
  const reader = {
    size: 64,
    read() {
      throw new DOMException('The requested file could not be read', 'NotReadableError');
    },
  };
  const memory = new WebAssembly.Memory({ initial: 1 });
  const view = new DataView(memory.buffer);
  // One iovec at 0 of 16 bytes at 64; the count goes to 8.
  view.setUint32(0, 64, true);
  view.setUint32(4, 16, true);
  const calls = {
    fd_read: (imports) => imports.fd_read(0, 0, 1, 8),
    fd_pread: (imports) => imports.fd_pread(0, 0, 1, 4n, 8),
  };
  for (const [name, call] of Object.entries(calls)) {
    const fd = new ImageFile(reader).path_open(0, READ).fd_obj;
    const host = new WASI([], [], [fd]);
    host.inst = { exports: { memory } };
    view.setUint32(8, 0xeeeeeeee, true);
    assert.equal(call(host.wasiImport), wasi.ERRNO_IO, name);
    assert.equal(view.getUint32(8, true), 0, `${name}: bytes read`);
    assert.equal(fd.fd_tell().offset, 0n, `${name}: position`);
  }
});

test('d88cut\'s temporary: made exclusively, written, synced, renamed over', () => {
  const { directory } = directoryWith();
  const rights = READ | WRITE;
  const first = directory.path_open(0, '.PROG.1234abcd', CREAT | EXCL, rights, 0n, 0);
  assert.equal(first.ret, 0);
  assert.equal(directory.path_open(0, '.PROG.1234abcd', CREAT | EXCL, rights, 0n, 0).ret, wasi.ERRNO_EXIST);
  assert.equal(first.fd_obj.fd_write(new Uint8Array([7, 8, 9])).nwritten, 3);
  assert.equal(first.fd_obj.fd_sync(), 0);
  assert.equal(first.fd_obj.fd_filestat_get().filestat.size, 3n);
  // The rename is two steps in the shim's WASI: unlink the old name, link
  // the new one.
  const { inode_obj: moved } = directory.path_unlink('.PROG.1234abcd');
  assert.equal(directory.path_link('PROG', moved, true), 0);
  assert.deepEqual([...directory.files()].map(([name, data]) => [name, [...data]]), [['PROG', [7, 8, 9]]]);
  assert.equal(directory.path_filestat_get(0, 'PROG').filestat.nlink, 1n);
  assert.equal(directory.path_unlink_file('PROG'), 0);
  assert.equal(directory.path_unlink_file('PROG'), wasi.ERRNO_NOENT);
});

test('readlink says what POSIX says where there are no links', () => {
  const { directory } = directoryWith();
  const cases = [['disk.d88', wasi.ERRNO_INVAL], ['PROG', wasi.ERRNO_NOENT], ['.', wasi.ERRNO_INVAL]];
  for (const [name, expected] of cases) {
    assert.equal(directory.path_readlink(name).ret, expected, name);
  }
});

test('directories pass on every right, so a read-only open is told apart', () => {
  const { directory } = directoryWith();
  const { fdstat } = directory.fd_fdstat_get();
  assert.equal(fdstat.fs_filetype, wasi.FILETYPE_DIRECTORY);
  assert.equal(fdstat.fs_rights_inherited & WRITE, WRITE);
});

test('a stream keeps its bytes up to its limit and counts the rest', () => {
  const stream = new OutputStream(5);
  for (const part of ['abc', 'defg', 'h']) {
    assert.equal(stream.fd_write(new TextEncoder().encode(part)).nwritten, part.length);
  }
  assert.equal(new TextDecoder().decode(stream.bytes()), 'abcde');
  assert.equal(stream.total, 8);
});

test('the arguments fit the buffer their sizes ask for, in UTF-8', () => {
  const args = ['d88cut', 'ゲームディスク1枚目 [A].d88', 'e\u0301', '\u{1F4BE}.d88'];
  const host = new WASI(args, [], []);
  countArgumentsInUtf8(host);
  const memory = new WebAssembly.Memory({ initial: 1 });
  host.inst = { exports: { memory } };
  const view = new DataView(memory.buffer);
  const bytes = new Uint8Array(memory.buffer);
  bytes.fill(0xee);
  assert.equal(host.wasiImport.args_sizes_get(0, 4), 0);
  assert.equal(view.getUint32(0, true), args.length);
  const size = view.getUint32(4, true);
  // argv at 16 and, at 64, a buffer of just the size asked for, as
  // wasi-libc allocates it.
  assert.equal(host.wasiImport.args_get(16, 64), 0);
  assert.equal(bytes[64 + size], 0xee, 'args_get wrote past the buffer');
  // Each argv entry points at its own argument, as the program reads it.
  const decoder = new TextDecoder();
  const seen = args.map((_, i) => {
    const at = view.getUint32(16 + 4 * i, true);
    return decoder.decode(bytes.subarray(at, bytes.indexOf(0, at)));
  });
  assert.deepEqual(seen, args);
});

// A run as runProgram gives it; text is encoded as UTF-8.
function runOf({ status = 0, stdout = '', stderr = '', files = {} } = {}) {
  const bytes = (value) => (typeof value === 'string' ? new TextEncoder().encode(value) : value);
  const out = bytes(stdout);
  return {
    status,
    stdout: out,
    stderr: bytes(stderr),
    stdoutTotal: out.length,
    files: new Map(Object.entries(files).map(([name, text]) => [name, bytes(text)])),
  };
}

const PROG_LINES = ['PROG: complete, 57344 bytes; 2 of 3 sectors flagged', 'track 11, R 2: deleted data',
  'track 11, R 4: an error status, stored more than once',
  'track 10 also holds 16 records of another cylinder or side, which the cut leaves out'];
const MUSMOD_LINES = ['MUSMOD: partial: 4224 of 12288 bytes; first sector not read: track 25 (C 12, H 1, R 2, N 1), '
  + 'data shorter than the sector (128 bytes arrived)', 'track 25, R 2: an error status'];
const regions = (looksLikeD88) => JSON.stringify({
  file: 'x.d88',
  looks_like_d88: looksLikeD88,
  reason: looksLikeD88 ? null : 'no track of disk 0 holds a well-formed sector record',
  disks: [],
  regions: [
    { name: 'PROG', status: 'complete', size: 57344, read: 57344, lines: PROG_LINES },
    { name: 'MUSMOD', status: 'partial', size: 12288, read: 4224, lines: MUSMOD_LINES },
  ],
});
const REGIONS_JSON = regions(true);
const LISTING = [
  'x.d88: 1 disk',
  'regions of disk 0, as d88cut cuts them:',
  ...[...PROG_LINES, ...MUSMOD_LINES].map((line) => `  ${line}`),
  '',
].join('\n');
// The verdicts of REGIONS_JSON: each region's lines as they are.
const PROG_VERDICT = ['PROG', true, PROG_LINES];
const MUSMOD_VERDICT = ['MUSMOD', true, MUSMOD_LINES];
// ファイルをオープンできません. in Shift_JIS, as both programs write it.
const OPEN_FAILURE = new Uint8Array([
  0x83, 0x74, 0x83, 0x40, 0x83, 0x43, 0x83, 0x8b, 0x82, 0xf0, 0x83, 0x49, 0x81, 0x5b, 0x83, 0x76,
  0x83, 0x93, 0x82, 0xc5, 0x82, 0xab, 0x82, 0xdc, 0x82, 0xb9, 0x82, 0xf1, 0x2e, 0x0a,
]);
const WRITTEN = { PROG: 'prog bytes', MUSMOD: 'musmod bytes' };

test('a run that failed is shown as its message, never as an answer', async (t) => {
  const good = { json: runOf({ stdout: REGIONS_JSON }), listing: runOf({ stdout: LISTING }), cut: runOf({ files: WRITTEN }) };
  const cases = [
    {
      what: 'd88info --json fails to read the image',
      runs: { json: runOf({ status: 1, stderr: 'd88info: x.d88: cannot read: I/O error\n' }) },
      notice: 'd88info: x.d88: cannot read: I/O error (d88info ended with exit status 1)',
      verdicts: [],
      // Without a document, a button for each file d88cut wrote.
      saves: [['PROG', 'Save PROG (10 bytes)'], ['MUSMOD', 'Save MUSMOD (12 bytes)']],
    },
    {
      what: 'd88info gives its document and d88cut writes both',
      runs: {},
      verdicts: [PROG_VERDICT, MUSMOD_VERDICT],
      saves: [['PROG', 'Save PROG (10 bytes)'], ['MUSMOD', 'Save MUSMOD (12 bytes, 4224 of them from the image)']],
    },
    {
      what: 'a document printed by a run that then failed',
      runs: { json: runOf({ status: 1, stdout: REGIONS_JSON, stderr: 'standard output: cannot write: I/O error\n' }) },
      notice: 'standard output: cannot write: I/O error (d88info ended with exit status 1)',
      verdicts: [],
    },
    {
      what: 'the listing is printed, then its run fails',
      runs: { listing: runOf({ status: 1, stdout: LISTING, stderr: 'd88info: x.d88: cannot read: I/O error\n' }) },
      listing: { text: LISTING, tooLarge: null, failure: 'd88info: x.d88: cannot read: I/O error (d88info ended with exit status 1)' },
      // The verdicts are the document's, whatever became of the listing.
      verdicts: [PROG_VERDICT, MUSMOD_VERDICT],
    },
    {
      what: 'd88cut cannot open the image',
      runs: { cut: runOf({ status: 1, stderr: OPEN_FAILURE }) },
      verdicts: [
        ['PROG', false, ['ファイルをオープンできません. (d88cut ended with exit status 1)']],
        ['MUSMOD', false, ['ファイルをオープンできません. (d88cut ended with exit status 1)']],
      ],
      saves: [],
      messages: 'ファイルをオープンできません.\n(d88cut ended with exit status 1)\n',
    },
    {
      what: 'd88cut cannot read one region and cuts the other',
      runs: { cut: runOf({ status: 1, stdout: 'cutting ... MUSMOD\n', stderr: 'PROG: cannot read x.d88: I/O error\n', files: { MUSMOD: 'musmod bytes' } }) },
      verdicts: [['PROG', false, ['PROG: cannot read x.d88: I/O error']], MUSMOD_VERDICT],
      saves: [['MUSMOD', 'Save MUSMOD (12 bytes, 4224 of them from the image)']],
      messages: 'cutting ... MUSMOD\nPROG: cannot read x.d88: I/O error\n(d88cut ended with exit status 1)\n',
    },
    {
      what: 'a file unlike a D88 image, of which d88cut cuts both regions all the same',
      runs: { json: runOf({ stdout: regions(false) }) },
      notice: 'x.d88: does not look like a D88 image: no track of disk 0 holds a well-formed sector record',
      verdicts: [PROG_VERDICT, MUSMOD_VERDICT],
      saves: [['PROG', 'Save PROG (10 bytes)'], ['MUSMOD', 'Save MUSMOD (12 bytes, 4224 of them from the image)']],
    },
  ];
  for (const { what, runs, notice, listing, verdicts, saves, messages } of cases) {
    await t.test(what, () => {
      const shown = describeOutcome('x.d88', { ...good, ...runs, unreadable: null });
      assert.equal(shown.notice?.text, notice);
      if (listing) assert.deepEqual(shown.listing, listing);
      assert.deepEqual(shown.verdicts.map((v) => [v.name, v.cut, v.lines]), verdicts);
      // A button for each file d88cut wrote, and none for one it did not.
      if (saves) assert.deepEqual(shown.saves.map((s) => [s.name, s.label]), saves);
      if (messages) assert.equal(shown.messages, messages);
    });
  }
});

test('a file the page could not read gets no answer from any run', () => {
  const failed = runOf({ status: 1, stdout: 'x.d88: 1 disk\n', stderr: 'd88info: x.d88: cannot read: I/O error\n' });
  const cases = [
    [{ json: runOf({ stdout: REGIONS_JSON }), listing: failed, cut: null, unreadable: { step: 'd88info', reason: 'NotReadableError' } },
      'd88info: x.d88: cannot read: I/O error (d88info ended with exit status 1)', ''],
    [{ json: runOf({ stdout: REGIONS_JSON }), listing: runOf({ stdout: LISTING }),
      cut: runOf({ status: 1, stderr: 'PROG: cannot read x.d88: I/O error\n', files: { MUSMOD: 'musmod bytes' } }),
      unreadable: { step: 'd88cut', reason: 'NotReadableError' } },
    'PROG: cannot read x.d88: I/O error (d88cut ended with exit status 1)',
    'PROG: cannot read x.d88: I/O error\n(d88cut ended with exit status 1)\n'],
    // Gone before any run.
    [{ json: null, listing: null, cut: null, unreadable: { step: null, reason: 'NotFoundError' } }, '', ''],
  ];
  for (const [runs, why, messages] of cases) {
    const shown = describeOutcome('x.d88', runs);
    assert.match(shown.unreadable.text, new RegExp(`^x\\.d88 could not be read \\(${runs.unreadable.reason}\\): .*Choose it again\\.$`));
    assert.equal(shown.unreadable.why, why);
    assert.deepEqual([shown.notice, shown.document, shown.verdicts, shown.listing.text, shown.saves.length], [null, null, [], '', 0]);
    assert.equal(shown.messages, messages);
  }
});
