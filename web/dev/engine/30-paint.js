// Coat painting as data: from a coat object to the paint variables, classes and
// data entries that the drawing's gradients and style rules refer to. Nothing here
// touches the DOM, so the colour rules can be checked on their own.

const LEG_LOW = '#241a22';
const LEG_HIGH = '#fff1df';
const LEG_SHADOW = '#1e1722';

function regionColour(coat, code) {
  return [coat.fur, coat.white, coat.patch, coat.patch2][code];
}

// The tabby ink of a photo tabby: the measured tail ring colour on a pale, neutral
// fur, else the stripe colour.
function photoTabbyInk(coat, photo) {
  const ring = Array.isArray(photo.tailRings) ? photo.tailRings[1] : undefined;
  const [r, g, b] = hex2rgb(coat.fur);
  const pale = r > 120 && g > 120 && b > 120 && Math.max(r, g, b) - Math.min(r, g, b) < 28;
  return pale && isHex6Lower(ring) ? ring : coat.stripe;
}

function spriteCoatFor(coat) {
  const [r, , b] = hex2rgb(coat.fur);
  if (coat.name === '煤球' || (coat.pattern === 'solid' && lum(coat.fur) < 0.14)) return 'soot';
  if (coat.name === '橘子' || (coat.pattern === 'tabby' && r - b > 110)) return 'orange';
  if (coat.name === '三花' || coat.pattern === 'calico') return 'calico';
  if (coat.name === '蓝蓝' || (coat.pattern === 'solid' && b >= r)) return 'blue';
  return 'tabby';
}

