// The folders of a collection's archive, under Node: each image's name
// without its extension, numbered where it clashes with one before it;
// and the archive as Debian's unzippers read it.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { archiveOf, folderNames } from '../src/collection.js';
import { unzipped } from './unzip.mjs';

test('folder names: the stem, numbered in order where names clash', () => {
  for (const [names, folders] of [
    [['Game.d88', 'game.D88', 'GAME.d88'], ['Game', 'game (2)', 'GAME (3)']],
    // The last extension only; no dot, or a dot first alone, keeps it all.
    [['a.b.d88', 'README', '.d88', 'x.'], ['a.b', 'README', '.d88', 'x']],
    // No folder is the archive's own or the one above it, on any system.
    [['..d88', '...d88', '..\\..\\x.d88'], ['..d88', '...d88', '.._.._x']],
    // A number taken by a name of its own moves on to the next.
    [['Game (2).d88', 'Game.d88', 'game.d88'], ['Game (2)', 'Game', 'game (3)']],
    [['Game.d88', 'Game (2).d88', 'game.d88', 'GAME (2).hdm'], ['Game', 'Game (2)', 'game (3)', 'GAME (2) (2)']],
    // An image that gets no folder takes no name.
    [['Game.d88', null, 'game.d88'], ['Game', null, 'game (2)']],
    // Case beyond ASCII, and the two forms of the same letter.
    [['Straße.d88', 'STRASSE.d88', 'Ä.d88', 'ä.d88', 'が.d88', 'か\u3099.d88'],
      ['Straße', 'STRASSE (2)', 'Ä', 'ä (2)', 'が', 'か\u3099 (2)']],
  ]) {
    assert.deepEqual(folderNames(names), folders, names.join(', '));
  }
});

test('the archive, as unzip and bsdtar extract it: what each image cut under its folder, '
  + 'none for an image without, files 0644 and folders 0755', () => {
  const prog = Uint8Array.from({ length: 300 }, (_, i) => i % 251);
  const musmod = new Uint8Array(40).fill(7);
  const zip = archiveOf([
    { name: 'ゲーム ディスク 1.d88', cuts: new Map([['PROG', prog], ['MUSMOD', musmod]]) },
    { name: 'notes.txt', cuts: new Map() },
    { name: 'げーむ.D88', cuts: new Map([['MUSMOD', musmod]]) },
    // A name that is no folder to a plain object.
    { name: '__proto__.d88', cuts: new Map([['PROG', prog]]) },
    { name: 'Game.d88', cuts: new Map([['PROG', musmod]]) },
  ]);
  const files = unzipped(zip);
  assert.deepEqual(Object.keys(files).sort(), ['Game/', 'Game/PROG', '__proto__/', '__proto__/PROG',
    'ゲーム ディスク 1/', 'ゲーム ディスク 1/MUSMOD', 'ゲーム ディスク 1/PROG', 'げーむ/', 'げーむ/MUSMOD'].sort());
  assert.ok(files['ゲーム ディスク 1/PROG'].equals(prog));
  assert.ok(files['ゲーム ディスク 1/MUSMOD'].equals(musmod));
  assert.ok(files['げーむ/MUSMOD'].equals(musmod));
  assert.ok(files['__proto__/PROG'].equals(prog));
  assert.ok(files['Game/PROG'].equals(musmod));
});
