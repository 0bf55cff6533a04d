#!/usr/bin/env node
'use strict';
// The insurance staff portal stand-in: serves the portal's pages and API on 127.0.0.1 and
// prints its origin on the first line. The portal's entry address is origin + "/#/Home".

const path = require('node:path');
const { startServer, parseArgs, parsePort, runUntilSignalled, usageError } = require('./lib/serve');
const { PortalState } = require('./lib/portal/portal-state');
const { createPortalHandler } = require('./lib/portal/portal-app');

const USAGE = `usage: portal-server.js [--port N] [--data FILE] [--login-required | --no-login]
  --port N          listen on 127.0.0.1:N (default: a free port)
  --data FILE       scenarios per ID number (default: data/people.json beside this program)
  --login-required  ask for the login whatever the data file says
  --no-login        never ask for the login whatever the data file says`;

async function startPortal({ port = 0, dataFile, loginRequired } = {}) {
  const state = new PortalState(dataFile || path.join(__dirname, 'data', 'people.json'), { loginRequired });
  const running = await startServer(createPortalHandler(state), port);
  return {
    ...running,
    state,
    close: () => {
      state.releaseHeld();
      return running.close();
    },
  };
}

async function main() {
  const options = parseArgs(process.argv.slice(2), {
    values: ['port', 'data'],
    flags: ['login-required', 'no-login'],
    usage: USAGE,
  });
  if (options['login-required'] && options['no-login'])
    usageError(USAGE, 'choose one of --login-required and --no-login');
  const loginRequired = options['login-required'] ? true : options['no-login'] ? false : undefined;
  try {
    runUntilSignalled(
      await startPortal({ port: parsePort(options.port, USAGE), dataFile: options.data, loginRequired }),
    );
  } catch (err) {
    process.stderr.write(`portal stand-in: ${err.message}\n`);
    process.exit(1);
  }
}

if (require.main === module) main();

module.exports = { startPortal };
