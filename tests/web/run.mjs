// Runs the browser tests (node's test runner, with the arguments given) with
// one headless Chromium shared by every test file: starting a browser costs
// seconds of the machine's time, and each file has a context of its own per
// page all the same. Exits with the test runner's status.
import { chromium } from 'playwright-core';
import { spawn } from 'node:child_process';
import { availableParallelism } from 'node:os';
import { browserOptions } from './harness.mjs';

// A file's tests wait on the browser between their steps: one file more runs
// at a time than there are cores (node's own choice, one fewer than the
// cores, ran a file at a time on two), unless the arguments say otherwise.
const args = process.argv.slice(2);
if (!args.some((a) => a.startsWith('--test-concurrency'))) args.unshift(`--test-concurrency=${availableParallelism() + 1}`);

const server = await chromium.launchServer(browserOptions);
const tests = spawn(process.execPath, ['--test', ...args], {
  stdio: 'inherit',
  env: { ...process.env, SHARED_BROWSER: server.wsEndpoint() },
});
const status = await new Promise((resolve) => tests.on('exit', (code, signal) => resolve(signal ? 1 : code)));
await server.close();
process.exit(status);
