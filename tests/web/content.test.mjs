// Page content from outside: hostile markup, shown from the store or
// imported, comes down to the allow-list with every word of its text kept,
// and the app keeps working; the app's own content comes through unchanged;
// pasting and dropping keep a writer's formatting and nothing else.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openApp, ORIGIN, stored, importText, unfold } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

// [case, content, the content once cleaned]. The browser here runs without
// the host's policy, so a handler or script that got through would run.
const pwn = 'window.pwned = 1';
const hostile = [
  ['meta refresh', '<meta http-equiv="refresh" content="1">Meta words', 'Meta words'],
  ['base address', '<base href="https://elsewhere.example/">Base words', 'Base words'],
  ['name clobbering', '<img name="createElement" src="x"><form name="body">Name words</form>', 'Name words'],
  ['id clobbering', '<div id="resetModal">Reset words</div><span id="editor" class="link-word" data-id="home">Editor words</span>',
    '<div>Reset words</div><span class="link-word" data-id="home">Editor words</span>'],
  ['style element', '<style>#editor, main { display: none }</style>Style words', 'Style words'],
  ['style attribute', '<div style="position:fixed;inset:0;z-index:99;background:red">Cover words</div>', '<div>Cover words</div>'],
  ["the app's own classes", '<div class="modal open link-word" data-id="home">Modal words</div><p class="spotlight">After</p>',
    '<div class="link-word" data-id="home">Modal words</div><p>After</p>'],
  ['frame', '<iframe src="/x">fallback</iframe>Frame words', 'Frame words'],
  ['srcdoc frame', `<iframe srcdoc="<script>parent.pwned = 1</script>"></iframe>Srcdoc words`, 'Srcdoc words'],
  ['script', `<script>${pwn}</script>Script words`, 'Script words'],
  ['event handlers', `<img src="x" onerror="${pwn}"><b onclick="${pwn}" onmouseover="${pwn}">Handler words</b>`, '<b>Handler words</b>'],
  ['javascript: addresses', `<a href="javascript:${pwn}">Link words</a><img src="javascript:${pwn}">`, 'Link words'],
  ['svg', `<svg onload="${pwn}"><script>${pwn}</script><style>*{display:none}</style><text>Svg words</text></svg>`, 'Svg words'],
  ['math and foreign content', `Math words<math><mtext><table><mglyph><style><img src=x onerror="${pwn}">`, 'Math words'],
  ['nested comments', `<!-- <!-- --><img src=x onerror="${pwn}">-->Comment words`, '--&gt;Comment words'],
  ['noscript', `<noscript><p title="</noscript><img src=x onerror=${pwn}>">Noscript words`, '<p>Noscript words</p>'],
  // Nothing is removed, so the content stays as it was written, to the byte.
  ['unclosed tags', '<b>Unclosed <i>words', '<b>Unclosed <i>words'],
  ['form and inputs', '<form action="https://example.com/"><input name="q" value="v"><button formaction="https://example.com/">Form words</button><textarea>Area words</textarea></form>',
    'Form wordsArea words'],
  ['object and embed', '<object data="x">Object words<embed src="y"></object>', 'Object words'],
  ['style sheet link', '<link rel="stylesheet" href="data:text/css,body{display:none}">Sheet words', 'Sheet words'],
  ['template', `<template><img src=x onerror="${pwn}"></template>Template words`, 'Template words'],
  ['targets outside a link word', '<b data-id="p1" contenteditable="true">Target words</b><span class="link-word" contenteditable="true" data-id="home">Editable</span>',
    '<b>Target words</b><span class="link-word" data-id="home">Editable</span>'],
  ['image addresses', '<img src="https://example.com/x.png" alt="far"><img src="data:image/png;base64,iVBORw0KGgo=" alt="near">',
    '<img src="data:image/png;base64,iVBORw0KGgo=" alt="near">'],
  ['headings and emphasis by other names', '<h4>Four</h4><strong>Strong</strong> <em>Em</em>', '<h3>Four</h3><b>Strong</b> <i>Em</i>'],
  ['table rows', '<table><tr><td>Cell</td><td>words</td></tr><tr><td>Row two</td></tr></table>', '<div>Cellwords</div><div>Row two</div>'],
];

