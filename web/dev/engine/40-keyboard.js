// The cat's own keyboard: layout, geometry on the tilted deck, and which key a
// typed key code lands on.

// Deck corners in view-box units; (U, V) of the unit square map bilinearly onto it.
const DECK = { tl: [84, 281.7], tr: [257.7, 278.6], bl: [74, 307.8], br: [273.2, 304.2] };
const KEY_GUTTER = 0.022;
const KEY_GAP = 0.0095;

// Rows in the cat's own coordinates: w runs from its body to the far edge.
const KEY_ROWS = [
  { w: [0.829, 0.964], keys: [['Backquote', '`', 0.85], ...'1234567890'.split('').map((d) => [d, d, 1]),
    ['Minus', '-', 1], ['Equal', '=', 1], ['Backspace', '⌫', 1.55, true]] },
  { w: [0.627, 0.776], keys: [['Tab', '⇥', 0.72], ...'QWERTYUIOP'.split('').map((c) => [c, c, 1]),
    ['BracketLeft', '[', 1], ['BracketRight', ']', 1], ['Backslash', '\\', 1]] },
  { w: [0.429, 0.576], keys: [['CapsLock', '⇪', 1.20], ...'ASDFGHJKL'.split('').map((c) => [c, c, 1]),
    ['Semicolon', ';', 1], ['Quote', "'", 1], ['Enter', '↵', 1.51, true]] },
  { w: [0.231, 0.376], keys: [['Shift', '⇧', 1.46, true], ...'ZXCVBNM'.split('').map((c) => [c, c, 1]),
    ['Comma', ',', 1], ['Period', '.', 1], ['Slash', '/', 1], ['ShiftRight', '⇧', 0.96], ['ArrowUp', '↑', 0.83]] },
  { w: [0.034, 0.178], keys: [['Ctrl', '⌃', 1], ['Meta', '◆', 0.88], ['Alt', 'alt', 0.92], ['Space', '', 5.35],
    ['AltRight', 'alt', 0.88], ['Fn', 'fn', 0.8], ['CtrlRight', '⌃', 0.86], ['ArrowLeft', '←', 0.8],
    ['ArrowDown', '↓', 0.8], ['ArrowRight', '→', 0.8]] },
];

const MOD_KEYS = new Set(['Tab', 'CapsLock', 'Shift', 'ShiftRight', 'Ctrl', 'CtrlRight', 'Alt', 'AltRight', 'Meta',
  'Fn', 'Space', 'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight']);

function deckPoint(U, V) {
  const { tl, tr, bl, br } = DECK;
  const x = tl[0] * (1 - U) * (1 - V) + tr[0] * U * (1 - V) + bl[0] * (1 - U) * V + br[0] * U * V;
  const y = tl[1] * (1 - U) * (1 - V) + tr[1] * U * (1 - V) + bl[1] * (1 - U) * V + br[1] * U * V;
  return [x, y];
}

// Every key with its quad in view-box units (corners clockwise from the top left
// as the viewer sees it), centre and position across the board.
function keyLayout() {
  const keys = [];
  for (const row of KEY_ROWS) {
    const [w0, w1] = row.w;
    const n = row.keys.length;
    const sum = row.keys.reduce((s, k) => s + k[2], 0);
    const unitW = (1 - 2 * KEY_GUTTER - (n - 1) * KEY_GAP) / sum;
    let u = KEY_GUTTER;
    for (const [id, label, weight, accent] of row.keys) {
      const u0 = u, u1 = u + weight * unitW;
      u = u1 + KEY_GAP;
      // The cat sits behind the board: its left is the viewer's right.
      const U0 = 1 - u1, U1 = 1 - u0;
      const quad = [deckPoint(U0, w0), deckPoint(U1, w0), deckPoint(U1, w1), deckPoint(U0, w1)];
      const centre = [quad.reduce((s, p) => s + p[0], 0) / 4, quad.reduce((s, p) => s + p[1], 0) / 4];
      keys.push({ id, label, accent: !!accent, quad, centre, across: (U0 + U1) / 2, rowCentre: (w0 + w1) / 2,
        wsKey: accent ? 'accent' : MOD_KEYS.has(id) ? 'mod' : 'alpha' });
    }
  }
  return keys;
}

