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

// Each entry is made on Unix (3): of an archive made on MS-DOS (fflate's
// default, 0), Info-ZIP's unzip converts every name from a DOS code page
// whatever its UTF-8 flag says, which garbled each name outside ASCII, and
// gives the files and folders it makes whatever modes the umask leaves.
// Made on Unix, the top 16 bits of the attributes are the mode: 0644 for
// a file, 0755 for a folder (with MS-DOS's directory bit below, for the
// readers that look there).
const UNIX = 3;
const FILE_ATTRIBUTES = 0o100644 << 16;
const FOLDER_ATTRIBUTES = (0o040755 << 16) | 0x10;

/**
 * The ZIP of `images` ([{ name, cuts }], cuts a Map of file name to
 * bytes): a folder for each image with any cut (see folderNames), holding
 * them, deflated; names in UTF-8 (flagged so where they are not ASCII),
 * each entry made on Unix, files 0644 and folders 0755.
 */
export function archiveOf(images) {
  const folders = folderNames(images.map(({ name, cuts }) => (cuts.size > 0 ? name : null)));
  // Without a prototype, an image named "__proto__.d88" is a folder too.
  const tree = Object.create(null);
  images.forEach(({ cuts }, at) => {
    if (folders[at] === null) return;
    // A folder's options are its own entry's; its files take the archive's.
    tree[folders[at]] = [Object.fromEntries(cuts), { attrs: FOLDER_ATTRIBUTES, level: 0 }];
  });
  return zipSync(tree, { level: 6, os: UNIX, attrs: FILE_ATTRIBUTES });
}
