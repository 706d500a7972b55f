// The engine's pure pieces under node: colour helpers, the sprite coat choice and
// key resolution.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadEnginePure } from './engine-lib.mjs';

const E = loadEnginePure();

test('colour helpers round, clamp and weigh like sRGB', () => {
  assert.deepEqual([...E.hex2rgb('#0aFf10')], [10, 255, 16]);
  assert.equal(E.rgb2hex(-4, 255.6, 127.5), '#00ff80');
  assert.equal(E.rgb2hex([1, 2, 3]), '#010203');
  assert.equal(E.mix('#000000', '#ffffff', 0), '#000000');
  assert.equal(E.mix('#000000', '#ffffff', 1), '#ffffff');
  assert.equal(E.mix('#000000', '#ffffff', 0.5), '#808080');
  assert.equal(E.mix('#17151c', '#5c4d62', 0.26), '#29242e');
  assert.equal(E.lum('#ffffff'), 1);
  assert.equal(E.lum('#000000'), 0);
  assert.ok(Math.abs(E.lum('#808080') - 0.2158605) < 1e-6);
  // The linear-light blend of the tortoiseshell coat: halfway between black and white is not #808080.
  assert.equal(E.mixLinearLight('#000000', '#ffffff', 0.5), '#bcbcbc');
});

test('the sprite coat follows the name first, then the colours', () => {
  const cases = [
    [{ name: '煤球', pattern: 'tabby', fur: '#f2a24e' }, 'soot'],
    [{ pattern: 'solid', fur: '#202020' }, 'soot'],
    [{ name: '橘子', pattern: 'solid', fur: '#9aa4b3' }, 'orange'],
    [{ pattern: 'tabby', fur: '#f2a24e' }, 'orange'], // red - blue = 164
    [{ pattern: 'tabby', fur: '#b39466' }, 'tabby'], // red - blue = 77
    [{ name: '三花', pattern: 'solid', fur: '#9aa4b3' }, 'calico'],
    [{ pattern: 'calico', fur: '#fbf7f0' }, 'calico'],
    [{ name: '蓝蓝', pattern: 'solid', fur: '#a09080' }, 'blue'],
    [{ pattern: 'solid', fur: '#8090a0' }, 'blue'], // blue above red
    [{ pattern: 'solid', fur: '#a09080' }, 'tabby'], // more red than blue, light enough
    [{ pattern: 'tuxedo', fur: '#101010' }, 'tabby'],
  ];
  for (const [coat, expected] of cases) {
    assert.equal(E.coatPaint({ stripe: '#000000', white: '#ffffff', patch: '#000000', patch2: '#000000', eye: '#000000', ...coat }).spriteCoat,
      expected, JSON.stringify(coat));
  }
});

test('typed keys resolve to a key of the board and a pop-up label', () => {
  const cases = [
    ['KeyA', undefined, 'A', 'A', false],
    ['a', undefined, 'A', 'A', false],
    ['Digit7', undefined, '7', '7', false],
    ['Numpad3', undefined, '3', '3', false],
    ['NumpadMultiply', '*', '8', '×', false],
    ['NumpadAdd', '+', 'Equal', '+', false],
    ['NumpadEnter', undefined, 'Enter', '↵', true],
    ['NumpadArrowUp', undefined, 'ArrowUp', '↑', false],
    ['ShiftLeft', undefined, 'Shift', '⇧', true],
    ['ControlRight', undefined, 'CtrlRight', '⌃', false],
    ['MetaRight', undefined, 'Meta', '◆', false],
    ['Space', ' ', 'Space', 'space', false],
    ['F5', undefined, 'Fn', 'F5', false],
    ['PrintScreen', undefined, 'Fn', 'prin', false],
    ['Escape', undefined, 'Fn', 'esc', false],
    ['PageDown', undefined, 'Fn', 'pgdn', false],
    ['ä', 'ä', 'Fn', 'ä', false],
    ['IntlBackslash', '-', 'Minus', '-', false],
    [',', undefined, 'Comma', ',', false],
    ['Backspace', undefined, 'Backspace', '⌫', true],
    ['123', undefined, 'Fn', 'fn', false],
  ];
  for (const [code, char, id, label, orange] of cases) {
    assert.deepEqual({ ...E.resolveKey(code, char) }, { id, label, orange }, code);
  }
});

test('the keyboard has 64 keys on the tilted deck, the number row nearest the viewer', () => {
  const keys = E.keyLayout();
  assert.equal(keys.length, 64);
  const byId = Object.fromEntries(keys.map((k) => [k.id, k]));
  // The cat sits behind the board: its left-hand keys appear on the viewer's right.
  assert.ok(byId.Q.centre[0] > byId.P.centre[0]);
  assert.ok(byId['1'].centre[1] > byId.Space.centre[1]);
  assert.deepEqual([byId.Tab.wsKey, byId.Enter.wsKey, byId.K.wsKey, byId.ArrowLeft.wsKey], ['mod', 'accent', 'alpha', 'mod']);
  for (const k of keys) {
    for (const [x, y] of k.quad) assert.ok(x >= 74 && x <= 273.2 && y >= 278.6 && y <= 307.8, k.id);
  }
});

