// Coat painting in the page: presets, paint variables, markings, regions, legs and
// the checks on every field of a coat.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, startStaticServer } from './lib/harness.mjs';

let server, browser, page;
before(async () => {
  server = await startStaticServer();
  browser = await launchBrowser();
  page = await openPage(browser, server.url('/tests/pages/fixtures/engine-blank.html'));
  await page.evaluate(() => {
    window.cat = Wexmoor.mount(document.getElementById('host'), null, { still: true });
    // A snapshot of everything the coat sets on the drawing.
    window.coatSnapshot = (config) => {
      if (config !== undefined) cat.setConfig(config);
      const svg = cat.svg;
      // The drawn element, not its copy in the shared coat field (which lives in defs).
      const shown = (sel) => {
        for (let el = [...svg.querySelectorAll(sel)].find((e) => !e.closest('defs')); el; el = el.parentElement) {
          const style = getComputedStyle(el);
          if (style.display === 'none' || style.visibility === 'hidden') return false;
          if (el === svg) return true;
        }
        return false;
      };
      const vars = {};
      for (const name of Array.from(svg.style)) if (name.startsWith('--')) vars[name] = svg.style.getPropertyValue(name);
      const leg = (s) => {
        const el = svg.querySelector('.leg-' + s);
        return { white: el.dataset.white, override: el.hasAttribute('data-leg-override'),
          patched: el.hasAttribute('data-leg-patched'), sleeve: shown('.leg-' + s + ' .mark-arm'),
          stockPaw: shown('.leg-' + s + ' .paw-stock'), limbFill: el.querySelector('.limb').getAttribute('fill'),
          sleeveStops: [...svg.querySelectorAll('[id="wxmFrontWhite' + s.toUpperCase() + '"] stop')].slice(0, 2).map((st) => Number(st.getAttribute('offset'))) };
      };
      return {
        vars, classes: [...svg.classList].sort(), data: { ...svg.dataset }, legL: leg('l'), legR: leg('r'),
        painted: [...svg.querySelectorAll('.torso .region-layer[data-painted], .head-art .region-layer[data-painted]')].map((el) => el.dataset.region),
        earInnerL: getComputedStyle(svg.querySelector('.ear-inner-l')).fill,
        shown: Object.fromEntries(['.mark-muzzle', '.mark-face[data-level="2"]', '.mark-face[data-level="3"]',
          '.mark-chest[data-level="1"]', '.mark-bib', '.mark-chest[data-level="3"]', '.region-earL', '.region-flankL',
          '.hind-colored', '.hind-stock', '.throat-cue[data-width="2"]', '.pat-calico [data-covers="flankL"]',
          '.pat-calico [data-covers="shoulderR"]', '.pat-tabby', '.leg-l .leg-mark-tabby', '.leg-r .leg-mark-calico',
          '.leg-chest-bib'].map((sel) => [sel, shown(sel)])),
      };
    };
  });
});
after(async () => { await page?.close(); await browser?.close(); await server?.close(); });

const snap = (config) => page.evaluate((c) => window.coatSnapshot(c), config);
const preset = (i) => page.evaluate((n) => ({ ...Wexmoor.PRESETS[n] }), i);

test('the preset table keeps slot 2 retired and falls back to preset 4', async () => {
  const table = await page.evaluate(() => Wexmoor.PRESETS.map((p) => p && { name: p.name, pattern: p.pattern, fur: p.fur }));
  assert.equal(table[2], null);
  assert.deepEqual(table.map((p) => p && p.name), ['煤球', '橘子', null, '三花', '蓝蓝', '狸花', 'Golden']);
  const fresh = await page.evaluate(() => {
    const c = Wexmoor.mount(document.getElementById('host2'), null, { still: true });
    const fur = c.svg.style.getPropertyValue('--fur');
    c.svg.remove();
    return fur;
  });
  assert.equal(fresh, '#9aa4b3', 'a new mount wears preset 4');
  // A stored preset number 2 finds no coat: the page falls back to preset 4.
  const stored2 = await snap(await page.evaluate(() => Wexmoor.PRESETS[2] ?? Wexmoor.PRESETS[4]));
  assert.equal(stored2.vars['--fur'], '#9aa4b3');
  for (const junk of [undefined, null, 'tabby', [], { pattern: 'spotted', fur: 'red', eye: '#12345' }]) {
    const s = await page.evaluate((c) => window.coatSnapshot(c === undefined ? undefined : c), junk ?? null);
    assert.equal(s.vars['--fur'], '#9aa4b3', JSON.stringify(junk));
    assert.equal(s.vars['--eye'], '#f2b23e');
    assert.ok(s.classes.includes('p-solid'));
  }
  assert.deepEqual(page.errors, []);
});

