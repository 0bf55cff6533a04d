// The Playwright side of the browser-layer benchmark: the same operations on the same page of
// the same browser, reached with connectOverCDP. Usage:
//   node playwright_peer.js <devtools port> <vocabulary page url> <capture page url> <rounds>
// Prints one JSON object: the median milliseconds of each operation.
'use strict';
const path = require('path');
const { chromium } = require(path.join(__dirname, '..', '..', 'tests', 'portal', 'node_modules', 'playwright-core'));

const [port, pageUrl, captureUrl, roundsText] = process.argv.slice(2);
const rounds = Number(roundsText);
const ID_NUMBER = '110101199001011234';

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function timed(samples, action) {
  const started = process.hrtime.bigint();
  const result = await action();
  samples.push(Number(process.hrtime.bigint() - started) / 1e6);
  return result;
}

async function main() {
  const samples = { attach: [], open_tab: [], find: [], click: [], type: [], read_value: [], capture: [] };
  for (let round = 0; round < rounds; ++round) {
    const browser = await timed(samples.attach, () => chromium.connectOverCDP(`http://127.0.0.1:${port}`));
    const context = browser.contexts()[0];
    const page = await timed(samples.open_tab, () => context.newPage());
    await page.goto(pageUrl);
    await page.waitForSelector('.btn-search');
    const button = await timed(samples.find, () => page.$('.el-button.btn-search.el-button--primary.el-button--small'));
    await timed(samples.click, () => button.click());
    const field = await page.$('.idcard-input input');
    await field.click();
    await timed(samples.type, () => field.fill(ID_NUMBER));
    const value = await timed(samples.read_value, () => field.inputValue());
    if (value !== ID_NUMBER) throw new Error('typed value not read back: ' + value);

    await page.goto(captureUrl);
    const address = captureUrl.replace('/capture.html', '/api/grs/answer?body=%7B%22code%22%3A0%7D');
    const body = await timed(samples.capture, async () => {
      const [response] = await Promise.all([
        page.waitForResponse((candidate) => candidate.url().includes('/api/grs')),
        page.evaluate((target) => send(target), address),
      ]);
      return (await response.body()).toString();
    });
    if (body !== '{"code":0}') throw new Error('captured body differs: ' + body);
    await page.close();
    // Leaves the browser running: connectOverCDP's close only disconnects.
    await browser.close();
  }
  const medians = {};
  for (const [name, values] of Object.entries(samples)) medians[name] = median(values);
  process.stdout.write(JSON.stringify(medians) + '\n');
}

main().catch((error) => {
  process.stderr.write(String(error && error.stack || error) + '\n');
  process.exit(1);
});
