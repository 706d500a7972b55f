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
