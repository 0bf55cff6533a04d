'use strict';
// Request handling of the vendor-service stand-in: the start-up report, the signed version
// check, the answer modes set through the control endpoint and the log of requests.

const kit = require('../http-kit');
const { signature, signatureMatches } = require('./signature');

const ENDPOINTS = { '/install/log': 'install', '/version/check': 'check' };

const MODES = {
  'up-to-date': (endpoint) => ({
    status: 200,
    json:
      endpoint === 'check' ? { status: 'ok', update: false, message: '当前已是最新版本' } : { status: 'ok' },
  }),
  'update-required': () => ({
    status: 200,
    json: {
      status: 'ok',
      update: true,
      latest_version: '0.2.0',
      changelog: '1. 查询速度提升\n2. 修复结果表格式问题',
      download_url: 'https://vendor.example/download/tessel-0.2.0.exe',
      message: '发现新版本 0.2.0，请升级后再使用',
    },
  }),
  'error-json': () => ({ status: 500, json: { status: 'error', message: '服务暂时不可用，请稍后再试' } }),
  'error-text': () => ({ status: 500, text: '<html><body>Internal Server Error</body></html>' }),
  'json-array': () => ({ status: 200, json: [{ status: 'ok', update: false }] }),
  // Takes the request and never answers.
  silent: () => ({ silent: true }),
  // Answers 200 and then sends one blank of the body every 200 ms, for 30 s.
  trickle: () => ({ status: 200, trickleMs: 200, trickleForMs: 30000 }),
};

const HEX64 = /^[0-9a-f]{64}$/;

function fieldError(message) {
  return { status: 400, json: { status: 'error', message } };
}

// Checks the fields every request carries; gives an error answer or null.
function checkCommonFields(body) {
  if (typeof body.machine_code !== 'string' || !HEX64.test(body.machine_code)) {
    return fieldError('machine_code must be 64 lowercase hexadecimal characters');
  }
  if (typeof body.version !== 'string' || body.version === '') {
    return fieldError('version must be a non-empty text');
  }
  return null;
}

function checkSignedFields(body, salt) {
  if (typeof body.ts !== 'string' || !/^\d+$/.test(body.ts)) {
    return fieldError('ts must be a text of decimal digits');
  }
  if (typeof body.sign !== 'string') return fieldError('sign must be a text');
  if (!signatureMatches(body.sign, signature(body.machine_code, body.version, body.ts, salt))) {
    return { status: 403, json: { status: 'error', message: '签名校验失败' } };
  }
  return null;
}

function parseBody(raw) {
  try {
    return JSON.parse(raw);
  } catch {
    return undefined;
  }
}

// Builds the answer of a mode setting: the preset, its JSON object changed by reply
// (a null value removes a field).
function answerOf(setting, endpoint) {
  const answer = MODES[setting.mode](endpoint);
  if (setting.reply && answer.json && !Array.isArray(answer.json)) {
    const json = { ...answer.json };
    for (const [key, value] of Object.entries(setting.reply)) {
      if (value === null) delete json[key];
      else json[key] = value;
    }
    answer.json = json;
  }
  return answer;
}

function checkModeSetting(body) {
  const known = ['endpoint', 'mode', 'reply', 'delayMs'];
  for (const key of Object.keys(body)) {
    if (!known.includes(key))
      throw new kit.HttpError(400, `${key} is not a known field (${known.join(', ')})`);
  }
  const endpoint = body.endpoint ?? 'check';
  if (!['check', 'install'].includes(endpoint))
    throw new kit.HttpError(400, 'endpoint must be check or install');
  const mode = body.mode ?? 'up-to-date';
  if (!MODES[mode]) throw new kit.HttpError(400, `mode must be one of ${Object.keys(MODES).join(', ')}`);
  const reply = body.reply;
  if (reply !== undefined && (reply === null || typeof reply !== 'object' || Array.isArray(reply))) {
    throw new kit.HttpError(400, 'reply must be an object');
  }
  const delayMs = body.delayMs ?? 0;
  if (!(Number.isInteger(delayMs) && delayMs >= 0))
    throw new kit.HttpError(400, 'delayMs must be a whole number of at least 0');
  return { endpoint, setting: { mode, reply, delayMs } };
}

function freshSettings() {
  return {
    install: { mode: 'up-to-date', delayMs: 0 },
    check: { mode: 'up-to-date', delayMs: 0 },
  };
}

function createVendorHandler(salt) {
  let settings = freshSettings();
  let requests = [];

  function trickle(res, answer) {
    res.writeHead(answer.status, { 'Content-Type': 'application/json; charset=utf-8' });
    const timer = setInterval(() => res.write(' '), answer.trickleMs);
    const end = setTimeout(() => res.end(), answer.trickleForMs);
    res.on('close', () => {
      clearInterval(timer);
      clearTimeout(end);
    });
  }

  function reply(res, answer) {
    if (answer.silent) return;
    if (answer.trickleMs) trickle(res, answer);
    else if (answer.json !== undefined) kit.sendJson(res, answer.status, answer.json);
    else kit.send(res, answer.status, answer.text, 'text/html; charset=utf-8');
  }

  async function answerEndpoint(endpoint, req, res) {
    if (req.method !== 'POST') throw new kit.HttpError(405, `${req.url} answers POST only`);
    const raw = await kit.readBody(req);
    const body = parseBody(raw);
    const setting = settings[endpoint];
    let answer;
    if (body === null || typeof body !== 'object' || Array.isArray(body)) {
      answer = fieldError('the request body must be a JSON object');
    } else {
      answer =
        checkCommonFields(body) ||
        (endpoint === 'check' && checkSignedFields(body, salt)) ||
        answerOf(setting, endpoint);
    }
    requests.push({
      at: new Date().toISOString(),
      endpoint: req.url,
      contentType: req.headers['content-type'] || '',
      rawBody: raw,
      body: body === undefined ? null : body,
      status: answer.status,
    });
    if (setting.delayMs) await kit.sleep(setting.delayMs);
    reply(res, answer);
  }

  async function answerControl(route, req, res) {
    if (req.method === 'GET' && route === '/__control/requests') {
      kit.sendJson(res, 200, requests);
      return;
    }
    if (req.method === 'GET' && route === '/__control/state') {
      kit.sendJson(res, 200, { settings, requests: requests.length });
      return;
    }
    if (req.method !== 'POST') throw new kit.HttpError(405, `${route} answers POST only`);
    const body = kit.parseJsonObject(await kit.readBody(req));
    if (route === '/__control/reset') {
      settings = freshSettings();
      requests = [];
    } else if (route === '/__control/mode') {
      const { endpoint, setting } = checkModeSetting(body);
      settings[endpoint] = setting;
    } else {
      throw new kit.HttpError(404, `no control action ${route}`);
    }
    kit.sendJson(res, 200, { settings, requests: requests.length });
  }

  return kit.jsonErrors(async (req, res) => {
    const route = new URL(req.url, 'http://stand-in').pathname;
    if (ENDPOINTS[route]) return answerEndpoint(ENDPOINTS[route], req, res);
    if (route.startsWith('/__control/')) return answerControl(route, req, res);
    throw new kit.HttpError(404, `no such address ${route}`);
  });
}

module.exports = { createVendorHandler, MODES };
