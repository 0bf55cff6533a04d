'use strict';
// The stand-in portal's changeable state: the scenarios per ID number, the login session,
// the search counters, the faults drawn for searches, the log of API calls and the requests
// held without an answer.

const fs = require('node:fs');
const { checkScenario, ScenarioError, UNKNOWN_PERSON } = require('./scenario');
const { SearchFaults } = require('./search-faults');

const DEFAULT_TOAST_DURATION_MS = 3000;
const DATA_FIELDS = ['loginRequired', 'toastDurationMs', 'people'];

function readDataFile(file) {
  let text;
  try {
    text = fs.readFileSync(file, 'utf8');
  } catch (err) {
    throw new ScenarioError(`cannot read the data file ${file}: ${err.message}`);
  }
  let data;
  try {
    data = JSON.parse(text);
  } catch (err) {
    throw new ScenarioError(`the data file ${file} is not JSON: ${err.message}`);
  }
  if (data === null || typeof data !== 'object' || Array.isArray(data)) {
    throw new ScenarioError(`the data file ${file} must hold a JSON object`);
  }
  for (const key of Object.keys(data)) {
    if (!DATA_FIELDS.includes(key)) {
      throw new ScenarioError(`${file}: ${key} is not a known field (${DATA_FIELDS.join(', ')})`);
    }
  }
  if (data.loginRequired !== undefined && typeof data.loginRequired !== 'boolean') {
    throw new ScenarioError(`${file}: loginRequired must be true or false`);
  }
  if (
    data.toastDurationMs !== undefined &&
    !(Number.isInteger(data.toastDurationMs) && data.toastDurationMs >= 0)
  ) {
    throw new ScenarioError(`${file}: toastDurationMs must be a whole number of at least 0`);
  }
  const people = data.people ?? {};
  if (typeof people !== 'object' || Array.isArray(people)) {
    throw new ScenarioError(`${file}: people must be an object keyed by ID number`);
  }
  for (const [id, scenario] of Object.entries(people)) {
    checkScenario(scenario, `${file}: people["${id}"]`);
  }
  return {
    loginRequired: data.loginRequired ?? true,
    toastDurationMs: data.toastDurationMs ?? DEFAULT_TOAST_DURATION_MS,
    people,
  };
}

class PortalState {
  // loginRequired, when given, overrides the data file's setting (also after a reset).
  constructor(dataFile, { loginRequired } = {}) {
    this.dataFile = dataFile;
    this.loginOverride = loginRequired;
    this.held = new Map(); // response -> { api, certno, answer }
    this.reset();
  }

  // Back to the data file as it is on disk now, with counters, log and session cleared.
  reset() {
    const data = readDataFile(this.dataFile);
    this.people = new Map(Object.entries(data.people));
    this.loginRequired = this.loginOverride ?? data.loginRequired;
    this.toastDurationMs = data.toastDurationMs;
    this.pages = { payment: {}, personal: {} };
    this.elementFaults = {};
    this.elementFaultsMade = [];
    this.loggedIn = false;
    this.searchesBeforeExpiry = null;
    this.counters = { payment: {}, unit: {} };
    this.faults = new SearchFaults();
    this.requests = [];
    this.releaseHeld();
  }

  scenarioFor(id) {
    return this.people.get(id) || UNKNOWN_PERSON;
  }

  // Sets or removes scenarios; a null value removes the ID number's scenario.
  setScenarios(changes, where) {
    for (const [id, scenario] of Object.entries(changes)) {
      if (scenario !== null) checkScenario(scenario, `${where}["${id}"]`);
    }
    for (const [id, scenario] of Object.entries(changes)) {
      if (scenario === null) this.people.delete(id);
      else this.people.set(id, scenario);
    }
  }

  sessionValid() {
    return !this.loginRequired || this.loggedIn;
  }

  logIn() {
    this.loggedIn = true;
    this.searchesBeforeExpiry = null;
  }

  logOut() {
    this.loggedIn = false;
    this.searchesBeforeExpiry = null;
  }

  // Called for the first API call of every search while the session is valid. Gives false
  // when the session expires with this search (it is then not counted).
  admitSearch(page, id) {
    if (this.searchesBeforeExpiry !== null) {
      if (this.searchesBeforeExpiry === 0) {
        this.logOut();
        return false;
      }
      this.searchesBeforeExpiry -= 1;
    }
    const counts = this.counters[page];
    counts[id] = (counts[id] || 0) + 1;
    return true;
  }

  // Adds an API call to the log; gives its entry.
  logRequest(entry) {
    const logged = { at: new Date().toISOString(), ...entry };
    this.requests.push(logged);
    return logged;
  }

  // Holds a call without an answer; answer() gives it the answer it was held with.
  hold(res, call) {
    this.held.set(res, call);
    res.on('close', () => this.held.delete(res));
  }

  // Answers the held calls of `api` (for `certno` when given, otherwise for every ID number)
  // now; gives how many there were.
  answerHeld(api, certno) {
    const calls = [...this.held].filter(
      ([, call]) => call.api === api && (certno === undefined || call.certno === certno),
    );
    for (const [res, call] of calls) {
      this.held.delete(res);
      call.answer();
    }
    return calls.length;
  }

  releaseHeld() {
    for (const res of this.held.keys()) res.destroy();
    this.held.clear();
  }
}

module.exports = { PortalState, readDataFile };
