#!/usr/bin/env node
// node web/build.mjs --tools DIR --packages NPM_DIR --out FILE
//
// Writes the page as one HTML file: web/index.html with web/style.css, the
// page's script (web/src/main.js, with the worker's code bundled into it as
// a string, started from a Blob URL) and DIR's d88info.wasm and d88cut.wasm
// inlined, the modules gzipped, as base64 that the page decodes itself. The packages
// of web/package.json come from NPM_DIR/node_modules, where npm ci put them
// (nothing is installed into web/). Paths are relative to the current
// directory. Prints the file's size.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

const here = path.dirname(fileURLToPath(import.meta.url));
const TARGET = ['chrome120', 'firefox121'];
const USAGE = 'usage: node web/build.mjs --tools DIR --packages NPM_DIR --out FILE';
const OPTIONS = ['tools', 'packages', 'out'];

function die(message) {
  process.stderr.write(`build.mjs: ${message}\n`);
  process.exit(1);
}

function options(argv) {
  const found = {};
  for (let i = 0; i < argv.length; ++i) {
    const option = argv[i];
    if (!OPTIONS.includes(option.slice(2)) || !option.startsWith('--')) die(`unknown argument '${option}'; ${USAGE}`);
    if (i + 1 >= argv.length) die(`${option} needs a value`);
    found[option.slice(2)] = argv[++i];
  }
  for (const needed of OPTIONS) {
    if (found[needed] === undefined) die(`--${needed} is required; ${USAGE}`);
  }
  return found;
}

function readOrDie(file, encoding) {
  try {
    return fs.readFileSync(file, encoding);
  } catch (error) {
    die(error.code === 'ENOENT' ? `${file}: no such file` : `${file}: ${error.message}`);
  }
  return null;
}

async function bundle(entry, format, plugins = []) {
  const result = await esbuild.build({
    nodePaths: [path.join(packages, 'node_modules')],
    entryPoints: [entry],
    bundle: true,
    minify: true,
    format,
    target: TARGET,
    write: false,
    legalComments: 'none',
    plugins,
    logLevel: 'silent',
  });
  return result.outputFiles[0].text;
}

// The worker's bundle, as the default export of 'd88-worker-source'.
function workerPlugin(source) {
  return {
    name: 'd88-worker-source',
    setup(build) {
      build.onResolve({ filter: /^d88-worker-source$/ }, () => ({ path: 'worker', namespace: 'd88-worker' }));
      build.onLoad({ filter: /.*/, namespace: 'd88-worker' }, () => ({
        contents: `export default ${JSON.stringify(source)};`,
        loader: 'js',
      }));
    },
  };
}

// Inside a <script> or <style>, "</" could end the element early.
function safeInline(text) {
  return text.replace(/<\/(script|style)/gi, '<\\/$1');
}

const { tools, packages, out } = options(process.argv.slice(2));
let esbuild;
try {
  esbuild = createRequire(path.resolve(packages, 'package.json'))('esbuild');
} catch (error) {
  die(`esbuild is not in ${packages}/node_modules: ${error.message}`);
}
const modules = {};
for (const name of ['d88info', 'd88cut']) {
  // Gzipped, the modules take a third less of the page's 500 KB, and the
  // browser's own DecompressionStream undoes it.
  modules[name] = zlib.gzipSync(readOrDie(path.join(tools, `${name}.wasm`)), { level: 9 }).toString('base64');
}
const html = readOrDie(path.join(here, 'index.html'), 'utf8');
const css = readOrDie(path.join(here, 'style.css'), 'utf8');

let script;
try {
  const worker = await bundle(path.join(here, 'src', 'worker.js'), 'iife');
  script = await bundle(path.join(here, 'src', 'main.js'), 'esm', [workerPlugin(worker)]);
} catch (error) {
  die(`esbuild: ${error.errors?.[0]?.text ?? error.message}`);
}
const minifiedCss = (await esbuild.transform(css, { loader: 'css', minify: true, target: TARGET })).code;

const stylePlace = '<!-- build.mjs puts the style here -->';
const scriptPlace = '<!-- build.mjs puts the modules and the script here -->';
if (!html.includes(stylePlace) || !html.includes(scriptPlace)) die('web/index.html lacks the places for the style and the script');
const page = html
  .replace(stylePlace, () => `<style>${safeInline(minifiedCss.trim())}</style>`)
  .replace(scriptPlace, () => [
    `<script type="application/wasm-gzip-base64" id="d88info-wasm">${modules.d88info}</script>`,
    `<script type="application/wasm-gzip-base64" id="d88cut-wasm">${modules.d88cut}</script>`,
    `<script type="module">${safeInline(script.trim())}</script>`,
  ].join('\n'));

try {
  fs.mkdirSync(path.dirname(path.resolve(out)), { recursive: true });
  fs.writeFileSync(out, page);
} catch (error) {
  die(`${out}: ${error.message}`);
}
process.stdout.write(`${out}: ${fs.statSync(out).size} bytes\n`);
