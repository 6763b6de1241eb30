// A ZIP as the unzippers people have read it: Debian's unzip (Info-ZIP)
// and bsdtar (libarchive), each run in a UTF-8 locale with no umask, so
// that the modes extracted are those the archive gives. Both must agree
// on every entry, and `unzip -l` must name each as it was extracted.
// The environment names them (CTest sets it): D88_UNZIP and D88_BSDTAR.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

function program(variable) {
  const value = process.env[variable];
  if (!value) throw new Error(`${variable} is not set: run this through ctest`);
  return value;
}

function run(command, args) {
  const result = spawnSync('/bin/sh', ['-c', 'umask 0 && exec "$@"', 'sh', command, ...args],
    { env: { ...process.env, LC_ALL: 'C.UTF-8' }, maxBuffer: 1 << 28 });
  if (result.error) throw new Error(`${command}: ${result.error.message}`);
  assert.equal(result.status, 0, `${command} ${args.join(' ')}: ${result.stderr}`);
  return result.stdout.toString('utf8');
}

// Every entry under `root`, by its path with "/" after a folder's: the
// file's bytes (a folder's are empty) and its mode. Names are read as
// bytes, so that one that is not UTF-8 is shown, not lost.
function tree(root) {
  const found = {};
  const walk = (at, prefix) => {
    for (const name of fs.readdirSync(at, { encoding: 'buffer' })) {
      const where = Buffer.concat([at, Buffer.from('/'), name]);
      const stat = fs.statSync(where);
      const shown = `${prefix}${name.toString('utf8')}`;
      if (stat.isDirectory()) {
        found[`${shown}/`] = { bytes: Buffer.alloc(0), mode: stat.mode & 0o7777 };
        walk(where, `${shown}/`);
      } else {
        found[shown] = { bytes: fs.readFileSync(where), mode: stat.mode & 0o7777 };
      }
    }
  };
  walk(Buffer.from(root), '');
  return found;
}

/**
 * The files of the ZIP `bytes`, by path (a folder's with "/" after it, its
 * bytes empty), as both unzippers extract them, after checking that they
 * agree, that each file is 0644 and each folder 0755, and that `unzip -l`
 * lists exactly those names.
 */
export function unzipped(bytes) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'd88zip-'));
  try {
    const zip = path.join(work, 'archive.zip');
    fs.writeFileSync(zip, bytes);
    const byUnzip = path.join(work, 'unzip');
    const byBsdtar = path.join(work, 'bsdtar');
    fs.mkdirSync(byBsdtar);
    run(program('D88_UNZIP'), ['-q', zip, '-d', byUnzip]);
    run(program('D88_BSDTAR'), ['-x', '-f', zip, '-C', byBsdtar]);
    const unzipTree = tree(byUnzip);
    const bsdtarTree = tree(byBsdtar);
    assert.deepEqual(Object.keys(bsdtarTree).sort(), Object.keys(unzipTree).sort(), 'bsdtar and unzip disagree');
    for (const [name, { bytes: data, mode }] of Object.entries(unzipTree)) {
      assert.ok(bsdtarTree[name].bytes.equals(data), `${name}: bsdtar and unzip disagree on its bytes`);
      const want = name.endsWith('/') ? 0o755 : 0o644;
      assert.equal(mode.toString(8), want.toString(8), `${name}: its mode from unzip`);
      assert.equal(bsdtarTree[name].mode.toString(8), want.toString(8), `${name}: its mode from bsdtar`);
    }
    // unzip -l: a line of length, date, time and name for each entry,
    // between two lines of dashes.
    const lines = run(program('D88_UNZIP'), ['-l', zip]).split('\n');
    const rules = lines.flatMap((line, at) => (line.startsWith('---------') ? [at] : []));
    assert.equal(rules.length, 2, lines.join('\n'));
    const listed = lines.slice(rules[0] + 1, rules[1]).map((line) => line.match(/^ *\d+ +\S+ +\S+ {3}(.*)$/)?.[1]);
    assert.deepEqual(listed.slice().sort(), Object.keys(unzipTree).sort(), 'unzip -l');
    return Object.fromEntries(Object.entries(unzipTree).map(([name, { bytes: data }]) => [name, data]));
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
}
