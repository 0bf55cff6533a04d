'use strict';
// Starting a stand-in program as a child process and reading the origin it prints first.

const { spawn } = require('node:child_process');
const path = require('node:path');
const readline = require('node:readline');

const PORTAL_DIR = path.resolve(__dirname, '..', '..');

// Gives { origin, child, stop }, or rejects with what the program wrote to standard error.
function spawnStandIn(program, args = [], env = {}) {
  const child = spawn(process.execPath, [path.join(PORTAL_DIR, program), ...args], {
    env: { ...process.env, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const stop = () =>
    new Promise((resolve) => {
      if (child.exitCode !== null) return resolve(child.exitCode);
      child.once('exit', (code, signal) => resolve(code ?? signal));
      child.kill('SIGTERM');
    });
  return new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: child.stdout });
    lines.once('line', (origin) => resolve({ origin, child, stop }));
    child.once('exit', (code) => reject(new Error(`${program} ended with ${code}: ${stderr.trim()}`)));
  });
}

// Runs a stand-in program to its end; gives { code, stdout, stderr }.
function runStandIn(program, args = []) {
  return new Promise((resolve) => {
    const child = spawn(process.execPath, [path.join(PORTAL_DIR, program), ...args], {
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (c) => (stdout += c));
    child.stderr.on('data', (c) => (stderr += c));
    child.on('exit', (code) => resolve({ code, stdout, stderr }));
  });
}

module.exports = { spawnStandIn, runStandIn, PORTAL_DIR };