const KEY_IDS = new Set(KEY_ROWS.flatMap((r) => r.keys.map((k) => k[0])));
const KEY_LABELS = new Map(KEY_ROWS.flatMap((r) => r.keys.map((k) => [k[0], k[1]])));
const ACCENT_KEYS = new Set(KEY_ROWS.flatMap((r) => r.keys.filter((k) => k[3]).map((k) => k[0])));
const CODE_ALIASES = {
  Control: 'Ctrl', ControlLeft: 'Ctrl', ControlRight: 'CtrlRight', CtrlLeft: 'Ctrl', AltLeft: 'Alt',
  MetaLeft: 'Meta', MetaRight: 'Meta', OS: 'Meta', ShiftLeft: 'Shift', NumpadEnter: 'Enter',
  NumpadDecimal: 'Period', NumpadDivide: 'Slash', NumpadSubtract: 'Minus', NumpadAdd: 'Equal', NumpadMultiply: '8',
};
const PUNCTUATION_KEYS = { ',': 'Comma', '.': 'Period', '/': 'Slash', ';': 'Semicolon', "'": 'Quote',
  '[': 'BracketLeft', ']': 'BracketRight', '\\': 'Backslash', '-': 'Minus', '=': 'Equal', '`': 'Backquote' };
const FN_GLYPHS = { Shift: '⇧', Control: 'ctrl', Ctrl: 'ctrl', Alt: 'alt', Meta: 'win', OS: 'win', Tab: 'tab',
  Escape: 'esc', CapsLock: 'caps', ArrowUp: '↑', ArrowDown: '↓', ArrowLeft: '←', ArrowRight: '→', Delete: 'del',
  Insert: 'ins', Home: 'home', End: 'end', PageUp: 'pgup', PageDown: 'pgdn' };

function normaliseKeyCode(code) {
  let m;
  if ((m = /^Key([A-Za-z])$/.exec(code))) return m[1].toUpperCase();
  if ((m = /^(?:Digit|Numpad)([0-9])$/.exec(code))) return m[1];
  if ((m = /^NumpadArrow(Up|Down|Left|Right)$/.exec(code))) return 'Arrow' + m[1];
  if (Object.prototype.hasOwnProperty.call(CODE_ALIASES, code)) return CODE_ALIASES[code];
  if (/^[A-Za-z]$/.test(code)) return code.toUpperCase();
  if (Object.prototype.hasOwnProperty.call(PUNCTUATION_KEYS, code)) return PUNCTUATION_KEYS[code];
  return code;
}

// The key a typed key lands on and the label its pop-up shows.
function resolveKey(code, char) {
  const name = typeof code === 'string' ? code : String(code ?? '');
  let id = normaliseKeyCode(name);
  let onFn = false;
  if (!KEY_IDS.has(id)) {
    const viaChar = typeof char === 'string' && Object.prototype.hasOwnProperty.call(PUNCTUATION_KEYS, char)
      ? PUNCTUATION_KEYS[char] : null;
    if (viaChar) id = viaChar;
    else { id = 'Fn'; onFn = true; }
  }
  let label;
  if (name === 'NumpadAdd') label = '+';
  else if (name === 'NumpadMultiply') label = '×';
  else if (onFn && ([...name].length === 1 || /[^\x00-\x7f]/.test(name))) label = name;
  else if (id === 'Space') label = 'space';
  else if (onFn) {
    if (Object.prototype.hasOwnProperty.call(FN_GLYPHS, name)) label = FN_GLYPHS[name];
    else if (/^F[0-9]+$/.test(name)) label = name;
    else label = (name.replace(/[^A-Za-z]/g, '').slice(0, 4).toLowerCase()) || 'fn';
  } else label = KEY_LABELS.get(id);
  return { id, label, orange: ACCENT_KEYS.has(id) };
}
