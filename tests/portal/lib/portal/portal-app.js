'use strict';
// Request handling of the portal stand-in: the single-page application and its files,
// the login session, the portal API and the control endpoint.

const path = require('node:path');
const kit = require('../http-kit');
const { API_PATHS, SEARCH_STARTS, AUTH_PATHS } = require('./api-paths');
const { replyFor } = require('./replies');
const { ScenarioError } = require('./scenario');
const { SearchFaults, checkFaultSettings, faultReply } = require('./search-faults');

const PORTAL_ROOT = path.resolve(__dirname, '..', '..');
const STATIC_ROOTS = {
  '/vendor/vue/': path.join(PORTAL_ROOT, 'node_modules', 'vue', 'dist'),
  '/vendor/element-ui/': path.join(PORTAL_ROOT, 'node_modules', 'element-ui', 'lib'),
  '/': path.join(PORTAL_ROOT, 'public'),
};
const API_KEYS_BY_PATH = new Map(Object.entries(API_PATHS).map(([key, p]) => [p, key]));
const SESSION_ENDED = { code: 401, message: '登录已失效，请重新登录' };

function requirePost(req) {
  if (req.method !== 'POST') throw new kit.HttpError(405, `${req.url} answers POST only`);
}

async function readJsonBody(req) {
  return kit.parseJsonObject(await kit.readBody(req));
}

