// Runs the browser tests (node's test runner, with the arguments given) with
// one headless Chromium shared by every test file: starting a browser costs
// seconds of the machine's time, and each file has a context of its own per
// page all the same. Exits with the test runner's status.
import { chromium } from 'playwright-core';
import { spawn } from 'node:child_process';
import { browserOptions } from './harness.mjs';

const server = await chromium.launchServer(browserOptions);
const tests = spawn(process.execPath, ['--test', ...process.argv.slice(2)], {
  stdio: 'inherit',
  env: { ...process.env, SHARED_BROWSER: server.wsEndpoint() },
});
const status = await new Promise((resolve) => tests.on('exit', (code, signal) => resolve(signal ? 1 : code)));
await server.close();
process.exit(status);
