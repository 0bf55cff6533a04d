'use strict';
// The portal stand-in's program, data file, API answers, login session and control
// endpoint, over plain HTTP.

const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { API_PREFIX, startTestPortal, postJson, getJson } = require('./support/portal');
const { spawnStandIn, runStandIn, PORTAL_DIR } = require('./support/spawn');
const { readDataFile } = require('../lib/portal/portal-state');

const RESIDENT = '110105198209234027';
const EMPLOYEE = '110105197503142014';
const DATA = {
  loginRequired: false,
  people: {
    [RESIDENT]: { name: '王秀英', kind: 'resident' },
    [EMPLOYEE]: { name: '李建国', kind: 'employee' },
  },
};

// GET with the path sent as written (fetch would resolve dot segments first).
function rawGetStatus(origin, rawPath) {
  return new Promise((resolve, reject) => {
    const req = http.request(`${origin}/`, { path: rawPath }, (res) => {
      res.resume();
      resolve(res.statusCode);
    });
    req.on('error', reject);
    req.end();
  });
}

function api(portal, name, certno) {
  return postJson(`${portal.origin}${API_PREFIX}${name}`, { certno });
}

// GB 11643 check digit of the first 17 digits.
function checkDigit(first17) {
  const weights = [7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2];
  const sum = [...first17].reduce((acc, d, i) => acc + Number(d) * weights[i], 0);
  return '10X98765432'[sum % 11];
}

describe('portal program', () => {
  it('prints its origin on the first line and serves the entry page there', async () => {
    const running = await spawnStandIn('portal-server.js', ['--no-login']);
    try {
      assert.match(running.origin, /^http:\/\/127\.0\.0\.1:\d+$/);
      const res = await fetch(`${running.origin}/`);
      assert.equal(res.status, 200);
      assert.match(await res.text(), /\/vendor\/vue\/vue\.min\.js/);
      for (const asset of [
        '/vendor/vue/vue.min.js',
        '/vendor/element-ui/index.js',
        '/vendor/element-ui/theme-chalk/index.css',
        '/portal.js',
      ]) {
        assert.equal((await fetch(`${running.origin}${asset}`)).status, 200, asset);
      }
    } finally {
      assert.equal(await running.stop(), 0);
    }
  });

  it('refuses a data file with a mistake, naming the file and the field', async () => {
    const folder = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'tessel-portal-test-'));
    try {
      const file = path.join(folder, 'bad.json');
      fs.writeFileSync(file, JSON.stringify({ people: { 1: { payment: { cels: 8 } } } }));
      const result = await runStandIn('portal-server.js', ['--data', file]);
      assert.equal(result.code, 1);
      assert.equal(result.stdout, '');
      assert.match(result.stderr, /bad\.json: people\["1"\]\.payment\.cels is not a known field/);
      const missing = await runStandIn('portal-server.js', ['--data', path.join(folder, 'none.json')]);
      assert.match(missing.stderr, /cannot read the data file .*none\.json/);
      assert.equal((await runStandIn('portal-server.js', ['--port', 'x'])).code, 2);
    } finally {
      fs.rmSync(folder, { recursive: true, force: true });
    }
  });

  it('has a default data file whose ID numbers carry valid check digits', () => {
    const { people } = readDataFile(path.join(PORTAL_DIR, 'data', 'people.json'));
    const ids = Object.keys(people);
    assert.ok(ids.length >= 10);
    for (const id of ids) {
      assert.match(id, /^\d{17}[\dX]$/);
      assert.equal(id[17], checkDigit(id.slice(0, 17)), id);
    }
    const kinds = new Set(Object.values(people).map((p) => p.kind));
    assert.deepEqual([...kinds].sort(), ['employee', 'resident', 'unknown']);
  });
});

