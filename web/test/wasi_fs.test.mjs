// The page's file system, through the same entry points the shim's WASI
// calls for d88cut and d88info: what the shim itself got wrong or lacked.
import assert from 'node:assert/strict';
import test from 'node:test';
import { WASI, wasi } from '@bjorn3/browser_wasi_shim';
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