function hostileNotebook() {
  const pages = { home: { id: 'home', title: 'Home', content: 'Home words', updated: 1 } };
  hostile.forEach(([name, content], i) => { pages['c' + i] = { id: 'c' + i, title: name, content, updated: 2 + i }; });
  return JSON.stringify({ pages });
}

// Shows every hostile page, checks it and types into it; then checks that the
// app still works and that what was saved is clean and holds every word.
async function showEach(page) {
  for (const [i, [name, , clean]] of hostile.entries()) {
    await page.evaluate((id) => app.view.go(id), 'c' + i);
    const shown = await page.evaluate(() => ({
      content: app.notebook.data.pages[app.trail.current].content, text: editor.textContent, pwned: window.pwned || null, address: location.href,
      visible: getComputedStyle(editor).display !== 'none' && getComputedStyle(document.querySelector('main')).display !== 'none',
    }));
    const text = await page.evaluate((html) => app.facts.strip(html), clean);
    assert.deepEqual(shown, { content: clean, text, pwned: null, address: ORIGIN + '/', visible: true }, name);
    await page.click('#editor');
    await page.keyboard.press('End');
    await page.keyboard.type(' typed' + i);
  }
  await page.clock.runFor(400);
  const saved = JSON.parse(await stored(page, 'ideaweave_data_v1')).pages;
  for (const [i, [name, , clean]] of hostile.entries()) {
    const content = saved['c' + i].content;
    assert.match(content, new RegExp('typed' + i + '(</[a-z0-9]+>)*$'), name);
    const text = await page.evaluate((html) => app.facts.strip(html), clean);
    assert.ok((await page.evaluate((html) => app.facts.strip(html), content)).includes(text.replace(/\s+$/, '')), name);
    assert.equal(await page.evaluate((html) => app.content.cleanContent(html), content), content, name);
  }
  // The app's own elements are still its own: the reset dialog opens, pages render.
  await page.click('#hamburger');
  await unfold(page, 'toolsFold');
  await page.click('#resetBtn');
  assert.equal(await page.evaluate(() => document.querySelector('.modal.open h2')?.textContent), 'Reset everything?');
  await page.click('#resetCancel');
  await page.evaluate(() => app.view.go('home'));
  assert.equal(await page.$eval('#crumbs', (el) => el.textContent), 'Home');
}

describe('hostile content', () => {
  it('cleans each case to exactly the allow-list', async () => {
    const page = await openApp(browser);
    for (const [name, content, clean] of hostile) {
      assert.equal(await page.evaluate((html) => app.content.cleanContent(html), content), clean, name);
    }
    await page.close();
  });

  it('stored: each page shows clean, nothing runs or navigates, typing and saving work', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: hostileNotebook() }, settle: 500 });
    await showEach(page);
    await page.close();
  });

  it('imported: every page is cleaned as it enters, then shows and saves the same way', async () => {
    const page = await openApp(browser, { settle: 500 });
    assert.ok(await importText(page, hostileNotebook()));
    await page.waitForFunction(() => app.trail.current === 'home' && app.trail.path.length === 1 && Object.keys(app.notebook.data.pages).length > 1);
    const contents = await page.evaluate(() => Object.values(app.notebook.data.pages).map((p) => p.content));
    assert.deepEqual(contents, ['Home words', ...hostile.map(([, , clean]) => clean)]);
    await showEach(page);
    await page.close();
  });

  it('finds its own elements even when markup with their ids is in the editor', async () => {
    // The dialogs come after the editor in the document, so a lookup by id at
    // the time of the click would find the editor's copies first.
    const page = await openApp(browser);
    await page.evaluate(() => editor.insertAdjacentHTML('afterbegin', '<div id="resetModal"></div><div id="helpModal"></div>'));
    const opened = async (button) => {
      await page.evaluate((b) => document.getElementById(b).click(), button);
      return page.$$eval('.modal.open h2', (els) => els.map((el) => el.textContent));
    };
    assert.deepEqual(await opened('resetBtn'), ['Reset everything?']);
    assert.deepEqual(await opened('helpBtn'), ['How to Use Idea Weave', 'Reset everything?']);
    await page.close();
  });
});

