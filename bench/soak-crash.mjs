// Soak: the crash loop of tests/reliability with many more kills.
//   node bench/soak-crash.mjs [kills=200]     (needs a display: xvfb-run -a)
import { tempHome, removeHome } from '../tests/host/harness.mjs';
import { crashLoop } from '../tests/reliability/crash-loop.mjs';

const kills = Number(process.argv[2] || 200);
const home = tempHome();
const { problems, lastVersion } = await crashLoop(home, kills, (line) => console.log(line));
removeHome(home);
console.log(`${kills} kills, last version ${lastVersion}, ${problems.length} problems`);
for (const p of problems) console.log(p);
process.exit(problems.length ? 1 : 0);
