// node --import web/test/packages.mjs: the packages web/package.json names
// are installed by the build into $D88_NPM_DIR/node_modules, not into web/,
// so a bare import that Node cannot find from the importing file is looked
// up from there.
import { register } from 'node:module';
import path from 'node:path';
import process from 'node:process';
import { pathToFileURL } from 'node:url';
import { isMainThread } from 'node:worker_threads';

// Node runs these hooks on a thread of their own, which loads this file
// again: there it only resolves.
export async function resolve(specifier, context, nextResolve) {
  try {
    return await nextResolve(specifier, context);
  } catch (error) {
    if (error?.code !== 'ERR_MODULE_NOT_FOUND' || /^(\.|\/|[a-z]+:)/.test(specifier)) throw error;
    const parentURL = pathToFileURL(path.join(process.env.D88_NPM_DIR, 'package.json')).href;
    return nextResolve(specifier, { ...context, parentURL });
  }
}

if (isMainThread) {
  if (!process.env.D88_NPM_DIR) throw new Error('D88_NPM_DIR is not set: run this through ctest');
  register(import.meta.url);
}
