// The file system the WASI programs run in: one directory, preopened as "/",
// that holds the user's image read-only and takes the files d88cut writes.
//
// Built on @bjorn3/browser_wasi_shim's classes, with what they lack for
// d88cut completed here:
// - Filestat: the shim writes atim, mtim and ctim at the wrong offsets (38,
//   46, 52 instead of 40, 48, 56), so the top of st_size is overwritten and
//   part of st_ctim is left as whatever the stack held; st_nlink is 0.
// - Directories report no rights, so wasi-libc's openat, which asks for the
//   rights of the access mode masked by the directory's inheritable ones,
//   opens every file with none; a read-only file then cannot tell a write.
// - path_readlink answers ENOTSUP where POSIX says EINVAL (no link) or
//   ENOENT (no such name); d88cut reads links before it writes beside them.
// - The image is not copied into memory: its reads go to a reader whose
//   read(offset, length) returns the bytes there (FileReaderSync on slices
//   of a Blob in the page's worker, the file system under Node).
import {
  Directory,
  Fd,
  File,
  Inode,
  OpenDirectory,
  wasi,
} from '@bjorn3/browser_wasi_shim';

// Every right there is: what wasi-libc masks the access mode's rights by.
const ALL_RIGHTS = (1n << 29n) - 1n;
const WRITE_RIGHTS =
  BigInt(wasi.RIGHTS_FD_WRITE) |
  BigInt(wasi.RIGHTS_FD_ALLOCATE) |
  BigInt(wasi.RIGHTS_FD_FILESTAT_SET_SIZE) |
  BigInt(wasi.RIGHTS_FD_DATASYNC);

export class Filestat extends wasi.Filestat {
  constructor(ino, filetype, size) {
    super(ino, filetype, size);
    this.nlink = 1n;
  }

  write_bytes(view, ptr) {
    view.setBigUint64(ptr, this.dev, true);
    view.setBigUint64(ptr + 8, this.ino, true);
    view.setUint8(ptr + 16, this.filetype);
    view.setBigUint64(ptr + 24, this.nlink, true);
    view.setBigUint64(ptr + 32, this.size, true);
    view.setBigUint64(ptr + 40, this.atim, true);
    view.setBigUint64(ptr + 48, this.mtim, true);
    view.setBigUint64(ptr + 56, this.ctim, true);
  }
}

function fdstat(filetype, rights) {
  const stat = new wasi.Fdstat(filetype, 0);
  stat.fs_rights_base = rights;
  stat.fs_rights_inherited = rights;
  return stat;
}

/** A file in memory that a program may create, write and rename. */
export class MemoryFile extends File {
  stat() {
    return new Filestat(this.ino, wasi.FILETYPE_REGULAR_FILE, this.size);
  }
}

/**
 * The user's image: a read-only regular file of `reader.size` bytes whose
 * contents come from `reader.read(offset, length)` (a Uint8Array, shorter
 * only at the end of the file).
 */
export class ImageFile extends Inode {
  constructor(reader) {
    super();
    this.reader = reader;
  }

  get size() {
    return BigInt(this.reader.size);
  }

  stat() {
    return new Filestat(this.ino, wasi.FILETYPE_REGULAR_FILE, this.size);
  }

  path_open(oflags, rights) {
    if ((rights & WRITE_RIGHTS) !== 0n || (oflags & wasi.OFLAGS_TRUNC) !== 0) {
      return { ret: wasi.ERRNO_ACCES, fd_obj: null };
    }
    return { ret: wasi.ERRNO_SUCCESS, fd_obj: new OpenImage(this) };
  }
}

class OpenImage extends Fd {
  constructor(image) {
    super();
    this.image = image;
    this.position = 0n;
  }

  read(size, offset) {
    const start = Number(offset);
    const end = Math.min(start + size, this.image.reader.size);
    if (end <= start) return new Uint8Array(0);
    return this.image.reader.read(start, end - start);
  }

  // A file that the browser can no longer read (moved, changed, removed)
  // fails as a disk would, with EIO, which the program reports.
  fd_pread(size, offset) {
    try {
      return { ret: wasi.ERRNO_SUCCESS, data: this.read(size, offset) };
    } catch {
      return { ret: wasi.ERRNO_IO, data: new Uint8Array(0) };
    }
  }

  fd_read(size) {
    const result = this.fd_pread(size, this.position);
    this.position += BigInt(result.data.length);
    return result;
  }

  fd_seek(offset, whence) {
    let to;
    if (whence === wasi.WHENCE_SET) to = offset;
    else if (whence === wasi.WHENCE_CUR) to = this.position + offset;
    else if (whence === wasi.WHENCE_END) to = this.image.size + offset;
    else return { ret: wasi.ERRNO_INVAL, offset: 0n };
    if (to < 0n) return { ret: wasi.ERRNO_INVAL, offset: 0n };
    this.position = to;
    return { ret: wasi.ERRNO_SUCCESS, offset: to };
  }