test('paint variables of every preset', async () => {
  const expected = {
    0: { '--ref-base': '#191717', '--ref-shade': '#111010', '--outline': '#242224', '--fur-light': '#29242e',
      '--ref-eye': '#e8fb50', '--ref-eye-light': '#edfd58', '--warm': '#737174', '--paw': '#191717',
      '--nose': '#9a6a7c', '--mouth': '#c4b0b8', '--whisker': '#e8e0e5', pattern: 'p-solid', colorPaws: false },
    1: { '--ref-base': '#f2a24e', '--ref-shade': '#a46f39', '--outline': '#745137', '--fur-light': '#f3ad68',
      '--ref-eye': '#9fd35a', '--warm': '#fbc78f', '--paw': '#f2a24e', '--nose': '#c98a98', '--mouth': '#4a3a40',
      '--whisker': '#f2eae4', pattern: 'p-tabby', colorPaws: true },
    3: { '--ref-shade': '#aaa7a4', '--outline': '#787377', '--fur-light': '#faf0e8', '--ref-eye-light': '#efd364',
      '--warm': '#fee2c3', '--earL': '#ee9a48', '--earR': '#3a3434', pattern: 'p-calico', colorPaws: true },
    4: { '--ref-shade': '#6a707c', '--outline': '#51525f', '--fur-light': '#adafb8', '--ref-eye-light': '#f6c95e',
      '--warm': '#dfc7b0', '--earL': '#9aa4b3', pattern: 'p-solid', colorPaws: true },
    5: { '--ref-shade': '#7b6549', '--outline': '#5b4b40', '--fur-light': '#c1a27b', '--ref-eye-light': '#d1e66c',
      '--tabby-ink': '#5e4a32', pattern: 'p-tabby', colorPaws: true },
    6: { '--ref-shade': '#957349', '--outline': '#6b5341', '--fur-light': '#e0b27c', '--ref-eye-light': '#a7cb7c',
      '--warm': '#f3c997', '--paw': '#fff1df', '--color-hind-base': '#f0e2d2', pattern: 'p-tabby', colorPaws: true },
  };
  for (const [n, want] of Object.entries(expected)) {
    const s = await snap(await preset(Number(n)));
    for (const [name, value] of Object.entries(want)) {
      if (name === 'pattern') assert.ok(s.classes.includes(value), `preset ${n} ${value}`);
      else if (name === 'colorPaws') assert.equal(s.classes.includes('p-color-paws'), value, `preset ${n} p-color-paws`);
      else assert.equal(s.vars[name], value, `preset ${n} ${name}`);
    }
    assert.equal(s.classes.filter((c) => /^p-(solid|tabby|tuxedo|calico)$/.test(c)).length, 1);
  }
  // Golden's white markings.
  const golden = await snap(await preset(6));
  assert.deepEqual([golden.data.whiteFace, golden.data.whiteChest, golden.data.whiteFront, golden.data.whiteBack], ['0', '2', '1', '1']);
  assert.ok(golden.shown['.mark-bib'] && golden.shown['.leg-chest-bib']);
});

