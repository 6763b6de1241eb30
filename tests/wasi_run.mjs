#!/usr/bin/env node
// wasi_run.mjs PROGRAM.wasm [ARGUMENT...]: runs a WASI command as a shell runs
// a native program, under Node's WASI, the emulator of the WebAssembly
// tests. The program sees the whole file system as "/", its standard
// streams are this process's, its environment is this one's with PWD set
// to the directory it was started in (the C library starts it at "/"), and
// its exit status is this process's. A trap ends the run with status 134,
// as an abort would.
//
// `process` is the global one: importing node:process reads every property
// of it, process.stdout among them, and Node then makes a pipe on descriptor
// 1 non-blocking, for every process that shares it.
import fs from 'node:fs';
import v8 from 'node:v8';
import { WASI } from 'node:wasi';

// Node 20 crashes without a word (SIGABRT or SIGSEGV inside its WASI) when
// a program's memory has grown by megabytes, as d88info's does while it
// holds a large JSON document, and its WASI calls have been made fast calls
// by V8; with fast calls off, each call finds the memory as it is.
v8.setFlagsFromString('--no-turbo-fast-api-calls');

// A FIFO on descriptor `fd` that the program writes, opened anew: an open
// file description of its own, blocking whatever Node or the process that
// handed the pipe over has made the old one, so that a write into a full
// pipe waits for the reader where it would fail with EAGAIN. Opening a
// FIFO for writing waits for a reader, so a reader is held while it opens,
// and a pipe whose reader has gone still fails the program's writes. Any
// other descriptor is the program's as it is: a regular file is never
// opened again, which for writing would cut it short, nor a socket, which
// cannot be. Descriptor `fd` when it cannot be opened.
function blockingOutput(fd) {
  const { O_RDONLY, O_WRONLY, O_NONBLOCK } = fs.constants;
  const path = `/proc/self/fd/${fd}`;
  let reader;
  try {
    if (!fs.fstatSync(fd).isFIFO()) return fd;
    reader = fs.openSync(path, O_RDONLY | O_NONBLOCK);
    return fs.openSync(path, O_WRONLY);
  } catch {
    return fd;
  } finally {
    if (reader !== undefined) fs.closeSync(reader);
  }
}

const [program, ...args] = process.argv.slice(2);
if (program === undefined) {
  process.stderr.write('Usage: wasi_run.mjs PROGRAM.wasm [ARGUMENT...]\n');
  process.exit(2);
}

// Node's WASI still says it is experimental, on standard error, which is
// the program's.
process.removeAllListeners('warning');
const wasi = new WASI({
  version: 'preview1',
  args: [program, ...args],
  env: { ...process.env, PWD: process.cwd() },
  preopens: { '/': '/' },
  stdout: blockingOutput(1),
  stderr: blockingOutput(2),
  returnOnExit: true,
});

let module;
try {
  module = new WebAssembly.Module(fs.readFileSync(program));
} catch (error) {
  process.stderr.write(`wasi_run: ${program}: ${error.message}\n`);
  process.exit(126);
}
const instance = new WebAssembly.Instance(module, wasi.getImportObject());
try {
  process.exitCode = wasi.start(instance);
} catch (error) {
  process.stderr.write(`wasi_run: ${program}: ${error.message}\n`);
  process.exitCode = 134;
}
