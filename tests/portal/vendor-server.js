#!/usr/bin/env node
'use strict';
// The vendor update-service stand-in: POST /install/log and /version/check on 127.0.0.1,
// its origin printed on the first line. The signing salt comes from TESSEL_SIGNING_SALT,
// or is the shipped one.

const { startServer, parseArgs, parsePort, runUntilSignalled } = require('./lib/serve');
const { createVendorHandler } = require('./lib/vendor/vendor-app');
const { signingSalt } = require('./lib/vendor/signature');

const USAGE = `usage: vendor-server.js [--port N]
  --port N  listen on 127.0.0.1:N (default: a free port)
  environment: TESSEL_SIGNING_SALT  the salt shared with the program (default: the shipped one)`;

function startVendor({ port = 0, salt = signingSalt() } = {}) {
  return startServer(createVendorHandler(salt), port);
}

async function main() {
  const options = parseArgs(process.argv.slice(2), { values: ['port'], flags: [], usage: USAGE });
  try {
    runUntilSignalled(await startVendor({ port: parsePort(options.port, USAGE) }));
  } catch (err) {
    process.stderr.write(`vendor stand-in: ${err.message}\n`);
    process.exit(1);
  }
}

if (require.main === module) main();

module.exports = { startVendor };
