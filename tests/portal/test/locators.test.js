'use strict';
// Every locator of the program's page vocabulary finds its element on the right page of the
// stand-in portal, in headless Chromium, with the login required as on the real portal.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launchChromium } = require('./support/browser');
const { SELECTORS, startTestPortal } = require('./support/portal');
const pages = require('./support/pages');

const RESIDENT = '110105198209234027';
const EMPLOYEE = '110105197503142014';
const TOAST_PERSON = '440305199308305283';
const DATA = {
  loginRequired: true,
  toastDurationMs: 0,
  people: {
    [RESIDENT]: {
      name: '王秀英',
      kind: 'resident',
      place: '北京市东城区',
      payment: { paidAt: '2026-01-08 14:32:05' },
      unit: { name: '多福巷社区居民委员会' },
    },
    [EMPLOYEE]: {
      name: '李建国',
      kind: 'employee',
      identity: '在职职工',
      payment: { paidAt: '2025-12-15 09:20:44' },
    },
    [TOAST_PERSON]: { responses: { queryPsnBaseInfoByCertno: { code: 1, message: '该人员信息正在核查中' } } },
  },
};

async function count(scope, locator) {
  return (await pages.findAll(scope, locator)).length;
}

async function valueOfItem(item) {
  const [input] = await pages.findAll(item, '@tag()=input');
  return input.inputValue();
}

