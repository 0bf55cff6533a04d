'use strict';
// Headless Debian Chromium through playwright-core, and element lookup by the portal
// locators ("@class=", "@tag()=", "@placeholder=", plain text) matched the way the program's
// browser layer matches them: a class text is compared as a set of classes, Vue transition
// classes left out; plain text finds the element whose own text is exactly that text.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const CHROMIUM = process.env.TESSEL_CHROMIUM || '/usr/bin/chromium';
const QUIET_FLAGS = [
  '--no-sandbox',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// Chromium keeps a few files under the home folder (its NSS database, caches); give it a
// temporary one so that a test writes nowhere else. close() also removes that folder.
async function launchChromium() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tessel-chromium-home-'));
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: QUIET_FLAGS,
    env: {
      ...process.env,
      HOME: home,
      XDG_CONFIG_HOME: path.join(home, '.config'),
      XDG_CACHE_HOME: path.join(home, '.cache'),
    },
  });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    fs.rmSync(home, { recursive: true, force: true });
  };
  return browser;
}

function matchingElements(root, locator) {
  const TRANSITION = /-(enter|enter-active|enter-to|leave|leave-active|leave-to)$/;
  function matches(el) {
    if (locator.startsWith('@class=')) {
      const want = locator.slice('@class='.length).split(' ');
      const have = new Set(
        (el.getAttribute('class') || '').split(/\s+/).filter((c) => c && !TRANSITION.test(c)),
      );
      return have.size === new Set(want).size && want.every((c) => have.has(c));
    }
    if (locator.startsWith('@tag()=')) return el.tagName.toLowerCase() === locator.slice('@tag()='.length);
    if (locator.startsWith('@placeholder='))
      return el.getAttribute('placeholder') === locator.slice('@placeholder='.length);
    const ownText = Array.from(el.childNodes)
      .filter((node) => node.nodeType === Node.TEXT_NODE)
      .map((node) => node.textContent)
      .join('')
      .trim();
    return ownText === locator;
  }
  return Array.from(root.querySelectorAll('*')).filter(matches);
}

// All elements in the scope (a page or an element handle) that the locator finds, in
// document order.
async function findAll(scope, locator) {
  const isPage = typeof scope.mainFrame === 'function';
  const root = isPage ? await scope.evaluateHandle(() => document) : scope;
  const list = await root.evaluateHandle(matchingElements, locator);
  const elements = [...(await list.getProperties()).values()].map((handle) => handle.asElement());
  await list.dispose();
  if (isPage) await root.dispose();
  return elements;
}

// Polls until the locator finds at least one element (or the time runs out, giving []).
async function waitForAll(scope, locator, timeoutMs = 5000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const found = await findAll(scope, locator);
    if (found.length > 0 || Date.now() > deadline) return found;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

async function waitForOne(scope, locator, timeoutMs) {
  const found = await waitForAll(scope, locator, timeoutMs);
  if (found.length === 0) throw new Error(`nothing found for ${locator}`);
  return found[0];
}

// Polls until the locator finds nothing; gives false when it still finds something at the end.
async function waitForNone(scope, locator, timeoutMs = 5000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    if ((await findAll(scope, locator)).length === 0) return true;
    if (Date.now() > deadline) return false;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

module.exports = { launchChromium, findAll, waitForAll, waitForOne, waitForNone };
