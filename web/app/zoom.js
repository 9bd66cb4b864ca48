// The zoom: the toolbar's choice (`viewZoom`) of the main column's text size,
// and Ctrl+plus, Ctrl+minus and Ctrl+0, which step through its entries and
// go back to Normal. Not stored: each start shows Normal and sets no size.
import { $ } from './dom.js';

const zoomChoice = $('viewZoom');
const NORMAL = '16';

// The main column's text becomes `value` pixels, and the choice shows it.
function setZoom(value) {
  zoomChoice.value = value;
  document.querySelector('main').style.fontSize = value + 'px';
}

// One entry up (`by` 1) or down (-1) the choice; nothing past its ends.
export function stepZoom(by) {
  const values = [...zoomChoice.options].map((option) => option.value);
  const next = values[values.indexOf(zoomChoice.value) + by];
  if (next !== undefined) setZoom(next);
}

export function resetZoom() {
  setZoom(NORMAL);
}

// Which way a key press zooms: 1, -1, 0 for Normal, or null for none. The
// plus comes as "+" (Shift+= or the keypad's) or as "=" (the same key
// without Shift); the minus as "-", "_" (with Shift) or the keypad's; the
// zero also by its place on layouts that give it another character.
export function zoomKeyStep(e) {
  if (!(e.ctrlKey || e.metaKey) || e.altKey) return null;
  if (e.key === '+' || e.key === '=' || e.code === 'NumpadAdd') return 1;
  if (e.key === '-' || e.key === '_' || e.code === 'NumpadSubtract') return -1;
  if (e.key === '0' || e.code === 'Digit0' || e.code === 'Numpad0') return 0;
  return null;
}

export function wireZoom() {
  zoomChoice.onchange = () => setZoom(zoomChoice.value);
}