describe('portal locators', () => {
  let portal;
  let browser;
  let page;

  before(async () => {
    portal = await startTestPortal(DATA);
    browser = await launchChromium();
    page = await pages.openHome(browser, portal.origin);
  });
  after(async () => {
    await browser?.close();
    await portal?.stop();
  });

  it('shows the login view with its label, mobile field and code field until someone logs in', async () => {
    await pages.waitForOne(page, '账号登录');
    assert.equal(await count(page, '@placeholder=请输入手机号'), 1);
    assert.equal(await count(page, '@placeholder=请输入验证码'), 1);
    assert.equal(await count(page, '@class=app-main'), 0);
    assert.equal(await count(page, pages.MENU_GROUP), 0);
    assert.match(page.url(), /#\/login$/);
  });

  it('logs in with a typed mobile number and any code, and shows the welcome view', async () => {
    const [mobile] = await pages.findAll(page, '@placeholder=请输入手机号');
    await mobile.click();
    await mobile.fill('13800001234');
    await (await pages.waitForOne(page, '@placeholder=请输入验证码')).fill('0000');
    await (await pages.waitForOne(page, '登 录')).click();
    const [welcome] = await pages.waitForAll(page, '@class=welcome');
    assert.ok(welcome, 'welcome view');
    assert.equal(await count(page, '账号登录'), 0);
    assert.match(page.url(), /#\/Home$/);
  });

  it('has the hamburger, the menu group and two app-main containers on the welcome view', async () => {
    assert.equal(await count(page, '@class=hamburger'), 1);
    assert.equal(await count(page, pages.MENU_GROUP), 1);
    const containers = await pages.findAll(page, '@class=app-main');
    assert.equal(containers.length, 2);
    assert.equal(await count(containers[1], '@class=welcome'), 1);
  });

  describe('payment query page', () => {
    let appMain;
    before(async () => {
      appMain = await pages.navigateTo(page, pages.PAYMENT_MENU);
    });

    it('has the ID field, the btn-search button and the reset button in the second container', async () => {
      const [field] = await pages.findAll(appMain, SELECTORS.ID_INPUT);
      assert.ok(field, 'ID field');
      assert.equal(await count(field, '@tag()=input'), 1);
      assert.equal(await count(appMain, SELECTORS.SEARCH_BUTTON), 1);
      assert.equal(
        await count(appMain, SELECTORS.PERSONAL_PAGE_SEARCH_BUTTON),
        0,
        'class sets differ by btn-search',
      );
      assert.equal(await count(appMain, '重置'), 1);
      assert.equal(await count(page, '@class=welcome'), 0);
    });

    it('keeps typed text in the inner input and empties it on reset', async () => {
      const input = await pages.typeId(appMain, RESIDENT);
      assert.equal(await input.inputValue(), RESIDENT);
      await (await pages.waitForOne(appMain, '重置')).click();
      assert.equal(await input.inputValue(), '');
    });

    it('shows the validation message for a malformed ID number', async () => {
      await pages.search(appMain, '11010519820923402', SELECTORS.SEARCH_BUTTON);
      const [message] = await pages.waitForAll(appMain, '请正确填写证件号', 2000);
      assert.ok(message, 'validation message');
      await (await pages.waitForOne(appMain, '重置')).click();
      assert.ok(await pages.waitForNone(appMain, '请正确填写证件号', 2000), 'the reset clears the message');
    });

    it('renders the person block and the scrolling payment table for a resident', async () => {
      await pages.search(appMain, RESIDENT, SELECTORS.SEARCH_BUTTON);
      const block = await pages.waitForOne(appMain, SELECTORS.PERSON_BLOCK);
      const items = await pages.findAll(block, SELECTORS.FORM_ITEM_CONTENT);
      assert.ok(items.length >= 5, `${items.length} form items`);
      const values = await Promise.all([0, 1, 2, 4].map((i) => valueOfItem(items[i])));
      assert.deepEqual(values, ['王秀英', '北京市东城区', '正常参保', '城乡居民']);
      const [pane] = await pages.waitForAll(appMain, SELECTORS.TAB_PANE);
      const [table] = await pages.waitForAll(pane, SELECTORS.TABLE);
      assert.ok(table, 'scrolling table');
      assert.equal(await count(pane, SELECTORS.TABLE2), 0);
      const rows = await pages.rowCells(table);
      assert.ok(rows.length > 1);
      assert.deepEqual(rows[0], [], 'row 0 is the header row');
      assert.equal(rows[1].length, 15);
      assert.equal(rows[1][3], '城乡居民基本医疗保险');
      assert.equal(rows[1][14], '2026-01-08 14:32:05');
    });

    it('renders the plain payment table for an employee', async () => {
      await pages.search(appMain, EMPLOYEE, SELECTORS.SEARCH_BUTTON);
      await pages.waitForOne(appMain, SELECTORS.TABLE2);
      const [pane] = await pages.findAll(appMain, SELECTORS.TAB_PANE);
      assert.equal(await count(pane, SELECTORS.TABLE), 0);
      const [table] = await pages.findAll(pane, SELECTORS.TABLE2);
      const rows = await pages.rowCells(table);
      assert.deepEqual(
        [rows[1].length, rows[1][1], rows[1][7]],
        [8, '职工基本医疗保险', '2025-12-15 09:20:44'],
      );
    });

    it('shows a closable error toast whose close button closes it', async () => {
      await pages.search(appMain, TOAST_PERSON, SELECTORS.SEARCH_BUTTON);
      const toast = await pages.waitForOne(page, SELECTORS.ERROR_TOAST);
      assert.equal(await pages.textOf(toast), '该人员信息正在核查中');
      await (await pages.waitForOne(toast, SELECTORS.TOAST_CLOSE)).click();
      assert.ok(await pages.waitForNone(page, SELECTORS.ERROR_TOAST, 2000), 'the toast closes');
    });
  });

  describe('personal insurance information page', () => {
    let unitPage;
    let appMain;
    before(async () => {
      unitPage = await pages.openHome(browser, portal.origin);
      await pages.waitForOne(unitPage, '@class=welcome');
      appMain = await pages.navigateTo(unitPage, pages.PERSONAL_MENU);
    });

    it('has the ID field, a search button without btn-search and the reset button', async () => {
      assert.equal(await count(appMain, SELECTORS.ID_INPUT), 1);
      assert.equal(await count(appMain, SELECTORS.PERSONAL_PAGE_SEARCH_BUTTON), 1);
      assert.equal(await count(appMain, SELECTORS.SEARCH_BUTTON), 0);
      assert.equal(await count(appMain, '重置'), 1);
    });

    it('shows the unit in the sixth cell of the first row of the second table', async () => {
      await pages.search(appMain, RESIDENT, SELECTORS.PERSONAL_PAGE_SEARCH_BUTTON);
      await unitPage.waitForFunction(() => document.querySelector('.treat-info'));
      const tables = await pages.findAll(appMain, '@tag()=table');
      assert.ok(tables.length >= 2, `${tables.length} tables`);
      const [firstRow] = await pages.rowCells(tables[1]);
      assert.equal(firstRow[5], '多福巷社区居民委员会');
    });
  });
});
