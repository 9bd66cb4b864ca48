// Kills the real host with SIGKILL at random moments while its page keeps
// saving ever larger notebooks through the bridge, and checks after every kill
// that the stored value is exactly one of the versions that were sent.
import { execFileSync } from 'node:child_process';
import { Host, dbPath, sleep } from '../host/harness.mjs';

const KEY = 'crash_probe';

// Version n: a notebook of up to 400 pages, growing with n and starting over,
// whose content says which version it is. The page builds the same text from
// the same rule.
export function version(n) {
  const pages = {};
  for (let i = 0; i < 1 + (n % 400); i++) {
    pages['p' + i] = { id: 'p' + i, title: 'Page ' + i, content: `v${n} `.repeat(200 + i), updated: n };
  }
  return JSON.stringify({ pages, version: n });
}

const pageLoop = `
  const version = ${version.toString()};
  let n = Number(await __HOST__.invoke('get_store', { key: '${KEY}' }).then((v) => v && JSON.parse(v).version)) || 0;
  (async () => {
    for (;;) {
      n++;
      await __HOST__.invoke('set_store', { key: '${KEY}', value: version(n) });
    }
  })();
  return n;`;

function storedValue(home) {
  const out = execFileSync('sqlite3', [dbPath(home), `SELECT value FROM kv WHERE key = '${KEY}'`], { encoding: 'utf8' });
  return out.endsWith('\n') ? out.slice(0, -1) : out;
}

// Runs `kills` rounds on the data folder `home`; returns the problems found.
export async function crashLoop(home, kills, log = () => {}) {
  const problems = [];
  let lastVersion = 0;
  for (let round = 0; round < kills; round++) {
    // The kill comes only once the page is saving: a page that does not start
    // is a failure, not a kill.
    const host = await Host.start(home);
    await host.eval(pageLoop);
    await sleep(50 + Math.floor(Math.random() * 400));
    host.kill();
    await host.exit().catch(() => {});
    const text = storedValue(home);
    if (text === '') {
      if (lastVersion > 0) problems.push(`round ${round}: the value is gone`);
      continue;
    }
    let doc;
    try {
      doc = JSON.parse(text);
    } catch {
      problems.push(`round ${round}: the stored value does not parse (${text.length} bytes)`);
      continue;
    }
    if (text !== version(doc.version)) problems.push(`round ${round}: the stored value mixes versions`);
    if (doc.version < lastVersion) problems.push(`round ${round}: went back from ${lastVersion} to ${doc.version}`);
    lastVersion = doc.version;
    log(`round ${round}: version ${doc.version} intact (${text.length} bytes)`);
  }
  return { problems, lastVersion };
}
