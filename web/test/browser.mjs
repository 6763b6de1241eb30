// What the browser test and the page's benchmark share: Debian's Chromium
// started for a page that must make no request, and the page's size limit.
import { chromium } from 'playwright-core';

/** The most bytes the page, one offline file, may take. */
export const PAGE_LIMIT = 500 * 1000;

/** The browser at `executablePath`, making no request of its own accord. */
export function launchChromium(executablePath) {
  return chromium.launch({
    executablePath,
    // Chromium's own background traffic would otherwise be refused by a
    // closed network, and is no business of the page's.
    args: ['--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run'],
  });
}