function createPortalHandler(state) {
  async function answerApi(key, req, res) {
    requirePost(req);
    const id = String((await readJsonBody(req)).certno ?? '').trim();
    const page = SEARCH_STARTS[key];
    if (!state.sessionValid() || (page && !state.admitSearch(page, id))) {
      state.logRequest({ api: key, certno: id, status: 401 });
      kit.sendJson(res, 401, SESSION_ENDED);
      return;
    }
    const fault = page ? state.faults.draw(page, id) : null;
    const scenarioReply = replyFor(key, id, state.scenarioFor(id));
    const reply = fault ? faultReply(fault, scenarioReply) : scenarioReply;
    const logged = state.logRequest({
      api: key,
      certno: id,
      status: reply.noResponse ? null : reply.status,
      ...(fault && { fault }),
    });
    if (reply.delayMs) await kit.sleep(reply.delayMs);
    if (reply.noResponse) {
      // Held until a reset drops it or the control endpoint has it answered (a late answer).
      state.hold(res, {
        api: key,
        certno: id,
        answer: () => {
          logged.status = reply.status;
          sendReply(res, reply);
        },
      });
      return;
    }
    sendReply(res, reply);
  }

  function sendReply(res, reply) {
    // How many error toasts the page shows at once should this call fail (a stand-in header).
    res.setHeader('X-Standin-Toasts', String(reply.toasts));
    kit.send(res, reply.status, reply.body, 'application/json;charset=UTF-8');
  }

  function answerHeld(body) {
    const { api, certno } = body;
    if (typeof api !== 'string' || !Object.hasOwn(API_PATHS, api)) {
      throw new kit.HttpError(400, `api must be a portal API (${Object.keys(API_PATHS).join(', ')})`);
    }
    if (certno !== undefined && typeof certno !== 'string') {
      throw new kit.HttpError(400, 'certno must be a text');
    }
    if (state.answerHeld(api, certno) === 0) {
      throw new kit.HttpError(400, `no held call of ${api}${certno === undefined ? '' : ` for ${certno}`}`);
    }
  }

  function sessionView() {
    return {
      loginRequired: state.loginRequired,
      loggedIn: state.sessionValid(),
      searchesBeforeExpiry: state.searchesBeforeExpiry,
      toastDurationMs: state.toastDurationMs,
      pages: state.pages,
      elementFaults: state.elementFaults,
    };
  }

  async function answerAuth(route, req, res) {
    if (route === AUTH_PATHS.session) {
      kit.sendJson(res, 200, { code: 0, message: '成功', data: sessionView() });
      return;
    }
    requirePost(req);
    await readJsonBody(req);
    if (route === AUTH_PATHS.login) state.logIn();
    else state.logOut();
    kit.sendJson(res, 200, { code: 0, message: '成功', data: sessionView() });
  }

  function changeLogin(body) {
    const { required, loggedIn, expireAfterSearches } = body;
    for (const [name, value] of Object.entries({ required, loggedIn })) {
      if (value !== undefined && typeof value !== 'boolean') {
        throw new kit.HttpError(400, `${name} must be true or false`);
      }
    }
    const expiryGiven = expireAfterSearches !== undefined && expireAfterSearches !== null;
    if (expiryGiven && !(Number.isInteger(expireAfterSearches) && expireAfterSearches >= 0)) {
      throw new kit.HttpError(400, 'expireAfterSearches must be a whole number of at least 0 or null');
    }
    if (required !== undefined) state.loginRequired = required;
    if (required === false) state.searchesBeforeExpiry = null;
    if (loggedIn === true) state.logIn();
    if (loggedIn === false) state.logOut();
    if (expireAfterSearches !== undefined) {
      if (expiryGiven && !(state.loginRequired && state.loggedIn)) {
        throw new kit.HttpError(400, 'expireAfterSearches needs the login required and logged in');
      }
      state.searchesBeforeExpiry = expiryGiven ? expireAfterSearches : null;
    }
  }

  // What a query page's shape may change, each optional: its faults (idField: false,
  // searchButton: false, idMaxLength: n, resetKeepsId: true) and how it asks for its answers
  // (keepsDetails on both pages, callsAtOnce on the personal page).
  const PAGE_SHAPE_FIELDS = {
    payment: {
      idField: 'boolean',
      searchButton: 'boolean',
      idMaxLength: 'count',
      resetKeepsId: 'boolean',
      keepsDetails: 'boolean',
    },
    personal: {
      idField: 'boolean',
      searchButton: 'boolean',
      idMaxLength: 'count',
      resetKeepsId: 'boolean',
      keepsDetails: 'boolean',
      callsAtOnce: 'boolean',
    },
  };

  function checkPageShape(page, shape, where) {
    if (shape === null || typeof shape !== 'object' || Array.isArray(shape)) {
      throw new kit.HttpError(400, `${where} must be an object`);
    }
    const types = PAGE_SHAPE_FIELDS[page];
    for (const [key, value] of Object.entries(shape)) {
      const type = types[key];
      if (!type) {
        throw new kit.HttpError(400, `${where}.${key} is not a known field (${Object.keys(types).join(', ')})`);
      }
      if (type === 'boolean' && typeof value !== 'boolean') {
        throw new kit.HttpError(400, `${where}.${key} must be true or false`);
      }
      if (type === 'count' && !(Number.isInteger(value) && value >= 0)) {
        throw new kit.HttpError(400, `${where}.${key} must be a whole number of at least 0`);
      }
    }
    return shape;
  }

  // Elements of the pages that a fault may strike right after a lookup came upon them: the
  // page renders the element anew ("replaced") or removes it for good ("removed").
  const FAULTABLE_ELEMENTS = [
    'menuToggle',
    'menuGroup',
    'paymentMenuEntry',
    'personalMenuEntry',
    'loginMobileField',
    'resetButton',
    'idField',
    'searchButton',
    'toastCloseButton',
  ];
  const ELEMENT_FAULTS = ['replaced', 'removed'];

  function checkElementFault(fault, where) {
    if (fault === null || typeof fault !== 'object' || Array.isArray(fault)) {
      throw new kit.HttpError(400, `${where} must be an object or null`);
    }
    for (const key of Object.keys(fault)) {
      if (key !== 'fault' && key !== 'atLookup') {
        throw new kit.HttpError(400, `${where}.${key} is not a known field (fault, atLookup)`);
      }
    }
    if (!ELEMENT_FAULTS.includes(fault.fault)) {
      throw new kit.HttpError(400, `${where}.fault must be one of ${ELEMENT_FAULTS.join(', ')}`);
    }
    const atLookup = fault.atLookup ?? 1;
    if (!(Number.isInteger(atLookup) && atLookup >= 1)) {
      throw new kit.HttpError(400, `${where}.atLookup must be a whole number of at least 1`);
    }
    return { fault: fault.fault, atLookup };
  }

  // Checks every change before it makes any: a null value takes the element's fault back.
  function changeElementFaults(faults) {
    if (faults === null || typeof faults !== 'object' || Array.isArray(faults)) {
      throw new kit.HttpError(400, 'elementFaults must be an object');
    }
    const changed = { ...state.elementFaults };
    for (const [name, fault] of Object.entries(faults)) {
      if (!FAULTABLE_ELEMENTS.includes(name)) {
        throw new kit.HttpError(400, `elementFaults.${name} is not a known element (${FAULTABLE_ELEMENTS.join(', ')})`);
      }
      if (fault === null) delete changed[name];
      else changed[name] = checkElementFault(fault, `elementFaults.${name}`);
    }
    return changed;
  }

  // The page's report that it made an element's fault: it is no longer handed out.
  function faultMade(body) {
    const name = body.element;
    if (!Object.hasOwn(state.elementFaults, name)) {
      throw new kit.HttpError(400, `no element fault waits for ${name}`);
    }
    const { [name]: made, ...waiting } = state.elementFaults;
    state.elementFaults = waiting;
    state.elementFaultsMade.push({ element: name, ...made });
  }

  function changeSettings(body) {
    const known = ['toastDurationMs', 'pages', 'faults', 'elementFaults'];
    for (const key of Object.keys(body)) {
      if (!known.includes(key)) {
        throw new kit.HttpError(400, `${key} is not a known setting (${known.join(', ')})`);
      }
    }
    if (body.pages !== undefined) {
      const pages = body.pages;
      if (pages === null || typeof pages !== 'object' || Array.isArray(pages)) {
        throw new kit.HttpError(400, 'pages must be an object');
      }
      const changed = { ...state.pages };
      for (const [page, shape] of Object.entries(pages)) {
        if (!Object.hasOwn(PAGE_SHAPE_FIELDS, page)) {
          throw new kit.HttpError(400, `pages.${page} is not a query page (payment, personal)`);
        }
        changed[page] = checkPageShape(page, shape, `pages.${page}`);
      }
      state.pages = changed;
    }
    const duration = body.toastDurationMs;
    if (duration !== undefined) {
      if (!(Number.isInteger(duration) && duration >= 0)) {
        throw new kit.HttpError(400, 'toastDurationMs must be a whole number of at least 0');
      }
      state.toastDurationMs = duration;
    }
    // New fault settings start the draws again from their seed.
    if (body.faults !== undefined) state.faults = new SearchFaults(checkFaultSettings(body.faults, 'faults'));
    if (body.elementFaults !== undefined) state.elementFaults = changeElementFaults(body.elementFaults);
  }

  function controlState() {
    return { ...sessionView(), elementFaultsMade: state.elementFaultsMade, counters: state.counters };
  }

  async function answerControl(route, req, res) {
    const name = route.slice('/__control/'.length);
    if (req.method === 'GET') {
      const views = {
        state: controlState,
        counters: () => state.counters,
        faults: () => state.faults.view(),
        requests: () => state.requests,
        scenarios: () => Object.fromEntries(state.people),
      };
      if (!views[name]) throw new kit.HttpError(404, `no control view ${route}`);
      kit.sendJson(res, 200, views[name]());
      return;
    }
    requirePost(req);
    const body = await readJsonBody(req);
    const actions = {
      reset: () => state.reset(),
      scenarios: () => state.setScenarios(body, 'scenarios'),
      login: () => changeLogin(body),
      settings: () => changeSettings(body),
      answer: () => answerHeld(body),
      'fault-made': () => faultMade(body),
    };
    if (!actions[name]) throw new kit.HttpError(404, `no control action ${route}`);
    try {
      actions[name]();
    } catch (err) {
      if (err instanceof ScenarioError) throw new kit.HttpError(400, err.message);
      throw err;
    }
    kit.sendJson(res, 200, controlState());
  }

  function answerStatic(route, req, res) {
    if (req.method !== 'GET' && req.method !== 'HEAD')
      throw new kit.HttpError(405, `${route} answers GET only`);
    if (route === '/favicon.ico') {
      res.writeHead(204);
      res.end();
      return;
    }
    const name = route === '/' ? '/index.html' : route;
    for (const [prefix, root] of Object.entries(STATIC_ROOTS)) {
      if (name.startsWith(prefix)) {
        let relative;
        try {
          relative = decodeURIComponent(name.slice(prefix.length));
        } catch {
          throw new kit.HttpError(404, 'not found');
        }
        kit.serveFileBelow(res, root, relative);
        return;
      }
    }
  }

  return kit.jsonErrors(async (req, res) => {
    const route = new URL(req.url, 'http://stand-in').pathname;
    const apiKey = API_KEYS_BY_PATH.get(route);
    if (apiKey) return answerApi(apiKey, req, res);
    if (Object.values(AUTH_PATHS).includes(route)) return answerAuth(route, req, res);
    if (route.startsWith('/__control/')) return answerControl(route, req, res);
    if (route.startsWith('/hsa-local/')) throw new kit.HttpError(404, `no portal API ${route}`);
    return answerStatic(route, req, res);
  });
}

module.exports = { createPortalHandler };