test('coat atlas views: packed and run encodings, their checks and the reserved first row', () => {
  const b64 = (bytes) => Buffer.from(bytes).toString('base64');
  // Version 2, cell 32: front 24 x 42 packed (378 bytes), side 32 x 72 (864 bytes).
  const packedFront = new Uint8Array(378).fill(0b01001001); // codes 1, 1, 2, ... whatever the bits say
  const grid2 = { v: 2, cell: 32, front: { cols: 24, rows: 42, data: b64(packedFront.subarray(0, 377)) },
    sideL: { cols: 32, rows: 72, data: b64(new Uint8Array(864)) } };
  assert.equal(E.decodeAtlasView(grid2, 'front'), null, 'one byte short');
  assert.equal(E.decodeAtlasView(grid2, 'sideL').codes.length, 32 * 72, 'the profile still paints');
  assert.equal(E.decodeAtlasView({ ...grid2, front: { ...grid2.front, data: b64(packedFront) } }, 'front').codes.length, 1008);
  assert.equal(E.decodeAtlasView({ ...grid2, sideL: { cols: 31, rows: 72, data: grid2.sideL.data } }, 'sideL'), null, 'wrong size');

  // Version 3 runs: (length - 1) * 8 + code. 4032 cells = 126 runs of 32.
  const run = (length, code) => (length - 1) * 8 + code;
  const v3 = (bytes) => ({ v: 3, cell: 64, front: { cols: 48, rows: 84, data: b64(bytes) } });
  assert.ok(E.decodeAtlasView(v3(Array(126).fill(run(32, 1))), 'front'), 'repeats after a full run of 32 are fine');
  assert.equal(E.decodeAtlasView(v3([run(31, 1), run(1, 1), ...Array(125).fill(run(32, 2)).map((b, i) => (i % 2 ? run(32, 1) : b))]), 'front'), null,
    'two runs of one code after a short run');
  assert.equal(E.decodeAtlasView(v3([run(32, 5), ...Array(125).fill(run(32, 1))]), 'front'), null, 'code above 4');
  assert.equal(E.decodeAtlasView(v3(Array(127).fill(run(32, 1))), 'front'), null, 'overshoots the view');

  // A front view beginning 4, 3, 4, 3 carries torso measurements in its first row, which is cleared.
  const measured = [run(1, 4), run(1, 3), run(1, 4), run(1, 3), run(1, 2), run(1, 4), run(1, 1), run(32, 0), run(9, 0)];
  for (let i = 0; i < 124; i++) measured.push(run(32, i % 2 ? 1 : 3));
  measured.push(run(16, 2));
  const view = E.decodeAtlasView(v3(measured), 'front');
  assert.ok(view);
  assert.deepEqual([...view.codes.subarray(0, 48)], Array(48).fill(0));
  assert.deepEqual({ ...view.bands[0][0] }, { code: 2, width: (5 * 4 + 1) / 24 });

  // A direct colouring grid begins with ten fixed bytes; a wrong first byte makes it an ordinary atlas.
  const prefix = [4, 3, 4, 3, 0, 4, 3, 0, 4, 3];
  const rest = (bytes) => { const n = bytes.reduce((t, b) => t + (b >> 3) + 1, 0); const out = [...bytes]; let left = 4032 - n, code = 1;
    while (left > 0) { const l = Math.min(32, left); out.push(run(l, code)); left -= l; code = code === 1 ? 2 : 1; } return out; };
  assert.equal(E.isDirectColouringGrid(v3(rest(prefix))), true);
  const wrong = v3(rest([2, ...prefix.slice(1)]));
  assert.equal(E.isDirectColouringGrid(wrong), false);
  assert.ok(E.decodeAtlasView(wrong, 'front'), 'still a valid version-3 atlas');
});

test('a pigment traces into one smooth closed path around its cells', () => {
  const cols = 12, rows = 20;
  const codes = new Uint8Array(cols * rows);
  for (let j = 5; j < 11; j++) for (let i = 3; i < 8; i++) codes[j * cols + i] = 3;
  const d = E.coatOutline(codes, cols, rows, 3, [0, 0], 10, 'direct');
  assert.match(d, /^M[\d. -]+(Q[\d. -]+)+Z$/);
  const xs = d.match(/-?[\d.]+/g).map(Number).filter((_, k) => k % 2 === 0);
  const ys = d.match(/-?[\d.]+/g).map(Number).filter((_, k) => k % 2 === 1);
  // The block covers x 30..80 and y 50..110; the traced shape hugs it.
  assert.ok(Math.min(...xs) > 25 && Math.max(...xs) < 85, `${Math.min(...xs)}..${Math.max(...xs)}`);
  assert.ok(Math.min(...ys) > 45 && Math.max(...ys) < 115, `${Math.min(...ys)}..${Math.max(...ys)}`);
  assert.equal(E.coatOutline(codes, cols, rows, 4, [0, 0], 10, 'direct'), '', 'an absent pigment traces nothing');
  // A single cell is too small for a patch of a coarse atlas.
  const speck = new Uint8Array(cols * rows);
  speck[5 * cols + 5] = 3;
  assert.equal(E.coatOutline(speck, cols, rows, 3, [0, 0], 10, 'coarse'), '');
});
