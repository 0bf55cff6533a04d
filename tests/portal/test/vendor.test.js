'use strict';
// The vendor-service stand-in: the signature it checks, its answer modes, its log of
// requests, and its salt setting.

const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startVendor } = require('../vendor-server');
const { signature, SHIPPED_SIGNING_SALT } = require('../lib/vendor/signature');
const { postJson, getJson } = require('./support/portal');
const { spawnStandIn } = require('./support/spawn');

const MACHINE = '0123456789abcdef'.repeat(4);
const VERSION = '0.1.7';
const TS = '1766000000';
// Computed independently with Python's hmac and base64.urlsafe_b64encode.
const KNOWN_SIGN = 'ZlJXp9RXoXFyfSRKx3_CaVkcOEZrJgEqYRIPvhI90z0=';
const KNOWN_SIGN_OTHER_SALT = 'DLiXDJFnqivcAB9e9WfEarjlnpem1gV67gX8l9i3ZdU=';

function checkBody(overrides = {}) {
  return { machine_code: MACHINE, version: VERSION, ts: TS, sign: KNOWN_SIGN, ...overrides };
}

describe('signature', () => {
  it('matches the known answer for the shipped salt and another', () => {
    assert.equal(SHIPPED_SIGNING_SALT.length, 15);
    assert.equal(signature(MACHINE, VERSION, TS, SHIPPED_SIGNING_SALT), KNOWN_SIGN);
    assert.equal(signature(MACHINE, VERSION, TS, 'another-salt-99'), KNOWN_SIGN_OTHER_SALT);
    assert.equal(KNOWN_SIGN.length, 44);
  });
});