  fd_tell() {
    return { ret: wasi.ERRNO_SUCCESS, offset: this.position };
  }

  fd_write() {
    return { ret: wasi.ERRNO_BADF, nwritten: 0 };
  }

  fd_pwrite() {
    return { ret: wasi.ERRNO_BADF, nwritten: 0 };
  }

  fd_filestat_get() {
    return { ret: wasi.ERRNO_SUCCESS, filestat: this.image.stat() };
  }

  fd_fdstat_get() {
    const rights = ALL_RIGHTS & ~WRITE_RIGHTS;
    return { ret: 0, fdstat: fdstat(wasi.FILETYPE_REGULAR_FILE, rights) };
  }
}

class Folder extends Directory {
  stat() {
    return new Filestat(this.ino, wasi.FILETYPE_DIRECTORY, 0n);
  }

  path_open() {
    return { ret: wasi.ERRNO_SUCCESS, fd_obj: new OpenFolder(this) };
  }

  // As the shim's, but what is made is this file system's own kind.
  create_entry_for_path(pathText, isDirectory) {
    const parts = [];
    for (const part of pathText.split('/')) {
      if (part === '' || part === '.') continue;
      if (part !== '..') parts.push(part);
      else if (parts.pop() === undefined) return { ret: wasi.ERRNO_NOTCAPABLE, entry: null };
    }
    const path = { parts, is_dir: pathText.endsWith('/') };
    const found = this.get_parent_dir_and_entry_for_path(path, true);
    if (found.parent_entry === null) return { ret: found.ret, entry: null };
    if (found.entry !== null) return { ret: wasi.ERRNO_EXIST, entry: null };
    const entry = isDirectory ? new Folder(new Map()) : new MemoryFile([]);
    if (isDirectory) entry.parent = found.parent_entry;
    found.parent_entry.contents.set(found.filename, entry);
    return { ret: wasi.ERRNO_SUCCESS, entry };
  }
}

class OpenFolder extends OpenDirectory {
  fd_fdstat_get() {
    return { ret: 0, fdstat: fdstat(wasi.FILETYPE_DIRECTORY, ALL_RIGHTS) };
  }

  fd_filestat_get() {
    return { ret: 0, filestat: this.dir.stat() };
  }

  // There are no links here: a name that is there is not one.
  path_readlink(pathText) {
    const found = this.path_lookup(pathText, 0);
    if (found.inode_obj === null) return { ret: found.ret, data: null };
    return { ret: wasi.ERRNO_INVAL, data: null };
  }
}

/** The directory preopened as `name`, holding `entries` ([name, Inode]). */
export class WorkDirectory extends OpenFolder {
  constructor(name, entries) {
    super(new Folder(new Map(entries)));
    this.prestatName = name;
  }

  fd_prestat_get() {
    return { ret: 0, prestat: wasi.Prestat.dir(this.prestatName) };
  }

  /** The regular files now in the directory, by name, as Uint8Arrays. */
  files() {
    const found = new Map();
    for (const [name, entry] of this.dir.contents) {
      if (entry instanceof MemoryFile) found.set(name, entry.data);
    }
    return found;
  }
}

/**
 * A standard stream that keeps what is written to it as byte chunks, up to
 * `limit` bytes; past that it keeps counting but drops the bytes, so that a
 * huge listing ends the run as it would on a disk, not the page.
 */
export class OutputStream extends Fd {
  constructor(limit) {
    super();
    this.ino = Inode.issue_ino();
    this.limit = limit;
    this.chunks = [];
    this.kept = 0;
    this.total = 0;
  }

  fd_write(data) {
    const room = this.limit - this.kept;
    if (room > 0) {
      const part = data.byteLength <= room ? data : data.subarray(0, room);
      this.chunks.push(part);
      this.kept += part.byteLength;
    }
    this.total += data.byteLength;
    return { ret: wasi.ERRNO_SUCCESS, nwritten: data.byteLength };
  }

  // A pipe to the page: no terminal, so the C library buffers it fully.
  fd_fdstat_get() {
    return { ret: 0, fdstat: fdstat(wasi.FILETYPE_UNKNOWN, BigInt(wasi.RIGHTS_FD_WRITE)) };
  }

  fd_filestat_get() {
    return { ret: 0, filestat: new Filestat(this.ino, wasi.FILETYPE_UNKNOWN, 0n) };
  }

  /** All that was kept, as one Uint8Array. */
  bytes() {
    const all = new Uint8Array(this.kept);
    let at = 0;
    for (const chunk of this.chunks) {
      all.set(chunk, at);
      at += chunk.byteLength;
    }
    return all;
  }
}

/** Standard input: always at its end. */
export class EmptyInput extends Fd {
  fd_read() {
    return { ret: wasi.ERRNO_SUCCESS, data: new Uint8Array(0) };
  }

  fd_fdstat_get() {
    return { ret: 0, fdstat: fdstat(wasi.FILETYPE_UNKNOWN, BigInt(wasi.RIGHTS_FD_READ)) };
  }
}
