'use strict';
// One person's scenario: what the portal knows about an ID number and how it answers.
// Scenarios come from the data file and from the control endpoint; both go through
// checkScenario, so a mistyped field is refused with its name instead of being ignored.

const { API_PATHS } = require('./api-paths');

const KINDS = ['resident', 'employee', 'unknown'];
const TABLE_FORMS = ['scrolling', 'plain'];

const SCENARIO_FIELDS = {
  name: 'string',
  place: 'string',
  status: 'string',
  identity: 'string',
  kind: 'string',
  message: 'string',
  payment: 'object-or-null',
  hiddenFirstPane: 'boolean',
  allPanesHidden: 'boolean',
  unit: 'object',
  responses: 'object',
  render: 'object',
};
const PAYMENT_FIELDS = {
  cells: 'count',
  rows: 'count',
  form: 'string',
  scheme: 'string',
  paidAt: 'string',
};
const UNIT_FIELDS = { name: 'string', tables: 'count', rows: 'count' };
const RENDER_FIELDS = { resultLateMs: 'count', tableLateMs: 'count' };
const RESPONSE_FIELDS = {
  status: 'count',
  code: 'number',
  message: 'string',
  body: 'string',
  delayMs: 'count',
  noResponse: 'boolean',
  padding: 'count',
  toasts: 'count',
};

class ScenarioError extends Error {}

function typeMatches(value, type) {
  switch (type) {
    case 'string':
      return typeof value === 'string';
    case 'boolean':
      return typeof value === 'boolean';
    case 'number':
      return typeof value === 'number' && Number.isFinite(value);
    case 'count':
      return Number.isInteger(value) && value >= 0;
    case 'object':
      return value !== null && typeof value === 'object' && !Array.isArray(value);
    case 'object-or-null':
      return value === null || typeMatches(value, 'object');
    default:
      return false;
  }
}

const TYPE_NAMES = {
  string: 'a text',
  boolean: 'true or false',
  number: 'a number',
  count: 'a whole number of at least 0',
  object: 'an object',
  'object-or-null': 'an object or null',
};

function checkFields(value, fields, where) {
  if (!typeMatches(value, 'object')) throw new ScenarioError(`${where} must be an object`);
  for (const [key, field] of Object.entries(value)) {
    const type = fields[key];
    if (!type) {
      throw new ScenarioError(`${where}.${key} is not a known field (${Object.keys(fields).join(', ')})`);
    }
    if (!typeMatches(field, type)) {
      throw new ScenarioError(`${where}.${key} must be ${TYPE_NAMES[type]}`);
    }
  }
}

function checkOneOf(value, allowed, where) {
  if (value !== undefined && !allowed.includes(value)) {
    throw new ScenarioError(`${where} must be one of ${allowed.join(', ')}`);
  }
}

// Checks a scenario as written in a data file or a control request; gives it back unchanged.
function checkScenario(scenario, where) {
  checkFields(scenario, SCENARIO_FIELDS, where);
  checkOneOf(scenario.kind, KINDS, `${where}.kind`);
  if (scenario.payment) {
    checkFields(scenario.payment, PAYMENT_FIELDS, `${where}.payment`);
    checkOneOf(scenario.payment.form, TABLE_FORMS, `${where}.payment.form`);
  }
  if (scenario.render) checkFields(scenario.render, RENDER_FIELDS, `${where}.render`);
  if (scenario.unit) {
    checkFields(scenario.unit, UNIT_FIELDS, `${where}.unit`);
    checkOneOf(scenario.unit.tables, [1, 2], `${where}.unit.tables`);
  }
  for (const [key, response] of Object.entries(scenario.responses || {})) {
    if (!API_PATHS[key]) {
      throw new ScenarioError(
        `${where}.responses.${key} is not a portal API (${Object.keys(API_PATHS).join(', ')})`,
      );
    }
    checkFields(response, RESPONSE_FIELDS, `${where}.responses.${key}`);
  }
  return scenario;
}

// The scenario of an ID number that the data does not list: the portal does not know it.
const UNKNOWN_PERSON = Object.freeze({ kind: 'unknown' });

module.exports = { checkScenario, ScenarioError, UNKNOWN_PERSON };
