'use strict';
// Element faults of the stand-in portal: an element that the page renders anew, or removes
// for good, right after a lookup came upon it, in headless Chromium.

const { describe, it, before, after, beforeEach, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { launchChromium } = require('./support/browser');
const { SELECTORS, startTestPortal } = require('./support/portal');
const pages = require('./support/pages');

const RESIDENT = '110105198209234027';
const FAILING = '440305199308305283';
const DATA = {
  loginRequired: false,
  toastDurationMs: 0,
  people: {
    [RESIDENT]: { name: '王秀英', kind: 'resident' },
    [FAILING]: { responses: { queryPsnBaseInfoByCertno: { code: 1, message: '该人员信息正在核查中' } } },
  },
};

// A lookup that comes upon the element of the CSS selector, as the program's do: in the page's
// own script it walks up from the element through parentElement. The element is kept as
// window.found.
function lookUp(page, css) {
  return page.evaluate((selector) => {
    const element = document.querySelector(selector);
    window.found = element;
    for (let node = element; node; node = node.parentElement);
  }, css);
}

// What the page shows now, in a later command: whether the element found last is still in the
// page, and the markup of the element that the selector finds now (null for none).
function afterLookup(page, css) {
  return page.evaluate((selector) => {
    const now = document.querySelector(selector);
    return { foundConnected: window.found.isConnected, same: now === window.found, markup: now && now.outerHTML };
  }, css);
}

describe('element faults', () => {
  let portal;
  let browser;
  let page;

  before(async () => {
    portal = await startTestPortal(DATA);
    browser = await launchChromium();
  });
  after(async () => {
    await browser?.close();
    await portal?.stop();
  });
  beforeEach(() => portal.control('reset'));
  afterEach(() => page?.close());

  async function openWith(elementFaults) {
    await portal.control('settings', { elementFaults });
    page = await pages.openHome(browser, portal.origin);
    await pages.waitForOne(page, pages.MENU_GROUP);
  }

  it('renders the menu toggle anew right after the lookup, with the same look and working', async () => {
    await openWith({ menuToggle: { fault: 'replaced' } });
    const markup = await page.evaluate(() => document.querySelector('svg.hamburger').outerHTML);
    await lookUp(page, 'svg.hamburger');
    const seen = await afterLookup(page, 'svg.hamburger');
    assert.deepEqual(seen, { foundConnected: false, same: false, markup });
    await page.click('svg.hamburger');
    await pages.waitForOne(page, '@class=hamburger is-active');
    const state = await portal.view('state');
    assert.deepEqual(state.elementFaults, {});
    assert.deepEqual(state.elementFaultsMade, [{ element: 'menuToggle', fault: 'replaced', atLookup: 1 }]);
  });

  it('waits for the lookup it is given and strikes once in a document', async () => {
    await openWith({ paymentMenuEntry: { fault: 'replaced', atLookup: 2 } });
    const entry = '.el-menu-item span';
    await lookUp(page, entry);
    assert.equal((await afterLookup(page, entry)).same, true, 'the first lookup leaves it');
    await lookUp(page, entry);
    assert.equal((await afterLookup(page, entry)).foundConnected, false, 'the second replaces it');
    await lookUp(page, entry);
    await lookUp(page, entry);
    assert.equal((await afterLookup(page, entry)).same, true, 'later lookups leave it');
  });

  it("renders the query form's reset text, ID field and search button anew", async () => {
    for (const [name, css] of [
      ['resetButton', '.payment-query .el-button--default span'],
      ['idField', '.idcard-input'],
      ['searchButton', '.btn-search'],
    ]) {
      await openWith({ [name]: { fault: 'replaced' } });
      const appMain = await pages.navigateTo(page, pages.PAYMENT_MENU);
      await pages.typeId(appMain, RESIDENT);
      await lookUp(page, css);
      const seen = await afterLookup(page, css);
      assert.equal(seen.foundConnected, false, name);
      assert.ok(seen.markup, name);
      // The form behaves as before: the typed number is kept and a search answers.
      const [input] = await pages.findAll(await pages.waitForOne(appMain, SELECTORS.ID_INPUT), '@tag()=input');
      assert.equal(await input.inputValue(), RESIDENT, name);
      await (await pages.waitForOne(appMain, SELECTORS.SEARCH_BUTTON)).click();
      await pages.waitForOne(appMain, SELECTORS.PERSON_BLOCK);
      await page.close();
      page = null;
    }
    assert.deepEqual(
      (await portal.view('state')).elementFaultsMade.map((made) => made.element),
      ['resetButton', 'idField', 'searchButton'],
    );
  });

  it("renders a toast's close button anew, and the new one closes the toast", async () => {
    await openWith({ toastCloseButton: { fault: 'replaced' } });
    const appMain = await pages.navigateTo(page, pages.PAYMENT_MENU);
    await pages.search(appMain, FAILING, SELECTORS.SEARCH_BUTTON);
    await pages.waitForOne(page, SELECTORS.TOAST_CLOSE);
    const close = '.el-message__closeBtn';
    await lookUp(page, close);
    const seen = await afterLookup(page, close);
    assert.equal(seen.foundConnected, false);
    assert.ok(seen.markup);
    await (await pages.waitForOne(page, SELECTORS.TOAST_CLOSE)).click();
    assert.ok(await pages.waitForNone(page, SELECTORS.ERROR_TOAST, 3000), 'the toast closes');
  });

  it('removes an element for good right after the lookup', async () => {
    for (const [name, css] of [
      ['menuGroup', '.el-submenu__title span'],
      ['toastCloseButton', '.el-message__closeBtn'],
    ]) {
      await openWith({ [name]: { fault: 'removed' } });
      if (name === 'toastCloseButton') {
        await pages.search(await pages.navigateTo(page, pages.PAYMENT_MENU), FAILING, SELECTORS.SEARCH_BUTTON);
        await pages.waitForOne(page, SELECTORS.TOAST_CLOSE);
      }
      await lookUp(page, css);
      assert.deepEqual(await afterLookup(page, css), { foundConnected: false, same: false, markup: null }, name);
      await page.close();
      page = null;
    }
  });

  it('refuses unknown elements and faults, naming the field', async () => {
    for (const [faults, message] of [
      [{ sideBar: { fault: 'removed' } }, /elementFaults\.sideBar is not a known element/],
      [{ idField: { fault: 'moved' } }, /elementFaults\.idField\.fault must be one of replaced, removed/],
      [{ idField: { fault: 'removed', atLookup: 0 } }, /elementFaults\.idField\.atLookup must be a whole number/],
      [{ idField: { fault: 'removed', at: 1 } }, /elementFaults\.idField\.at is not a known field/],
    ]) {
      const res = await fetch(`${portal.origin}/__control/settings`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ elementFaults: faults }),
      });
      assert.equal(res.status, 400);
      assert.match((await res.json()).message, message);
    }
    await portal.control('settings', { elementFaults: { idField: { fault: 'removed' } } });
    await portal.control('settings', { elementFaults: { idField: null } });
    assert.deepEqual((await portal.view('state')).elementFaults, {});
  });
});
