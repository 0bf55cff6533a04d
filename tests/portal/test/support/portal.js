'use strict';
// Starting the stand-ins for a test, with a data file in a temporary folder of the test's
// own, and talking to their control endpoints.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startPortal } = require('../../portal-server');
const { API_PREFIX } = require('../../lib/portal/api-paths');

const SELECTORS = {
  ID_INPUT: '@class=idcard-input el-input el-input--small el-input--suffix',
  SEARCH_BUTTON: '@class=el-button btn-search el-button--primary el-button--small',
  PERSONAL_PAGE_SEARCH_BUTTON: '@class=el-button el-button--primary el-button--small',
  TABLE:
    '@class=el-table el-table--fit el-table--border el-table--fluid-height el-table--scrollable-x ' +
    'el-table--enable-row-hover el-table--enable-row-transition',
  TABLE2:
    '@class=el-table el-table--fit el-table--border el-table--fluid-height ' +
    'el-table--enable-row-hover el-table--enable-row-transition',
  TAB_PANE: '@class=tab-pane tab-font el-tabs el-tabs--top',
  ERROR_TOAST: '@class=el-message el-message--error is-closable',
  TOAST_CLOSE: '@class=el-message__closeBtn el-icon-close',
  PERSON_BLOCK: '@class=medical-insurance-transfer',
  FORM_ITEM_CONTENT: '@class=el-form-item__content',
};

function temporaryFolder() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'tessel-portal-test-'));
}

// Starts a portal on a data file written from `data` into a temporary folder of its own;
// stop() closes it and removes the folder.
async function startTestPortal(data, options = {}) {
  const folder = temporaryFolder();
  const dataFile = path.join(folder, 'people.json');
  fs.writeFileSync(dataFile, JSON.stringify(data));
  const portal = await startPortal({ dataFile, ...options });
  return {
    ...portal,
    dataFile,
    control: (name, value) => postJson(`${portal.origin}/__control/${name}`, value ?? {}),
    view: (name) => getJson(`${portal.origin}/__control/${name}`),
    stop: async () => {
      await portal.close();
      fs.rmSync(folder, { recursive: true, force: true });
    },
  };
}

async function postJson(url, value) {
  const res = await fetch(url, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: typeof value === 'string' ? value : JSON.stringify(value),
  });
  const text = await res.text();
  let json;
  try {
    json = JSON.parse(text);
  } catch {
    json = undefined;
  }
  return { status: res.status, text, json, headers: res.headers };
}

async function getJson(url) {
  const res = await fetch(url);
  return res.json();
}

module.exports = {
  SELECTORS,
  API_PREFIX,
  startTestPortal,
  temporaryFolder,
  postJson,
  getJson,
};
