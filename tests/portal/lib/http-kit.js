'use strict';
// Small helpers over node:http shared by the portal and vendor-service stand-ins.

const fs = require('node:fs');
const path = require('node:path');

const MAX_BODY_BYTES = 1024 * 1024;

class HttpError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

// Reads the whole body as UTF-8 text; a body over the limit is drained and refused with 413.
function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size <= MAX_BODY_BYTES) chunks.push(chunk);
    });
    req.on('end', () => {
      if (size > MAX_BODY_BYTES)
        reject(new HttpError(413, `request body larger than ${MAX_BODY_BYTES} bytes`));
      else resolve(Buffer.concat(chunks).toString('utf8'));
    });
    req.on('error', reject);
  });
}

// Parses a request body as a JSON object; an empty body counts as {}.
function parseJsonObject(text) {
  if (text.trim() === '') return {};
  let value;
  try {
    value = JSON.parse(text);
  } catch (err) {
    throw new HttpError(400, `request body is not JSON: ${err.message}`);
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    throw new HttpError(400, 'request body must be a JSON object');
  }
  return value;
}

function send(res, status, body, contentType) {
  if (res.headersSent || res.destroyed) return;
  res.writeHead(status, {
    'Content-Type': contentType,
    'Content-Length': Buffer.byteLength(body),
    'Cache-Control': 'no-store',
  });
  res.end(body);
}

function sendJson(res, status, value) {
  send(res, status, JSON.stringify(value), 'application/json; charset=utf-8');
}

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.woff': 'font/woff',
  '.ttf': 'font/ttf',
};

// Serves one file below root; names that leave root or are not regular files give 404.
function serveFileBelow(res, root, relativeName) {
  const target = path.resolve(root, relativeName);
  if (!target.startsWith(root + path.sep)) {
    throw new HttpError(404, 'not found');
  }
  let body;
  try {
    body = fs.readFileSync(target);
  } catch {
    throw new HttpError(404, 'not found');
  }
  const type = CONTENT_TYPES[path.extname(target)] || 'application/octet-stream';
  res.writeHead(200, { 'Content-Type': type, 'Content-Length': body.length });
  res.end(body);
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Wraps an async request handler: HttpErrors become JSON answers with their status,
// anything else a 500 with the error's text.
function jsonErrors(handler) {
  return async (req, res) => {
    try {
      await handler(req, res);
    } catch (err) {
      const status = err instanceof HttpError ? err.status : 500;
      sendJson(res, status, { code: status, message: err.message });
    }
  };
}

module.exports = {
  HttpError,
  readBody,
  parseJsonObject,
  send,
  sendJson,
  serveFileBelow,
  sleep,
  jsonErrors,
};
