// The archive of a collection's cuts: a folder for each image that d88cut
// cut anything of, named after the image, holding the files d88cut wrote.
import { zipSync } from 'fflate';

/**
 * `name` without its last extension, as a folder of the archive: "Game.d88"
 * is "Game"; ".d88" stays whole, and so do "..d88" and "...d88".
 */
export function folderStem(name) {
  const dot = name.lastIndexOf('.');
  const stem = dot > 0 ? name.slice(0, dot) : name;
  // Unpacked, "." and ".." are no folder of their own but this one or the
  // one above it, and a reader on Windows takes a backslash for a
  // separator: no folder of the archive may lead outside it.
  return (stem === '.' || stem === '..' ? name : stem).replaceAll('\\', '_');
}

// Upper case first, then lower, so that names a case-insensitive reader of
// the archive could take for one another, "ß" and "SS" among them, clash;
// NFC, so that the two forms of "が" clash too.
const clashKey = (name) => name.normalize('NFC').toUpperCase().toLowerCase();

/**
 * The folder of each of `names` (null where null is given, for an image
 * that gets none), in order: its stem, with " (2)", " (3)"... after a
 * stem that clashes with one before it, equal or equal but for case.
 */
export function folderNames(names) {
  const taken = new Set();
  return names.map((name) => {
    if (name === null) return null;
    const stem = folderStem(name);
    let folder = stem;
    for (let number = 2; taken.has(clashKey(folder)); ++number) folder = `${stem} (${number})`;
    taken.add(clashKey(folder));
    return folder;
  });
}

/**
 * The ZIP of `images` ([{ name, cuts }], cuts a Map of file name to
 * bytes): a folder for each image with any cut (see folderNames), holding
 * them, deflated, names in UTF-8.
 */
export function archiveOf(images) {
  const folders = folderNames(images.map(({ name, cuts }) => (cuts.size > 0 ? name : null)));
  // Without a prototype, an image named "__proto__.d88" is a folder too.
  const tree = Object.create(null);
  images.forEach(({ cuts }, at) => {
    if (folders[at] === null) return;
    tree[folders[at]] = Object.fromEntries(cuts);
  });
  return zipSync(tree, { level: 6 });
}