describe('portal API and control endpoint', () => {
  let portal;
  before(async () => {
    portal = await startTestPortal(DATA);
  });
  after(async () => {
    await portal?.stop();
  });
  beforeEach(async () => {
    await portal.control('reset');
  });

  it('answers the first path with the person and the detail with the payment panes', async () => {
    const first = await api(portal, 'queryPsnBaseInfoByCertno', RESIDENT);
    assert.equal(first.status, 200);
    assert.match(first.headers.get('content-type'), /application\/json/);
    assert.deepEqual([first.json.code, first.json.message, first.json.data.psnName], [0, '成功', '王秀英']);
    assert.equal(first.json.data.insutype, '390');
    const employee = await api(portal, 'queryPsnBaseInfoByCertno', EMPLOYEE);
    assert.equal(employee.json.data.insutype, '310');
    const detail = await api(portal, 'terms/queryUrbmiClctDetl', RESIDENT);
    assert.equal(detail.json.code, 0);
    assert.equal(detail.json.data.panes[0].columns.length, 15);
  });

  it('answers an ID number that the data does not list as an unknown person', async () => {
    const res = await api(portal, 'queryPsnBaseInfoByCertno', '110105200001010011');
    assert.deepEqual([res.status, res.json.code, res.json.message], [200, -1, '未查询到该人员的参保信息']);
    const unit = await api(portal, 'queryPsnBasInfo', '110105200001010011');
    assert.equal(unit.json.code, -1);
  });

  it('counts the searches per page and ID number, and a reset clears them', async () => {
    await api(portal, 'queryPsnBaseInfoByCertno', RESIDENT);
    await api(portal, 'terms/queryUrbmiClctDetl', RESIDENT);
    await api(portal, 'queryPsnBaseInfoByCertno', RESIDENT);
    await api(portal, 'queryPsnBaseInfoByCertno', EMPLOYEE);
    await api(portal, 'queryPsnBasInfo', RESIDENT);
    await api(portal, 'queryInsPsnList', RESIDENT);
    assert.deepEqual(await portal.view('counters'), {
      payment: { [RESIDENT]: 2, [EMPLOYEE]: 1 },
      unit: { [RESIDENT]: 1 },
    });
    const log = await portal.view('requests');
    assert.deepEqual(log.map((r) => r.api).slice(0, 2), ['queryPsnBaseInfoByCertno', 'queryUrbmiClctDetl']);
    await portal.control('reset');
    assert.deepEqual(await portal.view('counters'), { payment: {}, unit: {} });
    assert.deepEqual(await portal.view('requests'), []);
  });

  it('changes scenarios at run time, removes them with null, and restores the file on reset', async () => {
    const changed = await portal.control('scenarios', { [RESIDENT]: { kind: 'employee', name: '改名' } });
    assert.equal(changed.status, 200);
    assert.equal((await api(portal, 'queryPsnBaseInfoByCertno', RESIDENT)).json.data.psnName, '改名');
    await portal.control('scenarios', { [RESIDENT]: null });
    assert.equal((await api(portal, 'queryPsnBaseInfoByCertno', RESIDENT)).json.code, -1);
    await portal.control('reset');
    assert.equal((await api(portal, 'queryPsnBaseInfoByCertno', RESIDENT)).json.data.psnName, '王秀英');
  });

  it('refuses a scenario with a mistake and keeps the others of that request out', async () => {
    const cases = [
      [{ kind: 'retired' }, /\.kind must be one of resident, employee, unknown/],
      [{ responses: { queryFoo: {} } }, /responses\.queryFoo is not a portal API/],
      [{ responses: { queryPsnBasInfo: { status: '500' } } }, /status must be a whole number/],
      [{ unit: { tables: 3 } }, /unit\.tables must be one of 1, 2/],
      [{ payment: { form: 'wide' } }, /payment\.form must be one of scrolling, plain/],
    ];
    for (const [scenario, message] of cases) {
      const res = await portal.control('scenarios', {
        [EMPLOYEE]: { name: '不该生效' },
        [RESIDENT]: scenario,
      });
      assert.equal(res.status, 400);
      assert.match(res.json.message, message);
    }
    assert.equal((await api(portal, 'queryPsnBaseInfoByCertno', EMPLOYEE)).json.data.psnName, '李建国');
    assert.equal((await portal.control('scenarios', '[1]')).status, 400);
  });

  it('answers with the scenario status, code, message, raw body and delay', async () => {
    await portal.control('scenarios', {
      [RESIDENT]: {
        responses: {
          queryPsnBaseInfoByCertno: { status: 500 },
          queryUrbmiClctDetl: { body: 'not json' },
          queryPsnBasInfo: { code: 7, message: '维护中', delayMs: 300 },
        },
      },
    });
    const first = await api(portal, 'queryPsnBaseInfoByCertno', RESIDENT);
    assert.deepEqual([first.status, first.json.code], [500, 500]);
    const detail = await api(portal, 'terms/queryUrbmiClctDetl', RESIDENT);
    assert.deepEqual([detail.status, detail.text], [200, 'not json']);
    const started = Date.now();
    const unit = await api(portal, 'queryPsnBasInfo', RESIDENT);
    assert.ok(Date.now() - started >= 290);
    assert.deepEqual([unit.json.code, unit.json.message], [7, '维护中']);
  });

  it('sets the query pages\' shapes, shows them in the session, refuses mistakes and resets them', async () => {
    const shapes = {
      payment: { idField: false, idMaxLength: 10, keepsDetails: true },
      personal: { searchButton: false, resetKeepsId: true, keepsDetails: false, callsAtOnce: true },
    };
    const set = await portal.control('settings', { pages: shapes });
    assert.equal(set.status, 200);
    const session = await getJson(`${portal.origin}/hsa-local/api/auth/session`);
    assert.deepEqual(session.data.pages, shapes);
    const mistakes = [
      [{ pages: { login: {} } }, /pages\.login is not a query page/],
      [{ pages: { payment: { button: false } } }, /pages\.payment\.button is not a known field/],
      [{ pages: { payment: { idMaxLength: -1 } } }, /idMaxLength must be a whole number/],
      [{ pages: { payment: { callsAtOnce: true } } }, /pages\.payment\.callsAtOnce is not a known field/],
      [{ pages: { personal: { keepsDetails: 1 } } }, /keepsDetails must be true or false/],
      [{ theme: 'dark' }, /theme is not a known setting/],
    ];
    for (const [body, message] of mistakes) {
      const res = await portal.control('settings', body);
      assert.equal(res.status, 400);
      assert.match(res.json.message, message);
    }
    await portal.control('reset');
    const after = await getJson(`${portal.origin}/hsa-local/api/auth/session`);
    assert.deepEqual(after.data.pages, { payment: {}, personal: {} });
  });

  it('tells the page how many error toasts a failing answer raises at once', async () => {
    await portal.control('scenarios', {
      [RESIDENT]: { responses: { queryPsnBaseInfoByCertno: { code: 1, toasts: 3 } } },
    });
    assert.equal((await api(portal, 'queryPsnBaseInfoByCertno', RESIDENT)).headers.get('x-standin-toasts'), '3');
    assert.equal((await api(portal, 'queryPsnBaseInfoByCertno', EMPLOYEE)).headers.get('x-standin-toasts'), '1');
  });

  it('holds a request without an answer until a reset', async () => {
    await portal.control('scenarios', {
      [RESIDENT]: { responses: { queryInsPsnList: { noResponse: true } } },
    });
    const pending = api(portal, 'queryInsPsnList', RESIDENT).then(
      () => 'answered',
      () => 'dropped',
    );
    const early = await Promise.race([pending, new Promise((r) => setTimeout(() => r('waiting'), 300))]);
    assert.equal(early, 'waiting');
    await portal.control('reset');
    assert.equal(await pending, 'dropped');
  });

  it('answers a held call when told, with the answer the scenario gave it, and logs its status', async () => {
    await portal.control('scenarios', {
      [RESIDENT]: { responses: { getPerMedTreatInfo: { noResponse: true, code: 1, message: '迟到的回复' } } },
      [EMPLOYEE]: { responses: { getPerMedTreatInfo: { noResponse: true } } },
    });
    const late = api(portal, 'terms/getPerMedTreatInfo', RESIDENT);
    const other = api(portal, 'terms/getPerMedTreatInfo', EMPLOYEE).then(
      () => 'answered',
      () => 'dropped',
    );
    for (const deadline = Date.now() + 3000; Date.now() < deadline; ) {
      if ((await portal.view('requests')).length === 2) break;
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    assert.deepEqual(
      (await portal.view('requests')).map((r) => [r.certno, r.status]),
      [
        [RESIDENT, null],
        [EMPLOYEE, null],
      ],
    );
    assert.equal((await portal.control('answer', { api: 'getPerMedTreatInfo', certno: RESIDENT })).status, 200);
    const answer = await late;
    assert.deepEqual([answer.status, answer.json.code, answer.json.message], [200, 1, '迟到的回复']);
    assert.deepEqual(
      (await portal.view('requests')).map((r) => r.status),
      [200, null],
    );
    const mistakes = [
      [{ api: 'getPerMedTreatInfo', certno: RESIDENT }, /no held call of getPerMedTreatInfo for 110105198209234027/],
      [{ api: 'queryFoo' }, /api must be a portal API/],
      [{ api: 'getPerMedTreatInfo', certno: 7 }, /certno must be a text/],
    ];
    for (const [body, message] of mistakes) {
      const res = await portal.control('answer', body);
      assert.equal(res.status, 400);
      assert.match(res.json.message, message);
    }
    await portal.control('reset');
    assert.equal(await other, 'dropped');
  });

  it('asks for the login when required, and lets a login expire after the given searches', async () => {
    await portal.control('login', { required: true });
    assert.equal((await api(portal, 'queryPsnBaseInfoByCertno', RESIDENT)).status, 401);
    assert.equal((await getJson(`${portal.origin}/hsa-local/api/auth/session`)).data.loggedIn, false);
    await postJson(`${portal.origin}/hsa-local/api/auth/login`, { mobile: '13800001234', code: '1' });
    assert.equal((await api(portal, 'queryPsnBaseInfoByCertno', RESIDENT)).status, 200);
    await portal.control('login', { expireAfterSearches: 2 });
    assert.equal((await api(portal, 'queryPsnBaseInfoByCertno', EMPLOYEE)).status, 200);
    assert.equal((await api(portal, 'queryPsnBasInfo', EMPLOYEE)).status, 200);
    assert.equal((await api(portal, 'queryPsnBaseInfoByCertno', EMPLOYEE)).status, 401);
    const state = await portal.view('state');
    assert.deepEqual([state.loggedIn, state.searchesBeforeExpiry], [false, null]);
    assert.deepEqual(state.counters, { payment: { [RESIDENT]: 1, [EMPLOYEE]: 1 }, unit: { [EMPLOYEE]: 1 } });
    await portal.control('login', { loggedIn: true });
    assert.equal((await api(portal, 'queryPsnBaseInfoByCertno', EMPLOYEE)).status, 200);
    const refused = await portal.control('login', { required: false, expireAfterSearches: 1 });
    assert.equal(refused.status, 400);
  });

  it('refuses unknown addresses, other methods and names outside its folders', async () => {
    assert.equal((await fetch(`${portal.origin}${API_PREFIX}queryPsnBaseInfoByCertno`)).status, 405);
    assert.equal((await fetch(`${portal.origin}${API_PREFIX}nothing`, { method: 'POST' })).status, 404);
    for (const name of [
      '/vendor/vue/../package.json',
      '/vendor/vue/%2e%2e/package.json',
      '/..%2fpackage.json',
      '/../package.json',
    ]) {
      assert.equal(await rawGetStatus(portal.origin, name), 404, name);
    }
    assert.equal((await fetch(`${portal.origin}/__control/nothing`)).status, 404);
    assert.equal((await postJson(`${portal.origin}${API_PREFIX}queryPsnBasInfo`, '{broken')).status, 400);
    const huge = JSON.stringify({ certno: RESIDENT, padding: 'x'.repeat(2 * 1024 * 1024) });
    assert.equal((await postJson(`${portal.origin}${API_PREFIX}queryPsnBasInfo`, huge)).status, 413);
    assert.equal((await api(portal, 'queryPsnBasInfo', RESIDENT)).status, 200, 'still serving');
  });
});