function coatPaint(config) {
  const coat = readCoat(config);
  const given = isPlainObject(config) ? config : {};
  const raw = coat.raw;
  const photo = isPlainObject(raw.photoPaint) ? raw.photoPaint : {};
  const tortie = readTortie(raw, coat.pattern);
  const regions = readRegions(raw);
  const { fur, eye, pattern } = coat;
  const noir = pattern === 'solid' && fur === NOIR_FUR;
  const dark = lum(fur) < 0.18;
  const stockNoirEye = noir && eye === NOIR_EYE;
  const tuxedo = pattern === 'tuxedo';
  const photoTabby = pattern === 'tabby' && Array.isArray(photo.stripes) && intIn(photo.stripes[0], 2, 7);

  const levels = {
    face: whiteLevel(raw, 'whiteFace', pattern),
    chest: whiteLevel(raw, 'whiteChest', pattern),
    front: whiteLevel(raw, 'whiteFrontLegs', pattern),
    back: whiteLevel(raw, 'whiteBackLegs', pattern),
  };
  levels.neck = intIn(raw.whiteNeck, 1, 3) && levels.chest >= 2 ? raw.whiteNeck : 0;
  const faceDark = lum(levels.face >= 1 ? coat.white : fur) < 0.12;

  const v = {};
  for (const key of COAT_COLOURS) v['--' + key] = coat[key];
  v['--ref-base'] = noir ? '#191717' : fur;
  v['--ref-shade'] = noir ? '#111010' : mix(fur, '#0d0b10', 0.34);
  v['--ref-lift'] = noir ? '#222021' : mix(fur, '#e5d7d7', 0.14);
  v['--ref-edge'] = noir ? '#0e0d0d' : mix(fur, '#140e14', 0.56);
  v['--ref-rim'] = noir ? '#5a575a' : mix(fur, '#f0e8ea', 0.47);
  v['--ref-eye'] = stockNoirEye ? '#e8fb50' : eye;
  v['--ref-eye-light'] = stockNoirEye ? '#edfd58' : mix(eye, '#ffffaa', 0.3);
  v['--ref-eye-deep'] = stockNoirEye ? '#dded4a' : mix(eye, '#456228', 0.2);
  v['--fur-light'] = mix(fur, noir ? '#5c4d62' : '#f5d6cb', dark ? 0.26 : 0.21);
  v['--fur-deep'] = mix(fur, '#09080e', dark ? 0.63 : 0.48);
  v['--outline'] = noir ? '#242224' : dark ? mix(fur, '#a89ab8', 0.40) : mix(fur, '#201b27', 0.60);
  v['--warm'] = noir ? '#737174' : mix(fur, '#ffd8ae', 0.68);
  v['--cool'] = noir ? '#767477' : mix(fur, '#bfb6f3', 0.65);

  const regionColours = {};
  for (const [name, code] of Object.entries(regions)) {
    regionColours[name] = regionColour(coat, code);
    v['--region-' + name] = regionColours[name];
  }
  const earFallback = (side) => (pattern === 'calico' ? (side === 'L' ? coat.patch : coat.patch2) : fur);
  v['--earL'] = regionColours.earL || earFallback('L');
  v['--earR'] = regionColours.earR || earFallback('R');
  v['--ear-glow'] = mix(fur, '#a86e86', dark ? 0.40 : 0.54);
  v['--ear-shade'] = mix(fur, '#533548', 0.44);
  v['--eye-light'] = mix(eye, '#f1ff96', 0.56);
  v['--eye-deep'] = mix(eye, '#477216', noir ? 0.57 : 0.28);
  v['--whisker'] = tuxedo ? '#e6e0eb' : dark ? '#e8e0e5' : '#f2eae4';
  v['--whisker-hi'] = '#ffffff';
  v['--whisker-root'] = dark ? '#b8acb4' : mix(fur, '#cfc2ba', 0.62);
  v['--whisker-tip'] = dark ? '#d8cfd5' : '#d6c9c3';
  v['--whisker-edge'] = dark ? '#262028' : mix(fur, '#3d2c30', 0.68);
  v['--whisker-shadow'] = noir ? '#050407' : mix(fur, '#1a1118', 0.52);
  v['--muzzle-glow'] = noir ? '#4d484f' : dark ? mix(fur, '#d6c8d3', 0.34) : mix(fur, '#ffffff', 0.42);
  v['--muzzle'] = dark ? '#725366' : '#87596a';
  v['--nose'] = isHex6Lower(photo.nose) ? photo.nose : faceDark ? '#9a6a7c' : '#c98a98';
  v['--mouth'] = faceDark ? '#c4b0b8' : '#4a3a40';
  const paw = levels.front > 0 ? coat.white : noir ? '#191717' : fur;
  v['--paw'] = paw;
  v['--paw-light'] = mix(paw, noir ? '#777477' : dark && !tuxedo ? '#9d7b88' : '#ffebdb', 0.28);
  v['--paw-deep'] = mix(paw, '#08070c', 0.66);
  v['--tabby-ink'] = photoTabby ? photoTabbyInk(coat, photo) : coat.stripe;
  if (tortie) {
    for (const name of ['dark', 'front', 'side', 'paw', 'arm']) v['--photo-tortie-' + name] = tortie.blend;
  }

  // A direct colouring grid paints the whole coat itself, so it never shares the body's field.
  const directGrid = isPlainObject(raw.grid) && isDirectColouringGrid(raw.grid);
  // The members as given count here, whatever their values: a coat that carries them
  // was made to share its body's field with the forelegs.
  const sharedCoat = !directGrid && (raw.grid !== undefined || raw.regions !== undefined ||
    raw.whiteNeck !== undefined || tortie !== null);

  // An atlas that shows white toes on a foreleg paints that paw's palm white.
  const whiteToes = isPlainObject(raw.grid) && !directGrid ? atlasWhiteToes(decodeAtlasView(raw.grid, 'front')) : { L: false, R: false };

  // Forelegs: L is the viewer's left leg, R the other.
  const legs = {};
  let anyLegMarked = false;
  for (const side of ['L', 'R']) {
    const sideName = side === 'L' ? 'Left' : 'Right';
    const ownWhite = raw['front' + sideName + 'White'];
    const level = intIn(ownWhite, 0, 3) ? ownWhite : levels.front;
    const patchKey = 'front' + sideName + 'Patch';
    const patchLevel = intIn(raw[patchKey], 0, 2) ? raw[patchKey] : 0;
    let arm = regionColours['upperArm' + side] || null;
    if (pattern === 'tabby' && patchLevel > 0) arm = null;
    // A tortoiseshell coat is one field: its legs and paws take the blend.
    const legCoat = tortie ? tortie.blend : arm || (patchLevel === 1 ? coat.patch : patchLevel === 2 ? coat.patch2 : fur);
    const toe = level > 0 ? coat.white : noir && patchLevel === 0 ? '#191717' : legCoat;
    const palm = whiteToes[side] ? coat.white : tortie ? tortie.blend : toe;
    const palmDark = lum(palm) < 0.065;
    const p = '--' + side;
    v[p + '-privacy-light'] = mix(palm, LEG_HIGH, palmDark ? 0.19 : 0.32);
    v[p + '-privacy-base'] = mix(palm, LEG_HIGH, palmDark ? 0.073 : 0.04);
    v[p + '-privacy-deep'] = mix(palm, LEG_SHADOW, 0.22);
    v[p + '-color-leg-root'] = legCoat;
    v[p + '-color-leg-mid'] = mix(legCoat, LEG_LOW, 0.16);
    v[p + '-color-leg-end'] = mix(level >= 2 ? legCoat : toe, LEG_LOW, level > 0 ? 0.09 : 0.14);
    v[p + '-color-leg-edge'] = mix(legCoat, LEG_LOW, 0.38);
    v[p + '-color-paw-edge'] = mix(toe, LEG_LOW, 0.48);
    v[p + '-color-paw-base'] = mix(toe, LEG_LOW, 0.07);
    v[p + '-color-paw-light'] = mix(toe, LEG_HIGH, 0.26);
    v[p + '-color-paw-deep'] = mix(toe, LEG_LOW, 0.21);
    const own = {
      '--privacy-outline': mix(palm, '#0b0810', 0.64),
      '--privacy-rim': mix(palm, LEG_HIGH, palmDark ? 0.53 : 0.63),
      '--privacy-toes': palmDark ? mix(palm, LEG_HIGH, 0.40) : mix(palm, LEG_SHADOW, 0.47),
      '--color-leg-light': mix(legCoat, LEG_HIGH, 0.39),
      '--color-paw-edge': v[p + '-color-paw-edge'],
      '--color-paw-lines': mix(toe, LEG_LOW, dark && level === 0 ? 0.48 : 0.42),
    };
    // A photo tabby's sock of level 2 fills the whole sleeve mark, as a sleeve does.
    const tabbySock = photoTabby && level === 2;
    const sleeveStops = level === 2 && !tabbySock ? [0.67, 0.67] : sharedCoat ? [0.12, 0.29] : [0, 0];
    const marked = level > 0 || arm !== null || patchLevel > 0 || level !== levels.front;
    anyLegMarked = anyLegMarked || marked;
    legs[side] = {
      level, patchLevel, arm, coat: legCoat, toe, palm, vars: own, sleeveStops, tabbySock,
      override: arm !== null || (intIn(raw[patchKey], 0, 2)),
      patched: patchLevel > 0 || (arm !== null && pattern !== 'tabby'),
    };
  }

  // Hind paws: white with a back level, else the tortie blend or a painted hind-leg region.
  const hindBase = levels.back > 0 ? coat.white : fur;
  const hind = {};
  for (const side of ['L', 'R']) {
    hind[side] = levels.back > 0 ? coat.white
      : tortie ? tortie.blend : regionColours['backLeg' + side] || fur;
  }
  v['--color-hind-base'] = mix(hindBase, LEG_LOW, 0.07);
  v['--color-hind-light'] = mix(hindBase, LEG_HIGH, 0.26);
  v['--color-hind-deep'] = mix(hindBase, LEG_LOW, 0.21);
  v['--color-hind-edge'] = mix(hindBase, LEG_LOW, 0.48);
  v['--color-hind-lines'] = mix(hindBase, LEG_LOW, dark && levels.back === 0 ? 0.48 : 0.42);
  const hindVars = {};
  for (const side of ['L', 'R']) {
    const h = hind[side];
    hindVars[side] = {
      '--color-hind-base': mix(h, LEG_LOW, 0.07), '--color-hind-light': mix(h, LEG_HIGH, 0.26),
      '--color-hind-deep': mix(h, LEG_LOW, 0.21), '--color-hind-edge': mix(h, LEG_LOW, 0.48),
      '--color-hind-lines': mix(h, LEG_LOW, dark && levels.back === 0 ? 0.48 : 0.42),
    };
  }

  const hindRegion = regions.backLegL !== undefined || regions.backLegR !== undefined;
  const colorPaws = !noir || anyLegMarked || levels.back > 0 || hindRegion;

  return {
    coat, levels, vars: v, regions: regionColours, legs, hind, hindVars, tortie, noir, dark, photoTabby,
    sharedCoat, colorPaws, whiteToes,
    forelegStripes: photoTabby ? Math.max(3, Math.min(5, intIn(photo.stripes[1], -1e9, 1e9) ? photo.stripes[1] : 3)) : 0,
    spriteCoat: spriteCoatFor(coat),
    // The nametag remembers the coat as given, before an old stock black is upgraded.
    nametagName: typeof given.id === 'string' ? undefined : typeof given.name === 'string' ? given.name : undefined,
  };
}
