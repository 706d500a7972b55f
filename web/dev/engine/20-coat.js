// The preset table and the reading of a coat object. A coat is plain JSON that
// may come from a preset, a signed skin, a photo or a stored setting, so every
// field is checked where it is read; a value of the wrong type or range is ignored.

const PRESETS = Object.freeze([
  Object.freeze({ name: '煤球', pattern: 'solid', fur: '#17151c', stripe: '#0c0b0f', white: '#f6f2ec',
    patch: '#e9913f', patch2: '#2e2b2c', eye: '#cfff31' }),
  Object.freeze({ name: '橘子', pattern: 'tabby', fur: '#f2a24e', stripe: '#d27a2c', white: '#fbf3e6',
    patch: '#e9913f', patch2: '#2e2b2c', eye: '#9fd35a' }),
  null, // a retired preset number, never given out again
  Object.freeze({ name: '三花', pattern: 'calico', fur: '#fbf7f0', stripe: '#d8c8b0', white: '#ffffff',
    patch: '#ee9a48', patch2: '#3a3434', eye: '#e8c046' }),
  Object.freeze({ name: '蓝蓝', pattern: 'solid', fur: '#9aa4b3', stripe: '#7d8796', white: '#f1f3f6',
    patch: '#e9913f', patch2: '#2e2b2c', eye: '#f2b23e' }),
  Object.freeze({ name: '狸花', pattern: 'tabby', fur: '#b39466', stripe: '#5e4a32', white: '#f3ebdd',
    patch: '#e9913f', patch2: '#2e2b2c', eye: '#bddb52' }),
  Object.freeze({ name: 'Golden', pattern: 'tabby', fur: '#dba867', stripe: '#a96b38', white: '#fff1df',
    patch: '#e9913f', patch2: '#513827', eye: '#81b568', whiteChest: 2, whiteFrontLegs: 1, whiteBackLegs: 1 }),
]);

const FALLBACK_PRESET = 4;
const PATTERNS = ['solid', 'tabby', 'tuxedo', 'calico'];
const COAT_COLOURS = ['fur', 'stripe', 'white', 'patch', 'patch2', 'eye'];
const REGION_NAMES = ['earL', 'earR', 'headL', 'headR', 'chest', 'shoulderL', 'shoulderR', 'flankL', 'flankR',
  'hipL', 'hipR', 'backLegL', 'backLegR', 'upperArmL', 'upperArmR', 'tail', 'tailTip'];
const NOIR_FUR = '#17151c';
const NOIR_EYE = '#cfff31';

// The coat for a stored preset number; numbers without an entry fall back.
function presetCoat(index) {
  const entry = Number.isInteger(index) ? PRESETS[index] : null;
  return Object.assign({}, entry || PRESETS[FALLBACK_PRESET]);
}

function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function intIn(value, lo, hi) {
  return Number.isInteger(value) && value >= lo && value <= hi;
}

// A coat after the checks every painter relies on: the pattern and the six colours
// are always valid (lower case), taken from the fallback preset when missing.
function readCoat(config) {
  const raw = isPlainObject(config) ? config : {};
  const base = PRESETS[FALLBACK_PRESET];
  let coat = raw;
  // Coats cached by old versions carried a slightly different stock black.
  if (raw.name === '煤球' && raw.pattern === 'solid' && typeof raw.fur === 'string' && raw.fur.toLowerCase() === '#121214' &&
      typeof raw.eye === 'string' && raw.eye.toLowerCase() === '#e2f25e') {
    coat = presetCoat(0);
  }
  const out = {
    raw: coat,
    id: typeof coat.id === 'string' ? coat.id : undefined,
    name: typeof coat.name === 'string' ? coat.name : undefined,
    pattern: PATTERNS.includes(coat.pattern) ? coat.pattern : base.pattern,
  };
  for (const key of COAT_COLOURS) out[key] = (isHex6(coat[key]) ? coat[key] : base[key]).toLowerCase();
  return out;
}

// The effective white levels: the config's integer 0..3, else 0, except that a
// tuxedo falls back to its own defaults.
const TUXEDO_WHITE = { whiteFace: 1, whiteChest: 2, whiteFrontLegs: 1, whiteBackLegs: 1 };
function whiteLevel(raw, key, pattern) {
  if (intIn(raw[key], 0, 3)) return raw[key];
  return pattern === 'tuxedo' ? TUXEDO_WHITE[key] : 0;
}

// The region colour codes that paint: integers 0..3 (fur, white, patch, patch2).
function readRegions(raw) {
  const out = {};
  if (!isPlainObject(raw.regions)) return out;
  for (const name of REGION_NAMES) {
    if (intIn(raw.regions[name], 0, 3)) out[name] = raw.regions[name];
  }
  return out;
}

// A tortoiseshell description, honoured only on a calico with lower-case colours
// and a warm share of 5..95 %.
function readTortie(raw, pattern) {
  const t = raw.tortie;
  if (pattern !== 'calico' || !isPlainObject(t)) return null;
  if (!isHex6Lower(t.dark) || !isHex6Lower(t.warm) || !intIn(t.warmPercent, 5, 95)) return null;
  return { dark: t.dark, warm: t.warm, warmPercent: t.warmPercent, blend: mixLinearLight(t.dark, t.warm, t.warmPercent / 100) };
}