test('markings, regions, legs and field checks', async () => {
  const P0 = await preset(0), P3 = await preset(3), P4 = await preset(4), P5 = await preset(5);
  const cases = [
    { name: 'an out-of-range region value leaves the region unpainted', config: { ...P4, regions: { earL: 4 } },
      check: (s) => { assert.ok(!s.shown['.region-earL']); assert.equal(s.vars['--earL'], '#9aa4b3'); assert.equal(s.vars['--region-earL'], undefined); } },
    { name: 'a white ear region paints and tints the inner ear', config: { ...P4, regions: { earL: 1 } },
      check: (s) => {
        assert.ok(s.shown['.region-earL']);
        assert.equal(s.vars['--region-earL'], '#f1f3f6');
        assert.equal(s.vars['--earL'], '#f1f3f6');
        assert.equal(s.earInnerL, 'rgb(238, 234, 235)');
      } },
    { name: 'a painted flank replaces the stock calico patch over it', config: { ...P3, regions: { flankL: 0 } },
      check: (s) => {
        // The connected field paints the torso's regions; its own layer only marks them. The
        // field is the torso's whole coat: no stock calico patch shows beside it either.
        assert.ok(s.painted.includes('flankL') && s.classes.includes('connected-coat'));
        assert.ok(!s.shown['.region-flankL']);
        assert.ok(!s.shown['.pat-calico [data-covers="flankL"]']);
        assert.ok(!s.shown['.pat-calico [data-covers="shoulderR"]']);
        assert.ok(s.classes.includes('regions-replaced'));
        assert.ok(!s.shown['.leg-r .leg-mark-calico'], 'legs stop copying the stock pattern');
      } },
    { name: 'a calico shows its stock patches and the right leg patch stroke', config: P3,
      check: (s) => { assert.ok(s.shown['.pat-calico [data-covers="flankL"]']); assert.ok(s.shown['.leg-r .leg-mark-calico']); } },
    { name: 'a valid tortie on a calico is blended in linear light',
      config: { ...P3, tortie: { dark: '#2a1f1c', warm: '#c8742f', warmPercent: 50 } },
      check: (s) => { assert.ok(s.classes.includes('photo-tortie')); assert.equal(s.vars['--photo-tortie-front'], '#955627'); } },
    ...[
      ['on a tabby', { ...P5, tortie: { dark: '#2a1f1c', warm: '#c8742f', warmPercent: 50 } }],
      ['with 4 %', { ...P3, tortie: { dark: '#2a1f1c', warm: '#c8742f', warmPercent: 4 } }],
      ['with 96 %', { ...P3, tortie: { dark: '#2a1f1c', warm: '#c8742f', warmPercent: 96 } }],
      ['with an upper-case colour', { ...P3, tortie: { dark: '#2A1F1C', warm: '#c8742f', warmPercent: 50 } }],
      ['with a fractional share', { ...P3, tortie: { dark: '#2a1f1c', warm: '#c8742f', warmPercent: 50.5 } }],
    ].map(([what, config]) => ({ name: 'a tortie ' + what + ' is ignored', config,
      check: (s) => { assert.ok(!s.classes.includes('photo-tortie')); assert.equal(s.vars['--photo-tortie-front'], undefined); } })),
    { name: 'whiteChest 5 counts as absent', config: { ...P4, whiteChest: 5 },
      check: (s) => { assert.equal(s.data.whiteChest, '0'); assert.ok(!s.shown['.mark-bib']); } },
    { name: 'whiteChest 5 on a tuxedo falls back to the bib', config: { ...P4, pattern: 'tuxedo', whiteChest: 5 },
      check: (s) => { assert.equal(s.data.whiteChest, '2'); assert.ok(s.shown['.mark-bib']); } },
    { name: 'a tuxedo without white keys wears muzzle, bib and white toes', config: { ...P4, pattern: 'tuxedo' },
      check: (s) => {
        assert.deepEqual([s.data.whiteFace, s.data.whiteChest, s.data.whiteFront, s.data.whiteBack], ['1', '2', '1', '1']);
        assert.ok(s.shown['.mark-muzzle'] && s.shown['.mark-bib'] && s.shown['.hind-colored']);
        assert.equal(s.vars['--paw'], '#f1f3f6');
        assert.equal(s.vars['--L-color-paw-light'], '#f5f2f0');
        assert.equal(s.vars['--color-hind-base'], '#e3e4e7');
        assert.equal(s.vars['--whisker'], '#e6e0eb');
      } },
    { name: 'the stock black keeps its dark stock paws', config: P0,
      check: (s) => { assert.ok(!s.classes.includes('p-color-paws')); assert.ok(s.legL.stockPaw && s.shown['.hind-stock']); assert.equal(s.legL.limbFill, 'url(#wxmLimbStock)'); } },
    { name: 'white hind toes switch the stock black to coloured paws', config: { ...P0, whiteBackLegs: 1 },
      check: (s) => {
        assert.ok(s.classes.includes('p-color-paws'));
        assert.ok(s.shown['.hind-colored'] && !s.legL.stockPaw);
        assert.equal(s.vars['--color-hind-base'], '#e7e3de');
        assert.equal(s.legL.limbFill, 'url(#wxmLegGradL)');
      } },
    { name: 'an old cached stock black is drawn as preset 0',
      config: { name: '煤球', pattern: 'solid', fur: '#121214', stripe: '#0c0b0f', white: '#f6f2ec', patch: '#e9913f', patch2: '#2e2b2c', eye: '#e2f25e' },
      check: (s, p0) => assert.deepEqual(s.vars, p0.vars), compareWith: P0 },
    { name: 'an old cached stock black is replaced whole, extra keys and all',
      config: { name: '煤球', pattern: 'solid', fur: '#121214', stripe: '#0c0b0f', white: '#f6f2ec', patch: '#e9913f', patch2: '#2e2b2c', eye: '#e2f25e',
        whiteBackLegs: 1, regions: { earL: 1 } },
      check: (s, p0) => { assert.deepEqual(s.vars, p0.vars); assert.deepEqual(s.classes, p0.classes); } },
    { name: 'a sock keeps its hard edge at two thirds of the leg in a shared coat', config: { ...P4, whiteFrontLegs: 2, regions: { flankL: 1 } },
      check: (s) => { assert.ok(s.classes.includes('shared-coat')); assert.deepEqual(s.legL.sleeveStops, [0.67, 0.67]); } },
    { name: 'a sleeve in a shared coat fades in below the shoulder', config: { ...P4, whiteFrontLegs: 3, regions: { flankL: 1 } },
      check: (s) => assert.deepEqual(s.legL.sleeveStops, [0.12, 0.29]) },
    { name: 'a sleeve without a shared coat fills the whole leg', config: { ...P4, whiteFrontLegs: 3 },
      check: (s) => assert.deepEqual(s.legL.sleeveStops, [0, 0]) },
    { name: 'an upper-arm region colours a tabby foreleg', config: { ...P5, regions: { upperArmL: 2 } },
      check: (s) => {
        assert.equal(s.vars['--L-color-leg-root'], '#e9913f');
        assert.equal(s.vars['--R-color-leg-root'], '#b39466');
        assert.deepEqual([s.legL.override, s.legL.patched, s.legR.override], [true, false, false]);
        assert.ok(s.classes.includes('shared-coat'));
      } },
    { name: 'a patched tabby leg ignores the upper-arm region', config: { ...P5, regions: { upperArmL: 2 }, frontLeftPatch: 2 },
      check: (s) => { assert.equal(s.vars['--L-color-leg-root'], '#2e2b2c'); assert.deepEqual([s.legL.override, s.legL.patched], [true, true]); } },
    { name: 'a per-leg white override', config: { ...P5, frontRightWhite: 3, frontLeftWhite: 9 },
      check: (s) => {
        assert.deepEqual([s.data.whiteLeft, s.data.whiteRight, s.legR.white], ['0', '3', '3']);
        assert.ok(s.legR.sleeve && !s.legL.sleeve);
        assert.ok(s.shown['.leg-l .leg-mark-tabby'], 'an unpatched tabby leg shows stripes');
      } },
    { name: 'a throat cue needs a bib', config: { ...P4, whiteNeck: 2, whiteChest: 1 },
      check: (s) => { assert.equal(s.data.whiteNeck, '0'); assert.ok(!s.shown['.throat-cue[data-width="2"]']); } },
    { name: 'a throat cue with a bib', config: { ...P4, whiteNeck: 2, whiteChest: 2 },
      check: (s) => { assert.equal(s.data.whiteNeck, '2'); assert.ok(s.shown['.throat-cue[data-width="2"]']); assert.ok(s.classes.includes('shared-coat')); } },
    { name: 'a full blaze', config: { ...P4, whiteFace: 3, whiteChest: 3 },
      check: (s) => {
        assert.ok(s.shown['.mark-face[data-level="3"]'] && !s.shown['.mark-face[data-level="2"]'] && !s.shown['.mark-muzzle']);
        assert.ok(s.shown['.mark-chest[data-level="3"]'] && !s.shown['.mark-bib']);
        assert.equal(s.vars['--nose'], '#c98a98');
      } },
    { name: 'a lower-case photo nose colour wins', config: { ...P0, photoPaint: { nose: '#ff00aa' } },
      check: (s) => assert.equal(s.vars['--nose'], '#ff00aa') },
    { name: 'an upper-case photo nose colour is ignored', config: { ...P0, photoPaint: { nose: '#FF00AA' } },
      check: (s) => assert.equal(s.vars['--nose'], '#9a6a7c') },
    { name: 'colours are read in either case', config: { ...P4, fur: '#ABCDEF' },
      check: (s) => assert.equal(s.vars['--fur'], '#abcdef') },
  ];
  const p0 = await snap(P0);
  for (const c of cases) {
    const s = await snap(c.config);
    try { c.check(s, p0); } catch (e) { e.message = c.name + ': ' + e.message; throw e; }
  }
  // The bib copy over the forelegs waits while an idle clip moves them.
  const bib = await page.evaluate((c) => {
    window.coatSnapshot(c);
    const before = window.coatSnapshot().shown['.leg-chest-bib'];
    cat.svg.dataset.idleMotion = 'lick';
    const during = window.coatSnapshot().shown['.leg-chest-bib'];
    cat.svg.dataset.idleMotion = 'none';
    return [before, during];
  }, { ...P4, whiteChest: 2 });
  assert.deepEqual(bib, [true, false]);
  // Region variables of an earlier coat do not linger.
  await snap({ ...P4, regions: { earL: 1 } });
  assert.equal((await snap(P4)).vars['--region-earL'], undefined);
  assert.deepEqual(page.errors, []);
});

