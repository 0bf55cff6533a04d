'use strict';
// Each scenario of the stand-in portal gives the responses it promises (paths in order,
// HTTP status, body) and renders the page it promises, driven through the real pages in
// headless Chromium.

const { describe, it, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { launchChromium } = require('./support/browser');
const { SELECTORS, API_PREFIX, startTestPortal } = require('./support/portal');
const pages = require('./support/pages');

const FIRST = `${API_PREFIX}queryPsnBaseInfoByCertno`;
const EMPLOYEE_DETAIL = `${API_PREFIX}terms/queryUebmiClctDetl`;
const RESIDENT_DETAIL = `${API_PREFIX}terms/queryUrbmiClctDetl`;
const BAS_INFO = `${API_PREFIX}queryPsnBasInfo`;
const INS_LIST = `${API_PREFIX}queryInsPsnList`;
const TREAT_INFO = `${API_PREFIX}terms/getPerMedTreatInfo`;

function idFor(index) {
  return `110105199001${String(index).padStart(5, '0')}1`;
}

function codeOf(body) {
  return JSON.parse(body).code;
}

// The visible pane's table: its form and its rows of cell texts.
async function visibleTable(appMain) {
  const panes = await pages.waitForAll(appMain, SELECTORS.TAB_PANE, 3000);
  const styles = await Promise.all(panes.map((pane) => pane.getAttribute('style')));
  const visible = panes[styles.findIndex((style) => style !== 'display: none;')];
  if (!visible) return { styles, form: 'no visible pane' };
  const [scrolling] = await pages.findAll(visible, SELECTORS.TABLE);
  const [plain] = await pages.findAll(visible, SELECTORS.TABLE2);
  const table = scrolling || plain;
  return {
    pane: visible,
    styles,
    form: scrolling ? 'scrolling' : plain ? 'plain' : 'none',
    rows: table ? await pages.rowCells(table) : [],
  };
}

// Closes every error toast by its close button, as the program does before a search.
async function closeToasts(page) {
  for (const toast of await pages.findAll(page, SELECTORS.ERROR_TOAST)) {
    const [close] = await pages.findAll(toast, SELECTORS.TOAST_CLOSE);
    await close.click();
  }
  assert.ok(await pages.waitForNone(page, SELECTORS.ERROR_TOAST, 2000), 'toasts closed');
}

async function toastTexts(page) {
  return Promise.all((await pages.findAll(page, SELECTORS.ERROR_TOAST)).map(pages.textOf));
}

const PAYMENT_CASES = [
  {
    name: 'a page that shows its answers late: the person and the panes, then the table',
    scenario: { kind: 'resident', render: { resultLateMs: 900, tableLateMs: 900 } },
    responses: [
      [FIRST, 200, 0],
      [RESIDENT_DETAIL, 200, 0],
    ],
    async page({ appMain }) {
      assert.equal((await pages.findAll(appMain, SELECTORS.PERSON_BLOCK)).length, 0);
      await pages.waitForOne(appMain, SELECTORS.PERSON_BLOCK, 3000);
      const panes = await pages.waitForAll(appMain, SELECTORS.TAB_PANE, 3000);
      assert.equal((await pages.findAll(panes[0], '@tag()=table')).length, 0, 'the table comes later');
      assert.equal((await pages.findAll(panes[0], '暂无缴费信息')).length, 0);
      await pages.waitForOne(panes[0], SELECTORS.TABLE, 3000);
    },
  },
  {
    name: 'a resident with a resident payment',
    scenario: { kind: 'resident', payment: { paidAt: '2026-01-05 10:22:31' } },
    responses: [
      [FIRST, 200, 0],
      [RESIDENT_DETAIL, 200, 0],
    ],
    async page({ appMain }) {
      const { form, rows } = await visibleTable(appMain);
      assert.equal(form, 'scrolling');
      assert.equal(rows[1].length, 15);
      assert.deepEqual([rows[1][3], rows[1][14]], ['城乡居民基本医疗保险', '2026-01-05 10:22:31']);
    },
  },
  {
    name: 'an employee',
    scenario: { kind: 'employee', payment: { paidAt: '2025-12-15 09:20:44' } },
    responses: [
      [FIRST, 200, 0],
      [EMPLOYEE_DETAIL, 200, 0],
    ],
    async page({ appMain }) {
      const { form, rows } = await visibleTable(appMain);
      assert.equal(form, 'plain');
      assert.deepEqual(rows[1], [
        '1',
        '职工基本医疗保险',
        '2025',
        '正常缴费',
        '4200.00',
        '380.00',
        '380.00',
        '2025-12-15 09:20:44',
      ]);
    },
  },
  {
    name: 'a person the portal does not know',
    scenario: { kind: 'unknown', message: '查无此人' },
    responses: [[FIRST, 200, -1]],
    async check({ responses, page }) {
      assert.equal(JSON.parse(responses[0].body).message, '查无此人');
      assert.ok((await toastTexts(page)).includes('查无此人'));
    },
  },
  {
    name: 'HTTP 404 on the first response',
    scenario: { responses: { queryPsnBaseInfoByCertno: { status: 404 } } },
    responses: [[FIRST, 404]],
  },
  {
    name: 'HTTP 500 on the first response',
    scenario: { responses: { queryPsnBaseInfoByCertno: { status: 500 } } },
    responses: [[FIRST, 500]],
  },
  {
    name: 'HTTP 404 on the second response',
    scenario: { kind: 'employee', responses: { queryUebmiClctDetl: { status: 404 } } },
    responses: [
      [FIRST, 200, 0],
      [EMPLOYEE_DETAIL, 404],
    ],
  },
  {
    name: 'HTTP 500 on the second response',
    scenario: { responses: { queryUrbmiClctDetl: { status: 500 } } },
    responses: [
      [FIRST, 200, 0],
      [RESIDENT_DETAIL, 500],
    ],
  },
  {
    name: 'an empty first body',
    scenario: { responses: { queryPsnBaseInfoByCertno: { body: '' } } },
    responses: [[FIRST, 200]],
    async check({ responses }) {
      assert.equal(responses[0].body, '');
    },
  },
  {
    name: 'a second body that is not JSON',
    scenario: { responses: { queryUrbmiClctDetl: { body: '<html>busy</html>' } } },
    responses: [
      [FIRST, 200, 0],
      [RESIDENT_DETAIL, 200],
    ],
    async check({ responses }) {
      assert.equal(responses[1].body, '<html>busy</html>');
    },
  },
  {
    name: 'a delayed first response',
    scenario: { responses: { queryPsnBaseInfoByCertno: { delayMs: 700 } } },
    responses: [
      [FIRST, 200, 0],
      [RESIDENT_DETAIL, 200, 0],
    ],
    async check({ responses, clickedAt }) {
      assert.ok(responses[0].at - clickedAt >= 650, `answered after ${responses[0].at - clickedAt} ms`);
    },
  },
  {
    name: 'no second response at all',
    scenario: { responses: { queryUrbmiClctDetl: { noResponse: true } } },
    responses: [[FIRST, 200, 0]],
    async check({ portal, id }) {
      let log = [];
      for (const deadline = Date.now() + 3000; log.length < 2 && Date.now() < deadline; ) {
        log = (await portal.view('requests')).filter((r) => r.certno === id).map((r) => [r.api, r.status]);
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      assert.deepEqual(log, [
        ['queryPsnBaseInfoByCertno', 200],
        ['queryUrbmiClctDetl', null],
      ]);
    },
  },
  {
    name: 'an error toast after the search',
    scenario: { responses: { queryPsnBaseInfoByCertno: { code: 1, message: '系统正在核查该人员信息' } } },
    responses: [[FIRST, 200, 1]],
    async check({ page }) {
      assert.ok((await toastTexts(page)).includes('系统正在核查该人员信息'));
    },
  },
  ...[
    [8, 'plain', [1, 7]],
    [15, 'scrolling', [3, 14]],
    [17, 'scrolling', [3, 14]],
    [4, 'plain', [3]],
    [2, 'plain', []],
  ].map(([cells, form, schemeAndTime]) => ({
    name: `payment rows of ${cells} cells`,
    scenario: { kind: 'resident', payment: { cells, form, paidAt: '2025-11-30 13:13:13' } },
    responses: [
      [FIRST, 200, 0],
      [RESIDENT_DETAIL, 200, 0],
    ],
    async page({ appMain }) {
      const table = await visibleTable(appMain);
      assert.equal(table.form, form);
      assert.equal(table.rows.length, 3, 'header row and two data rows');
      assert.equal(table.rows[1].length, cells);
      const expected = ['城乡居民基本医疗保险', '2025-11-30 13:13:13'].slice(0, schemeAndTime.length);
      assert.deepEqual(
        schemeAndTime.map((i) => table.rows[1][i]),
        expected,
      );
    },
  })),
  {
    // Element leaves el-table--enable-row-transition off an empty table, so neither table
    // locator finds it, as on the real portal; the table is there with its header row only.
    name: 'a table with only its header row',
    scenario: { payment: { rows: 0 } },
    responses: [
      [FIRST, 200, 0],
      [RESIDENT_DETAIL, 200, 0],
    ],
    async page({ appMain }) {
      const { form, pane } = await visibleTable(appMain);
      assert.equal(form, 'none');
      const [table] = await pages.findAll(pane, '@tag()=table');
      assert.ok(table, 'an empty table');
      assert.deepEqual(
        await pages.rowCells(await pages.waitForOne(pane, '@class=el-table__header-wrapper')),
        [[]],
      );
      assert.equal((await pages.findAll(pane, '@tag()=tr')).length, 1);
    },
  },
  {
    name: 'no table',
    scenario: { payment: null },
    responses: [
      [FIRST, 200, 0],
      [RESIDENT_DETAIL, 200, 0],
    ],
    async page({ appMain }) {
      const { form, styles } = await visibleTable(appMain);
      assert.deepEqual([form, styles.length], ['none', 1]);
    },
  },
  {
    name: 'a first tab pane hidden',
    scenario: { hiddenFirstPane: true, payment: { paidAt: '2026-02-01 08:00:00' } },
    responses: [
      [FIRST, 200, 0],
      [RESIDENT_DETAIL, 200, 0],
    ],
    async page({ appMain }) {
      const { styles, rows } = await visibleTable(appMain);
      assert.equal(styles.length, 2);
      assert.equal(styles[0], 'display: none;');
      assert.ok(styles[1] === null || styles[1] === '', `second pane style ${styles[1]}`);
      assert.deepEqual([rows[1][3], rows[1][14]], ['城乡居民基本医疗保险', '2026-02-01 08:00:00']);
    },
  },
];

const UNIT_CASES = [
  {
    name: 'a resident with a unit',
    scenario: { unit: { name: '多福巷社区居民委员会' } },
    responses: [
      [BAS_INFO, 200, 0],
      [INS_LIST, 200, 0],
      [TREAT_INFO, 200, 0],
    ],
    tables: 2,
    unitCell: '多福巷社区居民委员会',
  },
  {
    name: 'the unit page with one table',
    scenario: { unit: { tables: 1 } },
    responses: [
      [BAS_INFO, 200, 0],
      [INS_LIST, 200, 0],
      [TREAT_INFO, 200, 0],
    ],
    tables: 1,
  },
  {
    name: 'an empty unit cell',
    scenario: { unit: { name: '' } },
    responses: [
      [BAS_INFO, 200, 0],
      [INS_LIST, 200, 0],
      [TREAT_INFO, 200, 0],
    ],
    tables: 2,
    unitCell: '',
  },
  {
    name: 'a unit response with code 1',
    scenario: { responses: { queryInsPsnList: { code: 1, message: '参保信息查询失败' } } },
    responses: [
      [BAS_INFO, 200, 0],
      [INS_LIST, 200, 1],
    ],
    tables: 0,
  },
  {
    name: 'HTTP 500 on the third unit response',
    scenario: { responses: { getPerMedTreatInfo: { status: 500 } } },
    responses: [
      [BAS_INFO, 200, 0],
      [INS_LIST, 200, 0],
      [TREAT_INFO, 500],
    ],
    tables: 2,
  },
  {
    name: 'a person the portal does not know, on the unit page',
    scenario: { kind: 'unknown' },
    responses: [[BAS_INFO, 200, -1]],
    tables: 0,
  },
];

const CASE_SCENARIOS = Object.fromEntries(
  [...PAYMENT_CASES, ...UNIT_CASES].map((c, i) => [idFor(i), c.scenario]),
);

function assertResponses(seen, expected) {
  const actual = seen.map((r) => [
    r.path,
    r.status,
    ...(r.status === 200 && r.body.startsWith('{') ? [codeOf(r.body)] : []),
  ]);
  const wanted = expected.map(([path, status, code]) => [
    path,
    status,
    ...(code === undefined ? [] : [code]),
  ]);
  assert.deepEqual(actual, wanted);
}

describe('portal scenarios', () => {
  let portal;
  let browser;

  before(async () => {
    portal = await startTestPortal({ loginRequired: false, people: CASE_SCENARIOS });
    browser = await launchChromium();
  });
  after(async () => {
    await browser?.close();
    await portal?.stop();
  });

  describe('payment query page', () => {
    let page;
    let appMain;
    let recorder;
    before(async () => {
      page = await pages.openHome(browser, portal.origin);
      appMain = await pages.navigateTo(page, pages.PAYMENT_MENU);
      recorder = pages.recordResponses(page);
    });

    PAYMENT_CASES.forEach((c, i) => {
      it(c.name, async () => {
        const id = idFor(i);
        await closeToasts(page);
        await (await pages.waitForOne(appMain, '重置')).click();
        recorder.clear();
        await pages.typeId(appMain, id);
        const clickedAt = Date.now();
        await (await pages.waitForOne(appMain, SELECTORS.SEARCH_BUTTON)).click();
        const responses = await recorder.settle(c.responses.length);
        assertResponses(responses, c.responses);
        if (c.page) await c.page({ appMain, page });
        if (c.check) await c.check({ responses, page, portal, id, clickedAt });
        assert.equal((await portal.view('counters')).payment[id], 1, 'searched once');
      });
    });
  });

  describe('personal insurance information page', () => {
    let page;
    let appMain;
    let recorder;
    before(async () => {
      page = await pages.openHome(browser, portal.origin);
      appMain = await pages.navigateTo(page, pages.PERSONAL_MENU);
      recorder = pages.recordResponses(page);
    });

    UNIT_CASES.forEach((c, i) => {
      it(c.name, async () => {
        const id = idFor(PAYMENT_CASES.length + i);
        await closeToasts(page);
        await (await pages.waitForOne(appMain, '重置')).click();
        recorder.clear();
        await pages.search(appMain, id, SELECTORS.PERSONAL_PAGE_SEARCH_BUTTON);
        assertResponses(await recorder.settle(c.responses.length), c.responses);
        const tables = await pages.findAll(appMain, '@tag()=table');
        assert.equal(tables.length, c.tables);
        if (c.unitCell !== undefined) {
          const [firstRow] = await pages.rowCells(tables[1]);
          assert.equal(firstRow[5], c.unitCell);
        }
        assert.equal((await portal.view('counters')).unit[id], 1, 'searched once');
      });
    });
  });

  it('ends the login after the given number of searches and shows the login view', async () => {
    const known = idFor(0);
    await portal.control('login', { required: true, loggedIn: true, expireAfterSearches: 1 });
    const page = await pages.openHome(browser, portal.origin);
    const appMain = await pages.navigateTo(page, pages.PAYMENT_MENU);
    const recorder = pages.recordResponses(page);
    await pages.search(appMain, known, SELECTORS.SEARCH_BUTTON);
    await recorder.settle(2);
    await (await pages.waitForOne(appMain, '重置')).click();
    recorder.clear();
    await pages.search(appMain, known, SELECTORS.SEARCH_BUTTON);
    assertResponses(await recorder.settle(1), [[FIRST, 401]]);
    await pages.waitForOne(page, '账号登录');
    const state = await portal.view('state');
    assert.equal(state.loggedIn, false);
    assert.equal(state.counters.payment[known], 2, 'the refused search is not counted');
    await portal.control('login', { loggedIn: true });
    await pages.waitForOne(page, '@class=welcome');
  });

  describe('pages that ask for their answers in another order', () => {
    const KEPT = idFor(90);
    const shown = [];
    afterEach(async () => {
      while (shown.length) await shown.pop().close();
      await portal.control('reset');
    });

    // A new page of the given shape on a query page; gives the page, its query container and a
    // recorder of its responses.
    async function openShaped(pageName, shape, menuEntry) {
      await portal.control('settings', { pages: { [pageName]: shape } });
      const page = await pages.openHome(browser, portal.origin);
      shown.push(page);
      const appMain = await pages.navigateTo(page, menuEntry);
      return { page, appMain, recorder: pages.recordResponses(page) };
    }

    async function searchAgain(appMain, recorder, buttonLocator) {
      await (await pages.waitForOne(appMain, '重置')).click();
      recorder.clear();
      await pages.search(appMain, KEPT, buttonLocator);
    }

    async function callsOf(id) {
      return (await portal.view('requests')).filter((r) => r.certno === id).map((r) => [r.api, r.status]);
    }

    async function waitForCalls(id, count) {
      let calls = [];
      for (const deadline = Date.now() + 5000; calls.length < count && Date.now() < deadline; ) {
        calls = await callsOf(id);
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      return calls;
    }

    it('a personal page that keeps details asks only for the treatment status of a person shown before', async () => {
      await portal.control('scenarios', { [KEPT]: { unit: { name: '留存单位' } } });
      const { appMain, recorder } = await openShaped('personal', { keepsDetails: true }, pages.PERSONAL_MENU);
      const button = SELECTORS.PERSONAL_PAGE_SEARCH_BUTTON;
      await pages.search(appMain, KEPT, button);
      await recorder.settle(3);
      await searchAgain(appMain, recorder, button);
      assertResponses(await recorder.settle(1), [[TREAT_INFO, 200, 0]]);
      const tables = await pages.findAll(appMain, '@tag()=table');
      assert.equal(tables.length, 2);
      assert.equal((await pages.rowCells(tables[1]))[0][5], '留存单位');
      assert.equal((await portal.view('counters')).unit[KEPT], 1, 'the second search makes no first call');
    });

    it('a payment page that keeps details asks for the person and the details together', async () => {
      await portal.control('scenarios', { [KEPT]: { kind: 'resident' } });
      const { page, appMain, recorder } = await openShaped('payment', { keepsDetails: true }, pages.PAYMENT_MENU);
      await pages.search(appMain, KEPT, SELECTORS.SEARCH_BUTTON);
      await recorder.settle(2);
      await portal.control('scenarios', {
        [KEPT]: { name: '留存人员', responses: { queryPsnBaseInfoByCertno: { noResponse: true } } },
      });
      await searchAgain(appMain, recorder, SELECTORS.SEARCH_BUTTON);
      // The details come while the first call is still held.
      assertResponses(await recorder.settle(1), [[RESIDENT_DETAIL, 200, 0]]);
      assert.deepEqual((await waitForCalls(KEPT, 4)).slice(2).sort(), [
        ['queryPsnBaseInfoByCertno', null],
        ['queryUrbmiClctDetl', 200],
      ]);
      assert.ok(await pages.waitForOne(appMain, SELECTORS.PERSON_BLOCK), 'the kept person block');
      assert.equal((await visibleTable(appMain)).form, 'scrolling');
      recorder.clear();
      await portal.control('answer', { api: 'queryPsnBaseInfoByCertno', certno: KEPT });
      assertResponses(await recorder.settle(1), [[FIRST, 200, 0]]);
      const [name] = await pages.findAll(await pages.waitForOne(appMain, SELECTORS.PERSON_BLOCK), '@tag()=input');
      let shownName = '';
      for (const deadline = Date.now() + 3000; shownName !== '留存人员' && Date.now() < deadline; ) {
        shownName = await name.inputValue();
      }
      assert.equal(shownName, '留存人员', 'the first answer, come late, shown over the kept one');
      assert.deepEqual(await toastTexts(page), []);
    });

    it('a personal page that sends its calls at once shows each answer as it comes', async () => {
      await portal.control('scenarios', {
        [KEPT]: {
          unit: { name: '后到单位' },
          responses: { queryPsnBasInfo: { noResponse: true }, queryInsPsnList: { noResponse: true } },
        },
      });
      const { appMain, recorder } = await openShaped('personal', { callsAtOnce: true }, pages.PERSONAL_MENU);
      await pages.search(appMain, KEPT, SELECTORS.PERSONAL_PAGE_SEARCH_BUTTON);
      assertResponses(await recorder.settle(1), [[TREAT_INFO, 200, 0]]);
      assert.deepEqual((await waitForCalls(KEPT, 3)).sort(), [
        ['getPerMedTreatInfo', 200],
        ['queryInsPsnList', null],
        ['queryPsnBasInfo', null],
      ]);
      assert.equal((await pages.findAll(appMain, '@tag()=table')).length, 0);
      await portal.control('answer', { api: 'queryInsPsnList', certno: KEPT });
      const tables = await pages.waitForAll(appMain, '@tag()=table', 3000);
      assert.equal((await pages.rowCells(tables[1]))[0][5], '后到单位');
    });
  });
});
