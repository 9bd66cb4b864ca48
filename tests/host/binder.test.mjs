// The binder in the real window: a scene dragged with the mouse to another
// chapter stays there after a restart.
import { it, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { tempHome, removeHome, readKv, clickOn, sleep, startReady } from './harness.mjs';

let home;
beforeEach(() => { home = tempHome(); });
afterEach(() => removeHome(home));

// The binder's rows as "  title", two spaces a level, in order.
const binderRows = (host) => host.eval(`
  return [...document.querySelectorAll('#binderSpacer .binder-row')]
    .map((r) => '  '.repeat(Number(r.getAttribute('aria-level')) - 1) + r.querySelector('.row-title').textContent);`);

const rowCentre = (host, title) => host.eval(`
  const row = [...document.querySelectorAll('#binderSpacer .binder-row')].find((r) => r.querySelector('.row-title').textContent === ${JSON.stringify(title)});
  const b = row.getBoundingClientRect();
  return { x: Math.round(b.left + 60), y: Math.round(b.top + b.height / 2) };`);

it('drags a scene to another chapter with the mouse, and keeps it there after a restart', async () => {
  let host = await startReady(home, {}, 'keep');
  await host.skipTour();
  await host.eval(`
    const page = (id, title, parent, rank) => ({ id, title, content: title + ' text.', updated: Date.now(), ...(parent ? { parent, rank } : {}) });
    for (const p of [page('m', 'Book'), page('c1', 'One', 'm', 1), page('c2', 'Two', 'm', 2), page('s1', 'Storm', 'c1', 1),
      page('s2', 'Dawn', 'c1', 2), page('s3', 'Ferry', 'c2', 1)]) app.notebook.addPage(p);
    app.notebook.setManuscript({ root: 'm' });
    for (const id of ['m', 'c1', 'c2']) app.binderPanel.unfoldRow(id);
    app.saving.scheduleSave();
    return true;`);
  await clickOn(host, '#binderToggle');
  await host.until(`document.querySelectorAll('#binderSpacer .binder-row').length === 7`);
  assert.deepEqual(await binderRows(host), ['Home', 'Book', '  One', '    Storm', '    Dawn', '  Two', '    Ferry']);

  const origin = await host.request('origin');
  const from = await rowCentre(host, 'Dawn');
  const to = await rowCentre(host, 'Two');
  const at = (p) => [origin.x + p.x, origin.y + p.y].map(String);
  execFileSync('xdotool', ['mousemove', '--sync', ...at(from), 'mousedown', '1']);
  for (let i = 1; i <= 6; i++) {
    execFileSync('xdotool', ['mousemove', '--sync', ...at({ x: from.x, y: Math.round(from.y + (to.y - from.y) * i / 6) })]);
    await sleep(30);
  }
  execFileSync('xdotool', ['mouseup', '1']);
  await host.until(`app.notebook.data.pages.s2.parent === 'c2'`);
  assert.deepEqual(await binderRows(host), ['Home', 'Book', '  One', '    Storm', '  Two', '    Ferry', '    Dawn']);
  await host.until(`document.getElementById('autosaveStatus').textContent === 'Saved'`);
  assert.equal(await host.close(), 0);
  assert.equal(JSON.parse(readKv(home).ideaweave_data_v1).pages.s2.parent, 'c2');

  host = await startReady(home, {}, 'keep');
  await clickOn(host, '#binderToggle');
  await host.eval(`for (const id of ['m', 'c1', 'c2']) app.binderPanel.unfoldRow(id); return true;`);
  await host.until(`document.querySelectorAll('#binderSpacer .binder-row').length === 7`);
  assert.deepEqual(await binderRows(host), ['Home', 'Book', '  One', '    Storm', '  Two', '    Ferry', '    Dawn']);
  assert.equal(await host.close(), 0);
});