describe('pictures', () => {
  const key = 'ab'.repeat(32);
  const own = `<img src="/picture/${key}" alt="Mara at the harbour" data-size="small" data-float="left" loading="lazy" decoding="async">`;
  // [case, content, the content once cleaned]
  const cases = [
    ['the app\'s own picture, every attribute it defines', own, own],
    ['a picture by key alone', `<img src="/picture/${key}">`, `<img src="/picture/${key}">`],
    ['an outside address', '<img src="https://example.com/face.png" alt="far">Words', 'Words'],
    ['a protocol-relative address', `<img src="//example.com/picture/${key}">Words`, 'Words'],
    ['another origin\'s picture path', `<img src="ideaweave://elsewhere/picture/${key}">Words`, 'Words'],
    ['a key of the wrong length', `<img src="/picture/${key}0">Words`, 'Words'],
    ['a key in capitals', `<img src="/picture/${key.toUpperCase()}">Words`, 'Words'],
    ['a path that climbs out', `<img src="/picture/../${key}">Words`, 'Words'],
    ['a query after the key', `<img src="/picture/${key}?x=1">Words`, 'Words'],
    ['a data: address that is no picture', '<img src="data:text/html,<script>x()</script>">Words', 'Words'],
    ['attributes it does not define', `<img src="/picture/${key}" width="9000" style="position:fixed" class="modal open" title="t" srcset="https://example.com/x.png 2x" onerror="window.pwned=1" usemap="#m">`,
      `<img src="/picture/${key}">`],
    ['values it does not define', `<img src="/picture/${key}" data-size="huge" data-float="center" loading="eager" decoding="sync">`, `<img src="/picture/${key}">`],
    ['a picture in an svg', `<svg><image href="/picture/${key}"></image></svg>Words`, 'Words'],
    ['a picture element\'s sources', `<picture><source srcset="https://example.com/x.webp"><img src="/picture/${key}" alt="a"></picture>`, `<img src="/picture/${key}" alt="a">`],
  ];

  it('keeps exactly the picture form and nothing else', async () => {
    const page = await openApp(browser);
    for (const [name, content, clean] of cases) {
      assert.equal(await page.evaluate((html) => app.content.cleanContent(html), content), clean, name);
    }
    assert.equal(await page.evaluate(() => window.pwned), undefined);
    await page.close();
  });

  it('a picture whose bytes are missing shows its description quietly, and the page keeps its markup', async () => {
    const content = `<p>Before</p><img src="/picture/${key}" alt="The lighthouse" data-size="medium"><p>After</p>`;
    const notebook = JSON.stringify({ pages: { home: { id: 'home', title: 'Home', content, updated: 1 } } });
    const page = await openApp(browser, { storage: { ideaweave_data_v1: notebook }, settle: 300 });
    await page.waitForFunction(() => document.querySelector('#pictureMarks .picture-placeholder'));
    const shown = await page.evaluate(() => {
      const img = editor.querySelector('img').getBoundingClientRect();
      const mark = document.querySelector('.picture-placeholder');
      const r = mark.getBoundingClientRect();
      return { text: mark.textContent, over: Math.abs(r.left - img.left) < 1 && Math.abs(r.top - img.top) < 1 && r.width === img.width, seen: getComputedStyle(editor.querySelector('img')).visibility };
    });
    assert.deepEqual(shown, { text: 'The lighthouse', over: true, seen: 'hidden' });
    await page.evaluate(() => app.editing.replaceContent(editor.innerHTML));
    assert.equal(await page.evaluate(() => app.notebook.data.pages.home.content), content);
    await page.close();
  });

  it('in an ordinary browser Insert picture… says pictures are kept by the desktop app, and the page goes on', async () => {
    const page = await openApp(browser);
    await page.click('#insertPicture');
    assert.equal(await page.evaluate(() => document.getElementById('notice').textContent),
      'Pictures are kept by the desktop app only: this browser cannot store them.');
    await page.click('#editor');
    await page.keyboard.type('Still writing');
    assert.match(await page.evaluate(() => editor.textContent), /Still writing/);
    await page.close();
  });
});

