// Pictures in the real window: chosen in the file chooser, pasted from the
// system clipboard (xclip offers image/png), dragged in from another program
// (the driver as a drag source), shown from the store after a restart,
// carried by a JSON export into a fresh data folder; an SVG with a script and
// a decompression bomb refused with their sentences, nothing stored; the
// picture bar's changes undone with Ctrl+Z; the Markdown exports' picture
// files. The notebook's saves hold keys only.
import { it, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync, readFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { solidPng } from '../png.mjs';
import { Host, DRIVER, tempHome, removeHome, readKv, sleep, clickOn, startHelper, offerClipboard, startReady } from './harness.mjs';

let home;
beforeEach(() => { home = tempHome(); });
afterEach(() => removeHome(home));

// A real PNG file of w × h pixels of one colour.
function png(path, w, h, colour = 'tomato') {
  writeFileSync(path, solidPng(w, h, colour));
  return path;
}

// A PNG whose header claims 100000 × 100000 pixels: the bytes of a real one
// with its size fields written over (a decoder would ask for 40 GB).
function bomb(path) {
  const bytes = readFileSync(png(path, 8, 8));
  bytes.writeUInt32BE(100000, 16);
  bytes.writeUInt32BE(100000, 20);
  writeFileSync(path, bytes);
  return path;
}

function pictureRows(dataHome) {
  const db = join(dataHome, 'io.lumora.IdeaweaveWriters', 'ideaweave.db');
  const sql = "SELECT key, type, width, height, size FROM pictures WHERE EXISTS (SELECT 1 FROM sqlite_master WHERE name = 'pictures')";
  const has = execFileSync('sqlite3', [db, "SELECT count(*) FROM sqlite_master WHERE name = 'pictures'"], { encoding: 'utf8' }).trim();
  if (has === '0') return [];
  const out = execFileSync('sqlite3', ['-json', '-cmd', '.timeout 5000', db, sql], { encoding: 'utf8' });
  return out.trim() ? JSON.parse(out) : [];
}

// The pictures the editor shows: their address, and whether they drew.
const shownPictures = (host) => host.eval(`
  const imgs = [...editor.querySelectorAll('img')];
  await Promise.all(imgs.map((img) => img.decode().catch(() => {})));
  return imgs.map((img) => ({ src: img.getAttribute('src'), width: img.naturalWidth, missing: img.classList.contains('picture-missing') }));`);

const noticeText = (host) => host.eval(`return document.getElementById('notice').textContent;`);

// Chooses `path` in the file chooser that "Insert picture…" opens.
async function choose(host, path) {
  await host.request('chooseFile', { path });
  await clickOn(host, '#insertPicture');
}

it('a picture chosen in the file chooser shows at the caret, is stored once by its key, and is there after a restart', async () => {
  const file = png(join(home, 'portrait.png'), 320, 200);
  let host = await startReady(home);
  await host.eval(`app.dom.placeCaret(editor); return true;`);
  await choose(host, file);
  await host.until(`editor.querySelector('img')`);
  const [shown] = await shownPictures(host);
  assert.match(shown.src, /^\/picture\/[0-9a-f]{64}$/);
  assert.equal(shown.width, 320);
  assert.equal(await host.eval(`return editor.querySelector('img').getAttribute('alt');`), 'portrait');
  // The same file again is the same picture.
  await choose(host, file);
  await host.until(`editor.querySelectorAll('img').length === 2`);
  await host.until(`app.saving.hasUnsavedChanges() === false`);
  assert.equal(await host.close(), 0);

  const rows = pictureRows(home);
  assert.deepEqual(rows.map(({ type, width, height }) => ({ type, width, height })), [{ type: 'image/png', width: 320, height: 200 }]);
  assert.equal('/picture/' + rows[0].key, shown.src);
  const notebook = readKv(home).ideaweave_data_v1;
  assert.ok(notebook.includes(rows[0].key));
  assert.ok(notebook.length < 2000, 'the notebook holds the key, not the bytes: ' + notebook.length);

  host = await Host.start(home);
  await host.ready();
  const again = await shownPictures(host);
  assert.deepEqual(again, [shown, shown]);
  assert.equal(await host.close(), 0);
});

it('a picture on the system clipboard is pasted with Ctrl+V', async () => {
  const file = png(join(home, 'map.png'), 90, 60, 'seagreen');
  const host = await startReady(home);
  await offerClipboard(home, 'image/png', readFileSync(file));
  await clickOn(host, '#editor');
  execFileSync('xdotool', ['key', 'ctrl+v']);
  await host.until(`editor.querySelector('img')`, 15000);
  const [shown] = await shownPictures(host);
  assert.equal(shown.width, 90);
  assert.equal(await host.eval(`return editor.querySelector('img').getAttribute('alt');`), '');
  assert.equal(await host.close(), 0);
});

it('an SVG with a script and a decompression bomb are refused with their reasons, and nothing is stored', async () => {
  const svg = join(home, 'hostile.svg');
  writeFileSync(svg, '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><script>window.ran = 1</script><rect width="10" height="10"/></svg>');
  const cases = [
    [svg, 'Not added: hostile.svg: SVG drawings are not taken: they can hold scripts. Save the drawing as a PNG picture and add that.'],
    [bomb(join(home, 'bomb.png')), 'Not added: bomb.png: This picture is 100000 \u00d7 100000 pixels; pictures of up to 50 million pixels are taken.'],
  ];
  const host = await startReady(home);
  for (const [file, said] of cases) {
    await host.eval(`app.dom.placeCaret(editor); return true;`);
    await choose(host, file);
    await host.until(`document.getElementById('notice').textContent.startsWith('Not added')`);
    assert.equal(await noticeText(host), said);
    await host.eval(`document.getElementById('notice').textContent = ''; return true;`);
  }
  // The host refuses them as well when the page's own check is passed by.
  for (const [file, said] of cases) {
    const data = readFileSync(file).toString('base64');
    const error = await host.eval(`try { await window.__HOST__.invoke('store_picture', { data: ${JSON.stringify(data)} }); return null; } catch (e) { return String(e); }`);
    assert.equal(error, said.replace(/^Not added: [^:]+: /, ''));
  }
  assert.equal(await host.eval(`return editor.querySelectorAll('img').length + (window.ran || 0);`), 0);
  assert.equal(await host.close(), 0);
  assert.deepEqual(pictureRows(home), []);
});

it('a JSON export carries the pictures, and an import into a fresh data folder shows them', async () => {
  const file = png(join(home, 'house.png'), 120, 80, 'slateblue');
  const exported = join(home, 'backup.json');
  let host = await startReady(home);
  await host.eval(`app.dom.placeCaret(editor); return true;`);
  await choose(host, file);
  await host.until(`editor.querySelector('img')`);
  await host.eval(`app.saving.exportJson(); return true;`);
  await host.saveDialog();
  await host.request('answerSave', { path: exported });
  await host.until(`document.getElementById('toastText').textContent.startsWith('Exported to')`);
  assert.equal(await host.close(), 0);
  const doc = JSON.parse(readFileSync(exported, 'utf8'));
  const [key] = Object.keys(doc.pictures);
  assert.equal(doc.pictures[key].type, 'image/png');
  assert.deepEqual(Buffer.from(doc.pictures[key].data, 'base64'), readFileSync(file));
  assert.ok(doc.pages.home.content.includes('/picture/' + key));

  const fresh = join(home, 'fresh');
  mkdirSync(fresh);
  host = await startReady(fresh);
  await host.request('chooseFile', { path: exported });
  await host.eval(`document.getElementById('importBtn').click(); return true;`);
  await host.until(`document.getElementById('replaceModal').classList.contains('open')`);
  await host.eval(`document.getElementById('replaceConfirm').click(); return true;`);
  await host.until(`editor.querySelector('img')`);
  const [shown] = await shownPictures(host);
  assert.deepEqual(shown, { src: '/picture/' + key, width: 120, missing: false });
  await host.until(`app.saving.hasUnsavedChanges() === false`);
  assert.equal(await host.close(), 0);
  assert.deepEqual(pictureRows(fresh).map((r) => r.key), [key]);
  assert.ok(!('pictures' in JSON.parse(readKv(fresh).ideaweave_data_v1)), 'the pictures stay out of the stored notebook');
});

it('the bar over a picture sets its size, the text beside it and its description, each undone with Ctrl+Z; Delete takes it away', async () => {
  const file = png(join(home, 'Mara.png'), 200, 260);
  const host = await startReady(home);
  await host.eval(`app.notebook.data.pages.home.content = '<p>Mara keeps the lighthouse.</p>'; app.view.render(); app.dom.placeCaret(editor); return true;`);
  await choose(host, file);
  await host.until(`editor.querySelector('img')`);
  const attrs = `const img = editor.querySelector('img'); return img && [img.getAttribute('data-size'), img.getAttribute('data-float'), img.getAttribute('alt')];`;
  await clickOn(host, '#editor img');
  await host.until(`document.getElementById('pictureBar').classList.contains('open')`);
  await clickOn(host, '#pictureBar button[data-size="small"]');
  await clickOn(host, '#pictureBar button[data-float="left"]');
  await clickOn(host, '#pictureAlt');
  execFileSync('xdotool', ['key', 'ctrl+a', 'type', '--delay', '30', 'Mara Quill']);
  execFileSync('xdotool', ['key', 'Return']);
  await host.until(`editor.querySelector('img').getAttribute('alt') !== 'Mara'`);
  assert.deepEqual(await host.eval(attrs), ['small', 'left', 'Mara Quill']);
  assert.equal(await host.eval(`return app.notebook.data.pages.home.content.includes('data-float="left"');`), true);
  // Each undo waits for its own change, not for a time.
  const undone = [];
  let last = await host.eval(attrs);
  for (let i = 0; i < 3; i++) {
    execFileSync('xdotool', ['key', 'ctrl+z']);
    await host.until(`JSON.stringify((() => { ${attrs} })()) !== ${JSON.stringify(JSON.stringify(last))}`);
    last = await host.eval(attrs);
    undone.push(last);
  }
  assert.deepEqual(undone, [['small', 'left', 'Mara'], ['small', null, 'Mara'], ['medium', null, 'Mara']]);
  await clickOn(host, '#editor img');
  await host.until(`document.getElementById('pictureBar').classList.contains('open')`);
  execFileSync('xdotool', ['key', 'Delete']);
  await host.until(`!editor.querySelector('img')`);
  execFileSync('xdotool', ['key', 'ctrl+z']);
  await host.until(`editor.querySelector('img')`);
  assert.equal(await host.close(), 0);
});

it('files the host took from a drop are added where they fell; those that are no pictures are named with the reason', async () => {
  const host = await startReady(home);
  const picture = readFileSync(png(join(home, 'town.png'), 50, 40)).toString('base64');
  await host.eval(`app.notebook.data.pages.home.content = '<p>The town</p>'; app.view.render(); return true;`);
  const at = await host.eval(`const r = editor.querySelector('p').getBoundingClientRect(); return { x: Math.round(r.right - 2), y: Math.round(r.top + r.height / 2) };`);
  await host.eval(`window.__HOST__.onEvent('files-dropped', ${JSON.stringify({ ...at, files: [
    { name: 'town.png', data: picture },
    { name: 'notes.txt', data: Buffer.from('words').toString('base64') },
    { name: 'huge.png', size: 30000000 },
  ] })}); return true;`);
  await host.until(`editor.querySelector('img')`);
  assert.equal(await host.eval(`return editor.querySelector('p').lastChild.nodeName;`), 'IMG');
  assert.equal(await noticeText(host), 'Not added: huge.png: This picture is 30 MB; pictures of up to 25 MB are taken. notes.txt: This file is not a picture a page can show (PNG, JPEG, WebP or GIF).');
  assert.equal(await host.close(), 0);
});

it('a picture file dragged from another program onto the page is added where it is dropped', async () => {
  const file = png(join(home, 'harbour.png'), 70, 50, 'navy');
  const host = await startReady(home);
  await host.eval(`app.notebook.data.pages.home.content = '<p>The harbour</p><p>Below</p>'; app.view.render(); return true;`);
  const source = startHelper(DRIVER, [], { env: { ...process.env, DRIVER_DRAG_SOURCE: file }, stdio: ['ignore', 'pipe', 'ignore'] });
  try {
    await new Promise((resolve) => source.stdout.once('data', resolve));
    await sleep(300);
    const origin = await host.request('origin');
    const at = await host.eval(`const r = document.createRange(); r.selectNodeContents(editor.querySelector('p')); const b = r.getBoundingClientRect(); return { x: Math.round(b.right + 30), y: Math.round(b.top + b.height / 2) };`);
    const [x, y] = [origin.x + at.x, origin.y + at.y];
    execFileSync('xdotool', ['mousemove', '--sync', 1480, 100, 'mousedown', 1]);
    for (let i = 1; i <= 12; i++) {
      execFileSync('xdotool', ['mousemove', '--sync', Math.round(1480 + (x - 1480) * i / 12), Math.round(100 + (y - 100) * i / 12)]);
      await sleep(40);
    }
    await sleep(200);
    execFileSync('xdotool', ['mouseup', 1]);
    await host.until(`editor.querySelector('img')`, 15000);
    const [shown] = await shownPictures(host);
    assert.equal(shown.width, 70);
    assert.equal(await host.eval(`return editor.querySelector('p').lastChild.nodeName + ' ' + editor.querySelector('p').textContent;`), 'IMG The harbour');
    assert.equal(await host.eval(`return editor.querySelector('img').getAttribute('alt');`), 'harbour');
  } finally {
    source.kill();
  }
  assert.equal(await host.close(), 0);
});

it('the Markdown exports write the pictures as files beside the pages, with relative links', async () => {
  const file = png(join(home, 'lighthouse.png'), 64, 64, 'gold');
  const host = await startReady(home);
  await host.eval(`app.notebook.data.pages.home.content = '<p>The lighthouse</p>'; app.view.render(); app.dom.placeCaret(editor); return true;`);
  await choose(host, file);
  await host.until(`editor.querySelector('img')`);
  const key = (await host.eval(`return editor.querySelector('img').getAttribute('src');`)).slice('/picture/'.length);
  const picture = `pictures/${key.slice(0, 16)}.png`;
  const exports = [['exportNotebookMd', join(home, 'notebook.zip')], ['exportMd', join(home, 'Home.zip')]];
  for (const [button, path] of exports) {
    await host.eval(`document.getElementById('${button}').click(); return true;`);
    const shown = await host.saveDialog();
    await host.request('answerSave', { path });
    await host.until(`document.getElementById('toastText').textContent === ${JSON.stringify('Exported to ' + path)}`);
    if (button === 'exportMd') assert.equal(shown.name, 'Home.zip');
    const listed = execFileSync('unzip', ['-Z1', path], { encoding: 'utf8' }).trim().split('\n').sort();
    assert.deepEqual(listed, ['Home.md', picture], button);
    assert.match(execFileSync('unzip', ['-p', path, 'Home.md'], { encoding: 'utf8' }), new RegExp(`!\\[lighthouse\\]\\(${picture}\\)`));
    assert.deepEqual(execFileSync('unzip', ['-p', path, picture]), readFileSync(file));
  }
  assert.equal(await host.close(), 0);
});

it('Copy puts the picture itself on the desktop\'s clipboard, and Ctrl+V pastes it again', async () => {
  const file = png(join(home, 'face.png'), 30, 20, 'crimson');
  const host = await startReady(home);
  await host.eval(`app.dom.placeCaret(editor); return true;`);
  await choose(host, file);
  await host.until(`editor.querySelector('img')`);
  await clickOn(host, '#editor img');
  await host.until(`document.getElementById('pictureBar').classList.contains('open')`);
  await clickOn(host, '#pictureCopy');
  await host.until(`document.getElementById('notice').textContent === 'Picture copied.'`);
  const targets = execFileSync('xclip', ['-o', '-selection', 'clipboard', '-t', 'TARGETS'], { encoding: 'utf8' }).split('\n');
  assert.ok(targets.includes('image/png'), targets.join(' '));
  await host.eval(`const r = document.createRange(); r.selectNodeContents(editor); r.collapse(false); getSelection().removeAllRanges(); getSelection().addRange(r); editor.focus(); return true;`);
  execFileSync('xdotool', ['key', 'ctrl+v']);
  await host.until(`editor.querySelectorAll('img').length === 2`, 15000);
  const shown = await shownPictures(host);
  assert.equal(shown[1].width, 30);
  assert.equal(await host.close(), 0);
});
