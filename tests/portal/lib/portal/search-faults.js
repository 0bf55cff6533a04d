'use strict';
// Page faults and busy answers on a set share of searches, drawn anew for every search from a
// seeded generator: a portal that fails now and then, as the real one does, for benchmarks of
// how a long job fares on it. The same seed and the same order of searches draw the same faults.

const { ScenarioError } = require('./scenario');

// What a gateway in front of the portal answers when the portal behind it fails; the page
// shows an error toast for any status other than 200.
const PAGE_FAULT_REPLY = {
  status: 502,
  body: '<html><head><title>502 Bad Gateway</title></head><body><h1>502 Bad Gateway</h1></body></html>',
};
const BUSY_MESSAGE = '服务繁忙，请稍后重试';
const FIELDS = ['pageFaultShare', 'busyShare', 'seed'];
const NO_FAULTS = Object.freeze({ pageFaultShare: 0, busyShare: 0, seed: 1 });

// Numbers from 0 (inclusive) to 1 (exclusive), the same sequence for the same seed (mulberry32).
function seededGenerator(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Checks the "faults" setting of the control endpoint; null turns the faults off. Gives the
// settings with their defaults filled in.
function checkFaultSettings(value, where) {
  if (value === null) return { ...NO_FAULTS };
  if (typeof value !== 'object' || Array.isArray(value)) {
    throw new ScenarioError(`${where} must be an object or null`);
  }
  for (const key of Object.keys(value)) {
    if (!FIELDS.includes(key)) {
      throw new ScenarioError(`${where}.${key} is not a known field (${FIELDS.join(', ')})`);
    }
  }
  const settings = { ...NO_FAULTS, ...value };
  for (const key of ['pageFaultShare', 'busyShare']) {
    const share = settings[key];
    if (!(typeof share === 'number' && share >= 0 && share <= 1)) {
      throw new ScenarioError(`${where}.${key} must be a number from 0 to 1`);
    }
  }
  if (settings.pageFaultShare + settings.busyShare > 1) {
    throw new ScenarioError(`${where}: pageFaultShare and busyShare together must not exceed 1`);
  }
  if (!(Number.isInteger(settings.seed) && settings.seed >= 0 && settings.seed <= 0xffffffff)) {
    throw new ScenarioError(`${where}.seed must be a whole number from 0 to 4294967295`);
  }
  return settings;
}

class SearchFaults {
  constructor(settings = NO_FAULTS) {
    this.settings = { ...settings };
    this.next = seededGenerator(settings.seed);
    this.counters = {
      pageFault: { payment: {}, unit: {} },
      busy: { payment: {}, unit: {} },
    };
  }

  // Draws for one search on `page` ("payment" or "unit"): "pageFault", "busy" or null, and
  // counts a fault per page and ID number.
  draw(page, id) {
    const { pageFaultShare, busyShare } = this.settings;
    if (pageFaultShare === 0 && busyShare === 0) return null;
    const number = this.next();
    const fault = number < pageFaultShare ? 'pageFault' : number < pageFaultShare + busyShare ? 'busy' : null;
    if (fault) {
      const counts = this.counters[fault][page];
      counts[id] = (counts[id] || 0) + 1;
    }
    return fault;
  }

  view() {
    return { ...this.settings, ...this.counters };
  }
}

// The reply that a drawn fault puts in place of the search's first answer; the answer still
// comes after the scenario's delay.
function faultReply(fault, reply) {
  const base = { ...reply, noResponse: false, toasts: 1 };
  if (fault === 'pageFault') return { ...base, ...PAGE_FAULT_REPLY };
  return { ...base, status: 200, body: JSON.stringify({ code: -1, message: BUSY_MESSAGE, data: null }) };
}

module.exports = { SearchFaults, checkFaultSettings, faultReply, BUSY_MESSAGE };