describe("the app's own content", () => {
  it('comes through the sanitizer unchanged: templates, hub links, link words, toolbar formatting', async () => {
    const page = await openApp(browser, { settle: 500 });
    await page.click('#editor');
    await page.keyboard.type('Heading one');
    await page.keyboard.press('Enter');
    await page.keyboard.type('Heading two');
    await page.keyboard.press('Enter');
    await page.keyboard.type('Heading three');
    await page.keyboard.press('Enter');
    await page.keyboard.type('Some bold and italic words <b>&amp; markup</b>');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
    const types = ['blank', 'story', 'character', 'cast', 'location', 'plot', 'timeline', 'conflict', 'themes', 'world', 'scene'];
    await page.keyboard.type(types.map((t) => 'w' + t).join(' '));
    const toolbar = async (cmd, text) => {
      await page.evaluate((t) => {
        const node = [...editor.querySelectorAll('*'), editor].flatMap((el) => [...el.childNodes]).find((n) => n.nodeType === 3 && n.data.includes(t));
        const r = document.createRange();
        r.setStart(node, node.data.indexOf(t));
        r.setEnd(node, node.data.indexOf(t) + t.length);
        getSelection().removeAllRanges();
        getSelection().addRange(r);
      }, text);
      await page.click(`#toolbar button[data-cmd="${cmd[0]}"]${cmd[1] ? `[data-val="${cmd[1]}"]` : ''}`);
    };
    await toolbar(['formatBlock', '<H1>'], 'Heading one');
    await toolbar(['formatBlock', '<H2>'], 'Heading two');
    await toolbar(['formatBlock', '<H3>'], 'Heading three');
    await toolbar(['bold'], 'bold');
    await toolbar(['italic'], 'italic');
    for (const type of types) {
      await page.evaluate(async ([t, word]) => {
        await app.view.go('home');
        const node = [...editor.querySelectorAll('*'), editor].flatMap((el) => [...el.childNodes]).find((n) => n.nodeType === 3 && n.data.includes(word));
        const r = document.createRange();
        r.setStart(node, node.data.indexOf(word));
        r.setEnd(node, node.data.indexOf(word) + word.length);
        await app.create.createPageFromSelection(r, t);
      }, [type, 'w' + type]);
    }
    // The hub's links gain contenteditable once shown and saved, as the editor writes them.
    await page.evaluate(() => app.view.go(Object.values(app.notebook.data.pages).find((p) => p.content.startsWith('<h2>Story Hub')).id));
    await page.click('#editor');
    await page.keyboard.press('End');
    await page.keyboard.type('!');
    await page.clock.runFor(500);

    const before = await page.evaluate(() => Object.fromEntries(Object.values(app.notebook.data.pages).map((p) => [p.id, p.content])));
    assert.equal(Object.keys(before).length, 1 + types.length + 8);
    assert.match(before.home, /<h1>Heading one<\/h1><h2>Heading two<\/h2><h3>Heading three<\/h3>/);
    assert.match(before.home, /<b>bold<\/b>.*<i>italic<\/i>/);
    assert.match(before.home, /<span class="link-word pulse" data-id="p\d+" contenteditable="false">wstory<\/span>\u200B/);
    const unchanged = await page.evaluate((contents) => Object.entries(contents).filter(([, c]) => app.content.cleanContent(c) !== c).map(([id]) => id), before);
    assert.deepEqual(unchanged, []);
    // Shown again after a restart, every page keeps its content to the byte.
    await page.reload();
    await page.waitForFunction(() => window.app?.notebook.data !== undefined && document.getElementById('crumbs').childElementCount > 0);
    const after = await page.evaluate(async () => {
      for (const id of Object.keys(app.notebook.data.pages)) await app.view.go(id);
      return Object.fromEntries(Object.values(app.notebook.data.pages).map((p) => [p.id, p.content]));
    });
    assert.deepEqual(after, before);
    await page.close();
  });
});

