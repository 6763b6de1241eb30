#!/usr/bin/env node
// wasi_run.mjs PROGRAM.wasm [ARGUMENT...]: runs a WASI command as a shell runs
// a native program, under Node's WASI, the emulator of the WebAssembly
// tests. The program sees the whole file system as "/", its standard
// streams are this process's, its environment is this one's with PWD set
// to the directory it was started in (the C library starts it at "/"), and
// its exit status is this process's. A trap ends the run with status 134,
// as an abort would.
import fs from 'node:fs';
import process from 'node:process';
import { WASI } from 'node:wasi';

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
