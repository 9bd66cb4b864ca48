// The toolbar above the editor: its formatting buttons, which run the web
// view's editing commands on the editor's selection and show pressed while
// the selection is in what they make (bold, italic, a heading of their
// level), and the zoom choice; in a narrow window, what the focus reaches
// scrolled into sight.
import { $, editor } from './dom.js';

const formatButtons = [...$('toolbar').querySelectorAll('button[data-cmd]')];

// The editor's block element around `node`: an H1, H2 or H3, or null.
function headingAround(node) {
  for (let n = node; n && n !== editor; n = n.parentNode) {
    if (/^H[1-3]$/.test(n.nodeName)) return n.nodeName;
  }
  return null;
}

function isPressed(button, selection) {
  if (button.dataset.cmd === 'formatBlock') return headingAround(selection.anchorNode) === button.dataset.val.replace(/[<>]/g, '');
  return document.queryCommandState(button.dataset.cmd);
}

// Outside the editor nothing shows pressed: the buttons act on the editor
// only; nor over a picture chosen alone, which has no text to be bold.
function showPressed() {
  const selection = getSelection();
  const inEditor = selection.rangeCount > 0 && editor.contains(selection.anchorNode)
    && (selection.isCollapsed || selection.toString() !== '');
  for (const button of formatButtons) button.setAttribute('aria-pressed', String(inEditor && isPressed(button, selection)));
}

export function wireToolbar() {
  for (const button of formatButtons) {
    // Keep the editor's selection when the button is pressed.
    button.onmousedown = (e) => e.preventDefault();
    button.onclick = () => {
      editor.focus();
      document.execCommand(button.dataset.cmd, false, button.dataset.val === undefined ? null : button.dataset.val);
      // Bold at a caret changes what is typed next, not the selection.
      showPressed();
    };
  }
  document.addEventListener('selectionchange', showPressed);
  editor.addEventListener('input', showPressed);
  showPressed();
  $('viewZoom').onchange = (e) => {
    document.querySelector('main').style.fontSize = e.target.value + 'px';
  };
  $('toolbar').addEventListener('focusin', (e) => showWhole(e.target));
}

// In a window too narrow for it the toolbar scrolls sideways: what the focus
// reaches comes whole into sight. Sideways only: the toolbar is held over
// the page, and scrolling it into view would move the page under it.
function showWhole(control) {
  const bar = $('toolbar');
  const room = parseFloat(getComputedStyle(bar).paddingLeft);
  const shown = bar.getBoundingClientRect();
  const box = control.getBoundingClientRect();
  if (box.left < shown.left + room) bar.scrollLeft -= shown.left + room - box.left;
  else if (box.right > shown.right - room) bar.scrollLeft += box.right - (shown.right - room);
}