describe('paste and drop', () => {
  // [case, clipboard {html, text}, the editor's content after pasting into it empty]
  const pastes = [
    ['a word processor wrapping a whole copy in a normal-weight <b>',
      { html: '<meta charset="utf-8"><b style="font-weight:normal;" id="docs-internal-guid-3f"><p dir="ltr" style="line-height:1.38;margin-top:0pt"><span style="font-size:11pt;font-family:Arial;font-weight:400;font-style:normal;">plain </span><span style="font-size:11pt;font-weight:700;font-style:normal;">bold</span><span style="font-style:italic;font-weight:400;"> slanted</span></p><h1 dir="ltr"><span style="font-size:20pt;font-weight:400;">A heading</span></h1><p dir="ltr"><span style="font-weight:400">Last</span></p></b>', text: 'plain bold slanted\nA heading\nLast' },
      '<p>plain <b>bold</b><i> slanted</i></p><h1>A heading</h1><p>Last</p>'],
    ['an office document with its styles, conditional comments and o:p',
      { html: "<html xmlns:o=\"urn:schemas-microsoft-com:office:office\"><head><meta name=Generator content=\"Microsoft Word 15\"><style><!-- p.MsoNormal {margin:0cm; font-size:12pt} --></style><!--[if gte mso 9]><xml><o:OfficeDocumentSettings><o:AllowPNG/></o:OfficeDocumentSettings></xml><![endif]--></head><body lang=EN-GB style='tab-interval:36.0pt'><!--StartFragment--><p class=MsoNormal>One <b style='mso-bidi-font-weight:normal'>two</b> <i>three</i><o:p></o:p></p><h2 style='mso-margin-top-alt:auto'>Part<o:p></o:p></h2><p class=MsoNormal><span style='font-size:14.0pt;mso-bidi-font-weight:bold'>Four</span><o:p>&nbsp;</o:p></p><!--EndFragment--></body></html>", text: 'One two three\nPart\nFour' },
      '<p>One <b>two</b> <i>three</i></p><h2>Part</h2><p>Four&nbsp;</p>'],
    ['a web page with links, styles, images, scripts and emphasis by style',
      { html: '<h2 style="color:red" id="top">Title</h2><p class="lead">See <a href="https://example.com/" onclick="window.pwned=1">there</a>, <strong>strong</strong>, <em>em</em>, <span style="font-weight: bold">styled bold</span> and <span style="font-style: italic">styled italic</span>.<img src="https://example.com/x.png"><script>window.pwned=1</script></p><ul><li>one</li><li>two</li></ul><table><tr><td>cell</td></tr></table>', text: '' },
      '<h2>Title</h2><p>See there (https://example.com/), <b>strong</b>, <i>em</i>, <b>styled bold</b> and <i>styled italic</i>.</p><ul><li>one</li><li>two</li></ul><p>cell</p>',
      '1 picture'],
    ['a spreadsheet\'s table: rows as paragraphs, cells as lines; a link that reads its address once',
      { html: '<table><tbody><tr><th>Date</th><th>Cargo</th></tr><tr><td>3 March</td><td><a href="https://port.example/log">https://port.example/log</a></td></tr></tbody></table>', text: 'Date\tCargo\n3 March\thttps://port.example/log' },
      '<p>Date<br>Cargo</p><p>3 March<br>https://port.example/log</p>'],
    ['plain text keeps its line breaks, markup characters as text',
      { html: '', text: 'line one\n<b>line</b> & two\r\nline three' },
      'line one<br>&lt;b&gt;line&lt;/b&gt; &amp; two<br>line three'],
    ['markup that keeps nothing falls back to the plain text',
      { html: '<img src="https://example.com/x.png"><script>x()</script>', text: 'the words' },
      'the words', '1 picture'],
    ['a picture alone (a file) is left out, and said so',
      { files: [['shot.png', 'image/png'], ['notes.pdf', 'application/pdf']] },
      '', '1 picture and 1 file'],
    ['a link word copied in the app stays a link; one to a page this notebook lacks does not',
      { html: '<meta charset="utf-8"><span class="link-word pulse" data-id="p1" contenteditable="false" style="color: rgb(37, 99, 235); cursor: pointer;"><br class="Apple-interchange-newline">Mara</span><span style="color: rgb(17, 24, 39);">\u200B met </span><span class="link-word" data-id="p404" contenteditable="false">Nobody</span>', text: 'Mara met Nobody' },
      '<span class="link-word pulse" data-id="p1" contenteditable="false">Mara</span>\u200B met Nobody'],
    ['the notebook\'s own picture, its address made absolute by a copy, is the page\'s picture again; another origin\'s is left out',
      { html: `<p>Mara</p><img src="${ORIGIN}/picture/${'ab'.repeat(32)}" alt="Mara"><img src="https://elsewhere.test/picture/${'ab'.repeat(32)}">`, text: 'Mara' },
      `<p>Mara</p><img src="/picture/${'ab'.repeat(32)}" alt="Mara">`, '1 picture'],
    ['a link word to a page in the trash stays one: the page can come back',
      { html: '<span class="link-word" data-id="p7" contenteditable="false">Old draft</span>', text: 'Old draft' },
      '<span class="link-word" data-id="p7" contenteditable="false">Old draft</span>'],
  ];
  const withLinkTarget = JSON.stringify({ pages: {
    home: { id: 'home', title: 'Home', content: '', updated: 1 },
    p1: { id: 'p1', title: 'Mara', content: 'Mara page', updated: 2 },
  }, trash: { p7: { id: 'p7', title: 'Old draft', content: '', updated: 3, trashed: 4 } } });

  // Dispatches a paste of `clip` on `selector` with the caret at its end.
  const paste = (page, selector, clip) => page.evaluate(([sel, { html, text, files }]) => {
    const el = document.querySelector(sel);
    el.focus();
    getSelection().selectAllChildren(el);
    getSelection().collapseToEnd();
    const transfer = new DataTransfer();
    if (html) transfer.setData('text/html', html);
    if (text) transfer.setData('text/plain', text);
    for (const [name, type] of files || []) transfer.items.add(new File(['x'], name, { type }));
    el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: transfer, bubbles: true, cancelable: true }));
  }, [selector, clip]);

  it('keeps paragraphs, line breaks, headings, bold, italic and the notebook\'s links; nothing else', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: withLinkTarget } });
    for (const [name, clip, expected, leftOut] of pastes) {
      await page.evaluate(() => { editor.innerHTML = ''; app.notebook.setContent('home', ''); app.dom.$('notice').textContent = ''; });
      await paste(page, '#editor', clip);
      // A picture whose bytes this browser lacks may be marked missing on
      // screen by the time it is read; the page's content never holds the mark.
      assert.equal(await page.$eval('#editor', (el) => el.innerHTML.replaceAll(' class="picture-missing"', '')), expected, name);
      assert.equal(await page.evaluate(() => app.notebook.data.pages.home.content), expected, name);
      assert.equal(await page.$eval('#notice', (el) => el.textContent), leftOut ? `Not pasted: ${leftOut}. A page keeps text only for now.` : '', name);
    }
    assert.equal(await page.evaluate(() => window.pwned || null), null);
    // The pasted link works, and undo takes the paste back as one step.
    await page.evaluate(() => { editor.innerHTML = 'Before '; });
    await paste(page, '#editor', pastes.find(([name]) => name.startsWith('a link word copied'))[1]);
    await page.evaluate(() => document.execCommand('undo'));
    assert.equal(await page.$eval('#editor', (el) => el.textContent), 'Before ');
    await page.evaluate(() => document.execCommand('redo'));
    await page.click('#editor .link-word');
    assert.deepEqual(await page.evaluate(() => [app.trail.current, app.trail.path]), ['p1', ['home', 'p1']]);
    await page.close();
  });

  // Lines pasted inside a paragraph: the page before, the words the
  // selection spans (a caret when they are the same; the page's start when
  // null), what is pasted (plain text unless markup is given too), and the
  // page after with the caret at |.
  const lines = 'Two lines\r\nof <b>words</b>';
  const linePastes = [
    ['at the end of a paragraph', '<p>Start</p><p>Next</p>', ['Start', 5], ['Start', 5], { text: lines },
      '<p>StartTwo lines<br>of &lt;b&gt;words&lt;/b&gt;|</p><p>Next</p>'],
    ['in the middle of a word in a heading', '<h2>Start</h2>', ['Start', 2], ['Start', 2], { text: lines },
      '<h2>StTwo lines<br>of &lt;b&gt;words&lt;/b&gt;|art</h2>'],
    ['over words of two paragraphs', '<p>Start</p><p>Next</p>', ['Start', 2], ['Next', 2], { text: lines },
      '<p>StTwo lines<br>of &lt;b&gt;words&lt;/b&gt;|xt</p>'],
    ['into an empty paragraph', '<p><br></p>', null, null, { text: lines }, '<p>Two lines<br>of &lt;b&gt;words&lt;/b&gt;|</p>'],
    ['ending with a line break, at the end of a line', '<p>Start</p><p>Next</p>', ['Start', 5], ['Start', 5], { text: 'End\n' },
      '<p>StartEnd<br>|<br></p><p>Next</p>'],
    ['markup with a line break and no paragraphs', '<p>Start</p><p>Next</p>', ['Start', 5], ['Start', 5],
      { text: lines, html: '<meta charset="utf-8"><span style="color: red">Two lines</span><br>of <b>words</b>' },
      '<p>StartTwo lines<br>of <b>words|</b></p><p>Next</p>'],
  ];
  const pasteAt = (page, content, from, to, clip) => page.evaluate(([content, from, to, clip]) => {
    editor.innerHTML = content;
    app.notebook.setContent('home', content);
    app.history.resumeHistories();
    editor.focus();
    const at = ([word, offset]) => {
      const walker = document.createTreeWalker(editor, NodeFilter.SHOW_TEXT);
      for (let n = walker.nextNode(); n; n = walker.nextNode()) if (n.data === word) return [n, offset];
      throw new Error('no ' + word);
    };
    const r = document.createRange();
    if (from) {
      r.setStart(...at(from));
      r.setEnd(...at(to));
    } else {
      r.setStart(editor.firstChild, 0);
    }
    getSelection().removeAllRanges();
    getSelection().addRange(r);
    const transfer = new DataTransfer();
    transfer.setData('text/plain', clip.text);
    if (clip.html) transfer.setData('text/html', clip.html);
    editor.dispatchEvent(new ClipboardEvent('paste', { clipboardData: transfer, bubbles: true, cancelable: true }));
  }, [content, from, to, clip]);

  it('puts lines pasted inside a paragraph in it, as one step that undo takes back', async () => {
    const page = await openApp(browser);
    for (const [name, before, from, to, clip, expected] of linePastes) {
      await pasteAt(page, before, from, to, clip);
      assert.equal(await page.evaluate(() => app.notebook.data.pages.home.content), expected.replace('|', ''), name);
      await page.keyboard.type('!');
      // Typed on an empty last line, the '!' takes the place of the line
      // break that held it open.
      const typed = expected.replace('|', '!').replace('!<br></', '!</');
      assert.equal(await page.$eval('#editor', (el) => el.innerHTML), typed, name + ': the caret after the words');
      await page.evaluate(() => { app.history.stepHistory(editor, 'undo'); app.history.stepHistory(editor, 'undo'); });
      assert.equal(await page.$eval('#editor', (el) => el.innerHTML), before, name + ': undone');
    }
    // Markup with a list is no line of a paragraph: the list is not put in one.
    await pasteAt(page, '<h2>Start</h2>', ['Start', 3], ['Start', 3], { text: 'One', html: '<ul><li>One<br>one b</li><li>Two</li></ul>' });
    assert.equal(await page.evaluate(() => editor.querySelector('h2 ul, h2 li')), null);
    await page.close();
  });

  it('leaves the page as its markup reads back after a paste: an undo later finds the caret where it was', async () => {
    const page = await openApp(browser);
    // A first line of bare text, as a new page's first typing makes it.
    await pasteAt(page, 'abc<div>def</div><div>ghi</div>', ['abc', 0], ['abc', 0], { text: 'P1\nP2' });
    await page.evaluate(() => {
      const def = editor.querySelector('div').firstChild;
      getSelection().collapse(def, def.length);
    });
    await page.keyboard.type('K');
    await page.evaluate(() => app.history.stepHistory(editor, 'undo'));
    await page.keyboard.type('@');
    assert.equal(await page.$eval('#editor', (el) => el.innerHTML), 'P1<br>P2abc<div>def@</div><div>ghi</div>');
    await page.close();
  });

  it('brings the caret into sight after a long paste', async () => {
    const page = await openApp(browser, { viewport: { width: 1000, height: 600 } });
    await pasteAt(page, '<p>Start</p>', ['Start', 5], ['Start', 5], { text: Array.from({ length: 3000 }, (_, i) => 'Line ' + i).join('\n') });
    const [top, bottom, height] = await page.evaluate(() => {
      const r = getSelection().getRangeAt(0).getClientRects()[0];
      return [r.top, r.bottom, window.innerHeight];
    });
    assert.ok(top >= 0 && bottom <= height, `the caret at ${top}–${bottom} of a window ${height} high`);
    await page.close();
  });

  it('pastes into the title as plain text only', async () => {
    const page = await openApp(browser);
    await paste(page, '#pageTitle', { html: '<img src=x><b id="resetModal">Bold</b> title', text: 'Bold title' });
    assert.equal(await page.$eval('#pageTitle', (el) => el.innerHTML), 'HomeBold title');
    assert.equal(await page.evaluate(() => app.notebook.data.pages.home.title), 'HomeBold title');
    await page.close();
  });

  it('drops text cleaned at the point of the drop', async () => {
    const page = await openApp(browser);
    await page.evaluate(() => { editor.innerHTML = 'Left Right'; });
    const at = await page.evaluate(() => {
      const r = document.createRange();
      r.setStart(editor.firstChild, 5);
      const b = r.getBoundingClientRect();
      return { x: b.left, y: b.top + b.height / 2 };
    });
    await page.evaluate(({ x, y }) => {
      const transfer = new DataTransfer();
      transfer.setData('text/html', '<b style="color:red" onclick="window.pwned=1">Middle</b><style>*{}</style> ');
      editor.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, clientX: x, clientY: y, bubbles: true, cancelable: true }));
    }, at);
    // The editor keeps the spaces around what it inserts as no-break spaces.
    const spaced = (html) => html.replace(/&nbsp;/g, ' ');
    assert.equal(spaced(await page.$eval('#editor', (el) => el.innerHTML)), 'Left <b>Middle</b> Right');
    assert.equal(spaced(await page.evaluate(() => app.notebook.data.pages.home.content)), 'Left <b>Middle</b> Right');
    await page.close();
  });
});
