// Runs one WASI command as a shell would run the native one in a directory
// that holds only the image: the program is started as `argv[0]`, sees that
// directory as "/" and starts there (no PWD is given, and wasi-libc starts
// at "/"), so "d88info NAME" names the file as the native tool would.
import { WASI, WASIProcExit, wasi } from '@bjorn3/browser_wasi_shim';
import { EmptyInput, ImageFile, OutputStream, WorkDirectory } from './wasi_fs.js';

/** What a standard stream keeps at most: past it the page says "too large". */
export const OUTPUT_LIMIT = 64 * 1024 * 1024;

/**
 * Replaces `host`'s args_sizes_get (a WASI of the shim) with one that
 * counts each argument in the UTF-8 bytes its args_get writes.
 */
export function countArgumentsInUtf8(host) {
  // The shim, as of 0.4.2, sizes the argument buffer as each
  // argument's length + 1 in UTF-16 units, while its args_get writes the
  // longer UTF-8 bytes: a name outside ASCII ran past the buffer wasi-libc
  // made for it, into its heap. Its environ_sizes_get counts bytes already.
  const encoder = new TextEncoder();
  host.wasiImport.args_sizes_get = (countPtr, sizePtr) => {
    const view = new DataView(host.inst.exports.memory.buffer);
    let size = 0;
    for (const arg of host.args) size += encoder.encode(arg).length + 1;
    view.setUint32(countPtr, host.args.length, true);
    view.setUint32(sizePtr, size, true);
    return wasi.ERRNO_SUCCESS;
  };
}

/**
 * Runs `module` (a compiled WebAssembly.Module) with `args` (argv, argv[0]
 * first) in a directory that holds the image `reader` (see ImageFile) as
 * `name`. Resolves to { status, stdout, stderr, stdoutTotal, stderrTotal,
 * files }: the exit status, the streams' bytes (Uint8Arrays, up to
 * OUTPUT_LIMIT, with the counts written), and the files the program left
 * in the directory (a Map of name to Uint8Array).
 */
export async function runProgram(module, args, name, reader) {
  const stdout = new OutputStream(OUTPUT_LIMIT);
  const stderr = new OutputStream(OUTPUT_LIMIT);
  const image = new ImageFile(reader);
  const directory = new WorkDirectory('/', [[name, image]]);
  const fds = [new EmptyInput(), stdout, stderr, directory];
  const host = new WASI(args, [], fds, { debug: false });
  countArgumentsInUtf8(host);
  const instance = await WebAssembly.instantiate(module, {
    wasi_snapshot_preview1: host.wasiImport,
  });
  let status;
  try {
    status = host.start(instance);
  } catch (error) {
    // A trap (or an exit the shim did not catch) ends the run as an abort.
    if (error instanceof WASIProcExit) status = error.code;
    else {
      const text = new TextEncoder().encode(`${args[0]}: ${error}\n`);
      stderr.fd_write(text);
      status = 134;
    }
  }
  return {
    status,
    stdout: stdout.bytes(),
    stderr: stderr.bytes(),
    stdoutTotal: stdout.total,
    stderrTotal: stderr.total,
    files: directory.files(),
  };
}
