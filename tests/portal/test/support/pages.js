'use strict';
// Driving the stand-in portal's pages in a test as the program does: menu navigation,
// the query container, typing an ID number and searching, recording the API responses.

const { findAll, waitForOne, waitForAll, waitForNone } = require('./browser');
const { SELECTORS } = require('./portal');

const MENU_GROUP = '个人信息查询服务';
const PAYMENT_MENU = '参保缴费查询';
const PERSONAL_MENU = '个人参保信息';
const WATCHED_TARGET = '/hsa-pss-grs/web/grs';

async function openHome(browser, origin) {
  const page = await browser.newPage();
  await page.goto(`${origin}/#/Home`);
  return page;
}

// From the welcome view to a query page; gives the query container (the second app-main).
async function navigateTo(page, menuEntry) {
  await waitForOne(page, MENU_GROUP);
  const [hamburger] = await findAll(page, '@class=hamburger');
  if (hamburger) await hamburger.click();
  await (await waitForOne(page, MENU_GROUP)).click();
  await (await waitForOne(page, menuEntry)).click();
  await waitForOne(page, SELECTORS.ID_INPUT);
  const containers = await findAll(page, '@class=app-main');
  if (containers.length < 2) throw new Error(`expected two app-main containers, found ${containers.length}`);
  return containers[1];
}

async function typeId(appMain, id) {
  const field = await waitForOne(appMain, SELECTORS.ID_INPUT);
  const [input] = await findAll(field, '@tag()=input');
  await input.fill(id);
  return input;
}

async function search(appMain, id, buttonLocator) {
  await typeId(appMain, id);
  await (await waitForOne(appMain, buttonLocator)).click();
}

// Records every response whose address holds the capture target, in arrival order.
function recordResponses(page) {
  const seen = [];
  page.on('response', (res) => {
    if (!res.url().includes(WATCHED_TARGET)) return;
    seen.push({
      url: res.url(),
      path: new URL(res.url()).pathname,
      status: res.status(),
      at: Date.now(),
      body: res.text().catch(() => ''),
    });
  });
  return {
    clear: () => seen.splice(0),
    // Waits for `count` responses, then `quietMs` more to see that no further one comes.
    async settle(count, { timeoutMs = 5000, quietMs = 300 } = {}) {
      const deadline = Date.now() + timeoutMs;
      while (seen.length < count && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
      await new Promise((r) => setTimeout(r, quietMs));
      return Promise.all(seen.map(async (r) => ({ ...r, body: await r.body })));
    },
  };
}

async function textOf(element) {
  return (await element.innerText()).trim();
}

async function rowCells(table) {
  const rows = await findAll(table, '@tag()=tr');
  return Promise.all(rows.map(async (row) => Promise.all((await findAll(row, '@tag()=td')).map(textOf))));
}

module.exports = {
  MENU_GROUP,
  PAYMENT_MENU,
  PERSONAL_MENU,
  openHome,
  navigateTo,
  typeId,
  search,
  recordResponses,
  textOf,
  rowCells,
  findAll,
  waitForOne,
  waitForAll,
  waitForNone,
};