test('a coat atlas paints traced pigments into the body; a direct colouring grid paints the whole coat', async () => {
  await page.addScriptTag({ url: '/tests/pages/fixtures/engine-atlas.js' });
  const r = await page.evaluate(() => {
    const svg = cat.svg;
    const base = { ...Wexmoor.PRESETS[4], white: '#ffffff', patch: '#e08a3c', patch2: '#2f2a2a' };
    const read = () => ({
      direct: svg.classList.contains('direct-coloring'), photoGrid: svg.classList.contains('photo-grid'),
      shared: svg.classList.contains('shared-coat'),
      defs: [...svg.querySelectorAll('defs .atlas-def[id]')].map((el) => el.id).sort(),
      torsoCopies: svg.querySelectorAll('.torso .atlas-copy use, .torso .connected-copy use').length,
      headCopies: svg.querySelectorAll('.head-art .atlas-copy use').length,
    });
    const out = {};
    cat.setConfig({ ...base, grid: atlasGrid((x, y) => (x < 275 && y > 470 ? 3 : x > 345 && y < 290 ? 4 : Math.abs(x - 320) < 40 && y > 400 && y < 480 ? 2 : 1)) });
    out.atlas = read();
    const paw = svg.querySelector('.leg-l .paw').getBBox();
    out.pawBox = [paw.x, paw.y, paw.width, paw.height].map((v) => Math.round(v * 10) / 10);
    cat.setConfig({ ...base, grid: atlasGrid((x, y) => (y > 470 && x < 300 ? 3 : x > 330 && y < 330 ? 4 : 1), true) });
    out.direct = read();
    out.directPaths = svg.querySelectorAll('[id="wxmDirectFront"] path').length;
    cat.setConfig({ ...base, grid: { v: 3, cell: 64, front: { cols: 48, rows: 84, data: '!!!' } } });
    out.broken = read();
    cat.setConfig(base);
    out.none = read();
    return out;
  });
  // The torso shows the connected field's white and patch; the second patch lies on the head only.
  assert.deepEqual(r.atlas, { direct: false, photoGrid: true, shared: true, defs: ['wxmAtlasBlur', 'wxmAtlasFront2', 'wxmAtlasFront3', 'wxmAtlasFront4',
    'wxmPawAtlasL', 'wxmPawAtlasR'], torsoCopies: 2, headCopies: 2 });
  // The atlas on a paw keeps the paw's box its outline's, so the paw turns and scales about its middle.
  assert.deepEqual(r.pawBox, [-11.5, -9.5, 23, 17]);
  // Each paw and hind paw wears the direct field through a pattern of its own.
  assert.deepEqual(r.direct, { direct: true, photoGrid: true, shared: false,
    defs: ['wxmDirectFront', 'wxmDirectHindL', 'wxmDirectHindR', 'wxmDirectPawL', 'wxmDirectPawR'], torsoCopies: 1, headCopies: 1 });
  assert.equal(r.directPaths, 2);
  assert.deepEqual({ ...r.broken, defs: r.broken.defs.filter((d) => d !== 'wxmAtlasBlur') }, { direct: false, photoGrid: true, shared: true, defs: [], torsoCopies: 0, headCopies: 0 });
  assert.deepEqual({ ...r.none, defs: r.none.defs.filter((d) => d !== 'wxmAtlasBlur') }, { direct: false, photoGrid: false, shared: false, defs: [], torsoCopies: 0, headCopies: 0 });
  assert.deepEqual(page.errors, []);
});