describe('vendor service', () => {
  let vendor;
  const call = (endpoint, body) => postJson(`${vendor.origin}${endpoint}`, body);
  const setMode = (setting) => postJson(`${vendor.origin}/__control/mode`, setting);

  before(async () => {
    vendor = await startVendor({ salt: SHIPPED_SIGNING_SALT });
  });
  after(async () => {
    await vendor?.close();
  });
  beforeEach(async () => {
    await postJson(`${vendor.origin}/__control/reset`, {});
  });

  it('accepts a right signature and refuses a wrong one with 403 and a message', async () => {
    const right = await call('/version/check', checkBody());
    assert.deepEqual([right.status, right.json.status, right.json.update], [200, 'ok', false]);
    const wrongs = [
      checkBody({ sign: KNOWN_SIGN_OTHER_SALT }),
      checkBody({ ts: '1766000001' }),
      checkBody({ version: '0.1.8' }),
      checkBody({ sign: KNOWN_SIGN.replace(/=$/, '') }),
      checkBody({ sign: KNOWN_SIGN.replace('_', '/') }),
    ];
    for (const body of wrongs) {
      const res = await call('/version/check', body);
      assert.equal(res.status, 403, JSON.stringify(body));
      assert.equal(res.json.message, '签名校验失败');
    }
  });

  it('refuses missing or malformed fields with 400 naming the field', async () => {
    const cases = [
      [checkBody({ machine_code: MACHINE.toUpperCase() }), /machine_code/],
      [checkBody({ machine_code: undefined }), /machine_code/],
      [checkBody({ version: '' }), /version/],
      [checkBody({ ts: 1766000000 }), /ts must be a text/],
      [checkBody({ sign: undefined }), /sign/],
      ['not json', /JSON object/],
      ['[1]', /JSON object/],
    ];
    for (const [body, message] of cases) {
      const res = await call('/version/check', body);
      assert.equal(res.status, 400);
      assert.match(res.json.message, message);
    }
    assert.equal((await call('/install/log', { version: VERSION })).status, 400);
  });

  it('answers in the mode set through the control endpoint', async () => {
    const cases = [
      [{ mode: 'up-to-date' }, 200, { status: 'ok', update: false }],
      [{ mode: 'update-required' }, 200, { status: 'ok', update: true, latest_version: '0.2.0' }],
      [{ mode: 'error-json' }, 500, { status: 'error', message: '服务暂时不可用，请稍后再试' }],
      [{ mode: 'json-array' }, 200, [{ status: 'ok', update: false }]],
    ];
    for (const [setting, status, expected] of cases) {
      assert.equal((await setMode(setting)).status, 200);
      const res = await call('/version/check', checkBody());
      assert.equal(res.status, status, setting.mode);
      if (Array.isArray(expected)) assert.deepEqual(res.json, expected);
      else
        for (const [k, v] of Object.entries(expected))
          assert.deepEqual(res.json[k], v, `${setting.mode} ${k}`);
    }
    await setMode({ mode: 'error-text' });
    const text = await call('/version/check', checkBody());
    assert.equal(text.status, 500);
    assert.equal(text.json, undefined, 'the body is not JSON');
    assert.match(text.headers.get('content-type'), /text\/html/);
  });

  it('leaves out or changes fields of an update reply', async () => {
    const present = ['message', 'changelog', 'latest_version', 'download_url'];
    await setMode({ mode: 'update-required' });
    const full = (await call('/version/check', checkBody())).json;
    for (const key of present) assert.equal(typeof full[key], 'string', key);
    await setMode({ mode: 'update-required', reply: Object.fromEntries(present.map((k) => [k, null])) });
    const bare = (await call('/version/check', checkBody())).json;
    assert.deepEqual(bare, { status: 'ok', update: true });
    await setMode({ mode: 'update-required', reply: { download_url: 'file:///etc/passwd', update: 1 } });
    const changed = (await call('/version/check', checkBody())).json;
    assert.deepEqual([changed.download_url, changed.update], ['file:///etc/passwd', 1]);
  });

  it('sets the start-up report apart from the check, and delays answers', async () => {
    await setMode({ endpoint: 'install', mode: 'error-json', delayMs: 300 });
    const started = Date.now();
    const install = await call('/install/log', { machine_code: MACHINE, version: VERSION });
    assert.ok(Date.now() - started >= 290);
    assert.deepEqual([install.status, install.json.message], [500, '服务暂时不可用，请稍后再试']);
    assert.equal((await call('/version/check', checkBody())).status, 200);
    const refused = await setMode({ endpoint: 'both', mode: 'up-to-date' });
    assert.equal(refused.status, 400);
    assert.equal((await setMode({ mode: 'sometimes' })).status, 400);
  });

  it('records the requests it received, in order, with their raw bodies', async () => {
    const raw = `{"machine_code":"${MACHINE}","version":"${VERSION}"}`;
    await call('/install/log', raw);
    await call('/version/check', checkBody({ sign: 'x' }));
    const log = await getJson(`${vendor.origin}/__control/requests`);
    assert.deepEqual(
      log.map((r) => [r.endpoint, r.status]),
      [
        ['/install/log', 200],
        ['/version/check', 403],
      ],
    );
    assert.equal(log[0].rawBody, raw);
    assert.match(log[0].contentType, /application\/json/);
    assert.deepEqual(Object.keys(log[1].body), ['machine_code', 'version', 'ts', 'sign']);
  });
});

describe('vendor program', () => {
  it('prints its origin first and signs with the salt of TESSEL_SIGNING_SALT', async () => {
    const running = await spawnStandIn('vendor-server.js', [], { TESSEL_SIGNING_SALT: 'another-salt-99' });
    try {
      assert.match(running.origin, /^http:\/\/127\.0\.0\.1:\d+$/);
      const shipped = await postJson(`${running.origin}/version/check`, checkBody());
      assert.equal(shipped.status, 403);
      const other = await postJson(
        `${running.origin}/version/check`,
        checkBody({ sign: KNOWN_SIGN_OTHER_SALT }),
      );
      assert.equal(other.status, 200);
    } finally {
      assert.equal(await running.stop(), 0);
    }
  });
});
