'use strict';
// The version check's signature: HMAC-SHA-256 over "machine_code|version|ts", keyed with
// the padded URL-safe Base64 text of salt + machine_code, itself as padded URL-safe Base64.

const crypto = require('node:crypto');

// The salt the shipped program signs with; TESSEL_SIGNING_SALT overrides it.
const SHIPPED_SIGNING_SALT = 'tessel-sign-017';

function signingSalt(env = process.env) {
  return env.TESSEL_SIGNING_SALT || SHIPPED_SIGNING_SALT;
}

function urlSafeBase64(bytes) {
  return Buffer.from(bytes).toString('base64').replace(/\+/g, '-').replace(/\//g, '_');
}

function signature(machineCode, version, ts, salt) {
  const key = urlSafeBase64(Buffer.from(salt + machineCode, 'utf8'));
  const message = Buffer.from(`${machineCode}|${version}|${ts}`, 'utf8');
  return urlSafeBase64(crypto.createHmac('sha256', Buffer.from(key, 'ascii')).update(message).digest());
}

function signatureMatches(given, expected) {
  const a = Buffer.from(String(given), 'utf8');
  const b = Buffer.from(expected, 'utf8');
  return a.length === b.length && crypto.timingSafeEqual(a, b);
}

module.exports = { signature, signatureMatches, signingSalt, SHIPPED_SIGNING_SALT };