test('photo cues: face masks must be 108 lower-case digits; rings, bars and a split head are drawn', async () => {
  const r = await page.evaluate(() => {
    const svg = cat.svg;
    const P = Wexmoor.PRESETS;
    const mask = '0'.repeat(40) + 'ffff' + '0ff0'.repeat(10) + '0'.repeat(24);
    const cues = (coat) => {
      cat.setConfig(coat);
      return { classes: [...svg.classList].filter((c) => /^round\d\d-/.test(c)).sort(), cues: svg.querySelectorAll('.photo-cue').length,
        tailCue: svg.querySelectorAll('.tail-art .photo-cue path, .tail-art .photo-cue circle').length };
    };
    return {
      mask: cues({ ...P[4], photoPaint: { faceWhite: mask } }),
      short: cues({ ...P[4], photoPaint: { faceWhite: mask.slice(1) } }),
      upper: cues({ ...P[4], photoPaint: { faceWhite: mask.toUpperCase() } }),
      tabby: cues({ ...P[5], photoPaint: { tailRings: [4, '#3a2a1a'], faceBars: 60, tip: 3 } }),
      head: cues({ ...P[3], photoPaint: { head: [2, 3] } }),
    };
  });
  assert.deepEqual(r.mask, { classes: ['round20-white'], cues: 1, tailCue: 0 });
  assert.deepEqual(r.short, { classes: [], cues: 0, tailCue: 0 });
  assert.deepEqual(r.upper, { classes: [], cues: 0, tailCue: 0 });
  assert.deepEqual(r.tabby, { classes: ['round19-tail-detail', 'round20-bars'], cues: 2, tailCue: 2 });
  assert.deepEqual(r.head, { classes: ['round19-head-detail'], cues: 1, tailCue: 0 });
});
