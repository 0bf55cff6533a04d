// The Playwright side of the engine benchmark: the payment lookup's steps, with the same waits,
// for the same persons on the same portal stand-in, in a headless Debian Chromium of its own.
// Usage:
//   node playwright_lookup.js <portal origin> <file of ID numbers, JSON array> \
//        <pause after the search click, ms> <probe time-out, ms>
// Prints one JSON object: {"milliseconds": [...]}, the whole time of each person's lookup in
// order (the first person included; the caller decides what counts as warm-up).
'use strict';
const fs = require('fs');
const path = require('path');
const { chromium } = require(path.join(__dirname, '..', '..', 'tests', 'portal', 'node_modules', 'playwright-core'));

const [origin, idFile, afterSearchText, probeText] = process.argv.slice(2);
const idNumbers = JSON.parse(fs.readFileSync(idFile, 'utf8'));
const afterSearchMs = Number(afterSearchText);
const probeMs = Number(probeText);

const API = origin + '/hsa-local/api/hsa-pss-grs/web/grs/';
const FIRST = API + 'queryPsnBaseInfoByCertno';
const SECOND = [API + 'terms/queryUebmiClctDetl', API + 'terms/queryUrbmiClctDetl'];
const ERROR_TOAST = '.el-message.el-message--error.is-closable';
const TOAST_CLOSE = '.el-message__closeBtn.el-icon-close';
const TABLE_SCROLLING =
  '.el-table.el-table--fit.el-table--border.el-table--fluid-height.el-table--scrollable-x' +
  '.el-table--enable-row-hover.el-table--enable-row-transition';
const TABLE_PLAIN =
  '.el-table.el-table--fit.el-table--border.el-table--fluid-height' +
  '.el-table--enable-row-hover.el-table--enable-row-transition';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// An element that is usually absent: waits up to the probe time-out, null when none shows up.
async function probe(scope, selector) {
  try {
    return await scope.waitForSelector(selector, { state: 'attached', timeout: probeMs });
  } catch (error) {
    if (error.name === 'TimeoutError') return null;
    throw error;
  }
}

async function required(scope, selector) {
  const element = await scope.waitForSelector(selector, { state: 'attached', timeout: 1000 });
  if (!element) throw new Error('not found: ' + selector);
  return element;
}

async function lookUp(page, appMain, idNumber) {
  await page.bringToFront();
  const field = await required(appMain, '.idcard-input');
  await (await required(appMain, 'button:has-text("重置")')).click();
  const input = await required(field, 'input');
  if ((await input.inputValue()) !== '') throw new Error('the form did not clear');
  if (await probe(page, ERROR_TOAST)) {
    for (const toast of await page.$$(ERROR_TOAST)) await (await required(toast, TOAST_CLOSE)).click();
  }

  await field.click();
  await input.fill(idNumber);
  if ((await input.inputValue()) !== idNumber) throw new Error('typed number not in the field');

  const first = page.waitForResponse((response) => response.url() === FIRST, { timeout: 120000 });
  const second = page.waitForResponse((response) => SECOND.includes(response.url()), { timeout: 120000 });
  await (await required(appMain, '.el-button.btn-search.el-button--primary.el-button--small')).click();
  await sleep(afterSearchMs);
  if (await probe(appMain, 'text=请正确填写证件号')) return { message: '身份证号有误' };

  const firstResponse = await first;
  const firstBody = await firstResponse.text();
  if (firstResponse.status() !== 200 || firstBody === '') return { message: '发生异常' };
  const code = JSON.parse(firstBody).code;
  if (code === -1) return { message: JSON.parse(firstBody).message };
  if (code === 0) {
    const secondResponse = await second;
    if (secondResponse.status() !== 200 || (await secondResponse.text()) === '') return { message: '发生异常' };
  }
  const toast = await probe(page, ERROR_TOAST);
  if (toast) {
    const text = await toast.innerText();
    await (await required(toast, TOAST_CLOSE)).click();
    return { message: text };
  }

  const block = await required(appMain, '.medical-insurance-transfer');
  const items = await block.$$('.el-form-item__content');
  const itemValue = async (index) => (await required(items[index], 'input')).inputValue();
  const person = {
    full_name: await itemValue(0),
    insurance_place: await itemValue(1),
    insurance_status: await itemValue(2),
    insurance_identify: await itemValue(4),
  };
  let pane = null;
  for (const candidate of await appMain.$$('.tab-pane.tab-font.el-tabs.el-tabs--top')) {
    if ((await candidate.getAttribute('style')) !== 'display: none;') {
      pane = candidate;
      break;
    }
  }
  const table = (await pane.$(TABLE_SCROLLING)) || (await pane.$(TABLE_PLAIN));
  const rows = await table.$$('tr');
  const cells = await rows[1].$$('td');
  const texts = async (index) => (await cells[index].innerText()).trim();
  if (cells.length === 8) return { ...person, insurance_type: await texts(1), payment_date: await texts(7) };
  return { ...person, insurance_type: await texts(3), payment_date: (await texts(14)).slice(0, 10) };
}

async function main() {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  try {
    const page = await browser.newPage();
    await page.goto(origin + '/#/grs/paymentQuery');
    await page.waitForSelector('.app-main .idcard-input');
    const appMain = (await page.$$('.app-main'))[1];
    const milliseconds = [];
    for (const idNumber of idNumbers) {
      const started = process.hrtime.bigint();
      const outcome = await lookUp(page, appMain, idNumber);
      milliseconds.push(Number(process.hrtime.bigint() - started) / 1e6);
      if (outcome.insurance_type !== '城乡居民基本医疗保险') {
        throw new Error(idNumber + ': unexpected outcome ' + JSON.stringify(outcome));
      }
    }
    process.stdout.write(JSON.stringify({ milliseconds }) + '\n');
  } finally {
    await browser.close();
  }
}

main().catch((error) => {
  process.stderr.write(String((error && error.stack) || error) + '\n');
  process.exit(1);
});
