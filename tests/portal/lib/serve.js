'use strict';
// Starting a stand-in from the command line: loopback only, on the given port or a free
// one, its origin printed as the first line of standard output.

const http = require('node:http');

function listen(server, port) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      server.off('error', reject);
      resolve(`http://127.0.0.1:${server.address().port}`);
    });
  });
}

function close(server) {
  return new Promise((resolve) => {
    server.close(() => resolve());
    server.closeAllConnections();
  });
}

// Creates a server around an async handler (req, res) and starts it.
async function startServer(handler, port = 0) {
  const server = http.createServer((req, res) => {
    handler(req, res).catch(() => res.destroy());
  });
  const origin = await listen(server, port);
  return { server, origin, close: () => close(server) };
}

function usageError(usage, message) {
  process.stderr.write(`${message}\n${usage}\n`);
  process.exit(2);
}

// Reads "--name value" and "--flag" arguments; flags lists the names without a value.
function parseArgs(argv, { values, flags, usage }) {
  const options = {};
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    const name = arg.replace(/^--/, '');
    if (arg === '--help' || arg === '-h') {
      process.stdout.write(`${usage}\n`);
      process.exit(0);
    } else if (arg.startsWith('--') && flags.includes(name)) {
      options[name] = true;
    } else if (arg.startsWith('--') && values.includes(name)) {
      if (i + 1 >= argv.length) usageError(usage, `${arg} needs a value`);
      options[name] = argv[++i];
    } else {
      usageError(usage, `unknown argument: ${arg}`);
    }
  }
  return options;
}

function parsePort(text, usage) {
  if (text === undefined) return 0;
  const port = Number(text);
  if (!Number.isInteger(port) || port < 0 || port > 65535) usageError(usage, `not a port number: ${text}`);
  return port;
}

// Prints the origin, then runs until SIGINT or SIGTERM and closes the server.
function runUntilSignalled(running) {
  process.stdout.write(`${running.origin}\n`);
  const stop = async () => {
    await running.close();
    process.exit(0);
  };
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
}

module.exports = { startServer, parseArgs, parsePort, runUntilSignalled, usageError };
