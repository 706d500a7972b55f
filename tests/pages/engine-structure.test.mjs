// The drawing engine's published interface and the structure of a mounted cat.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, startStaticServer } from './lib/harness.mjs';

let server, browser;
before(async () => { server = await startStaticServer(); browser = await launchBrowser(); });
after(async () => { await browser?.close(); await server?.close(); });

const open = () => openPage(browser, server.url('/tests/pages/fixtures/engine-blank.html'));

test('cat.js publishes only Wexmoor with its four members', async () => {
  const page = await open();
  const result = await page.evaluate(() => ({
    added: Object.getOwnPropertyNames(window)
      .filter((n) => !window.globalsBeforeEngine.includes(n) && n !== 'globalsBeforeEngine'),
    members: Object.keys(window.Wexmoor).sort(),
    frozen: Object.isFrozen(window.Wexmoor),
    presets: window.Wexmoor.PRESETS.length,
  }));
  assert.deepEqual(result.added, ['Wexmoor']);
  assert.deepEqual(result.members, ['PRESETS', 'analyzePhoto', 'mount', 'releaseTransientCaches']);
  assert.equal(result.presets, 7);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a mounted cat has the fixed structure, paint order and pet zone', async () => {
  const page = await open();
  const s = await page.evaluate(() => {
    const host = document.getElementById('host');
    host.style.position = 'static';
    const cat = Wexmoor.mount(host, document.getElementById('caps'), {});
    const svg = cat.svg;
    const cls = (el) => el.getAttribute('class') || el.tagName;
    const zone = host.querySelector('.wxmr-pet-zone');
    const zoneStyle = getComputedStyle(zone);
    const probe = svg.querySelector('.forehead-probe').getBoundingClientRect();
    const zoneBox = zone.getBoundingClientRect();
    const inlineHandlers = [...svg.querySelectorAll('*')].flatMap((el) => [...el.attributes].map((a) => a.name))
      .filter((n) => /^on/i.test(n));
    return {
      svgCount: host.querySelectorAll('svg.wxmr').length,
      isControlSvg: svg === host.querySelector('svg.wxmr'),
      viewBox: svg.getAttribute('viewBox'), role: svg.getAttribute('role'), label: svg.getAttribute('aria-label'),
      // The drawing's 300 x 320 box fills the host's box; the element around it clips.
      drawingInHost: (() => {
        const ctm = svg.getScreenCTM(), h = host.getBoundingClientRect();
        const at = (x, y) => { const p = new DOMPoint(x, y).matrixTransform(ctm); return [p.x, p.y]; };
        return [...at(0, 0), ...at(300, 320)].map((v, i) => Math.round(v - [h.left, h.top, h.right, h.bottom][i]));
      })(),
      overflow: getComputedStyle(svg).overflow,
      hostPosition: host.style.position,
      children: [...svg.children].map((el) => cls(el).replace(' fish-tag-visible', '')),
      body: [...svg.querySelector('.cat-aura-body').children].map(cls),
      headLast: cls(svg.querySelector('.head').lastElementChild),
      headOrder: ['music-gear-band', 'head-contour', 'head-outline', 'ear-inner-l', 'ear-inner-r', 'mark-muzzle', 'mark-face',
        'pat-tabby', 'pat-calico', 'cheek-light', 'muzzle-pads', 'music-gear-cups', 'forehead-probe', 'mood-anger-mark',
        'coat-atlas', 'throat-cue', 'face-plane', 'whisker-cheek-fx', 'whisker-l', 'whisker-r', 'whisker-glints', 'zz',
        'head-accessory']
        .map((c) => [...svg.querySelectorAll('.head *')].findIndex((el) => el.classList.contains(c))),
      face: ['eye-socket-l', 'eye-socket-r', 'eye', 'iris', 'pupil', 'catchlight', 'mood-twinkle', 'nose-mouth', 'nose-hit',
        'chin-zone', 'nose', 'mouth', 'small-yawn', 'sneeze-puff', 'effort-face', 'purr-face', 'purr-l', 'purr-r',
        'idle-lick', 'idle-tongue'].filter((c) => !svg.querySelector('.face-plane .' + c)),
      legs: ['leg-l', 'leg-r'].map((s) => [...svg.querySelector('.' + s).children].map(cls)),
      legIds: [svg.querySelector('.leg-l .limb').id, svg.querySelector('.leg-r .limb').id],
      mouseForeleg: [!!svg.querySelector('.leg-l .mouse-foreleg'), !!svg.querySelector('.leg-r .mouse-foreleg')],
      paws: [...svg.querySelector('.leg-l .paw').children].map(cls),
      keyboard: [...svg.querySelector('.keyboard').children].map(cls),
      keys: svg.querySelectorAll('.keys .key').length,
      keyIds: new Set([...svg.querySelectorAll('.keys .key')].map((k) => k.dataset.key)).size,
      keyParts: [...svg.querySelector('.key[data-key="A"]').querySelectorAll('.key-base, .keytop, .key-face, text')].map(cls),
      mouseBtn: !!svg.querySelector('.mouse .mouse-btn'),
      hind: [...svg.querySelector('.hindfeet').children].map(cls).slice(0, 2),
      idsOk: [...svg.querySelectorAll('[id]')].every((el) => el.id.startsWith('wxm')),
      namedDefs: ['wxmHeadClip', 'wxmRegionClipBody', 'wxmFrontWhiteL', 'wxmRefEyeL'].filter((id) => !svg.querySelector('defs #' + id)),
      poseSheet: ['.torso', '.hindfeet', '.tail-art', '.head-art', '.leg-chest-bib']
        .map((sel) => svg.querySelector(sel).getAttribute('transform')),
      pattern: [...svg.classList].filter((c) => c.startsWith('p-') && c !== 'p-color-paws'),
      inlineHandlers,
      zone: { z: zoneStyle.zIndex, position: zoneStyle.position, radius: zoneStyle.borderRadius,
        background: zoneStyle.backgroundColor, cursor: zoneStyle.cursor },
      zoneOverProbe: Math.abs(zoneBox.left - probe.left) < 1 && Math.abs(zoneBox.top - probe.top) < 1 &&
        Math.abs(zoneBox.width - probe.width) < 1 && zoneBox.width > 10,
    };
  });
  assert.equal(s.svgCount, 1);
  assert.ok(s.isControlSvg);
  assert.equal(s.viewBox, '-48 -46 412 462');
  assert.deepEqual(s.drawingInHost, [0, 0, 0, 0]);
  assert.equal(s.overflow, 'hidden');
  assert.equal(s.role, 'img');
  assert.equal(s.label, '一只坐在小键盘前的猫');
  assert.equal(s.hostPosition, 'relative');
  // The name tag: its collar behind the head, the tag after the chest bib, its heart before the left leg.
  assert.deepEqual(s.children, ['defs', 'cat-ground', 'cat-ground cat-contact-shadow', 'cat-aura-body', 'style',
    'tank-rim-paws', 'keyboard', 'mouse', 'fish-tag-heart', 'leg leg-l', 'leg leg-r', 'leg-chest-bib', 'fish-tag']);
  assert.deepEqual(s.body, ['tail-anchor', 'torso', 'hindfeet', 'fish-collar', 'head']);
  assert.equal(s.headLast, 'head-accessory');
  assert.ok(s.headOrder.every((i, k) => i >= 0 && (k === 0 || i > s.headOrder[k - 1])), `head order ${s.headOrder}`);
  assert.deepEqual(s.face, []);
  for (const leg of s.legs) {
    assert.equal(leg[0], 'limb');
    for (const part of ['limb-glint', 'arm-body-coat', 'leg-marks', 'shared-arm', 'limb-edge', 'mark-arm', 'paw']) {
      assert.ok(leg.includes(part), part);
    }
    assert.equal(leg.at(-1), 'paw');
  }
  assert.deepEqual(s.legIds, ['wxmLegLContour', 'wxmLegRContour']);
  assert.deepEqual(s.mouseForeleg, [true, false]);
  assert.deepEqual(s.paws, ['paw-stock', 'paw-colored', 'privacy-paw', 'glass-paw', 'paw-atlas']);
  assert.deepEqual(s.keyboard, ['desk-lip', 'desk-deck', 'desk-highlight', 'desk-shadow', 'desk-led', 'keys']);
  assert.equal(s.keys, 64);
  assert.equal(s.keyIds, 64);
  assert.deepEqual(s.keyParts, ['key-base', 'keytop', 'key-face', 'key-label']);
  assert.ok(s.mouseBtn);
  assert.deepEqual(s.hind, ['hind-stock', 'hind-colored']);
  assert.ok(s.idsOk);
  assert.deepEqual(s.namedDefs, []);
  assert.deepEqual(s.poseSheet, Array(5).fill('translate(-42 -88.4) scale(.60)'));
  assert.deepEqual(s.pattern, ['p-solid'], 'the fallback coat is preset 4, a solid');
  assert.deepEqual(s.inlineHandlers, []);
  assert.deepEqual({ ...s.zone, cursor: s.zone.cursor.includes('12 12') }, {
    z: '2', position: 'absolute', radius: '50%', background: 'rgba(0, 0, 0, 0)', cursor: true });
  assert.ok(s.zoneOverProbe, 'the pet zone covers the forehead');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('preview mounts scope their ids apart and destroy cleanly', async () => {
  const page = await open();
  const s = await page.evaluate(() => {
    const a = Wexmoor.mount(document.getElementById('host'), null, { workshopPreview: true, still: true });
    const b = Wexmoor.mount(document.getElementById('host2'), null, { workshopPreview: true, still: true });
    const scope = (cat) => {
      const svg = cat.svg;
      const prefix = svg.dataset.svgScope;
      const ids = [...svg.querySelectorAll('[id]')].map((el) => el.id);
      const refs = [...svg.querySelectorAll('*')].flatMap((el) => [...el.attributes]
        .map((at) => (at.name === 'href' ? 'url(' + at.value + ')' : at.value)))
        .flatMap((v) => [...v.matchAll(/url\(#([^)]+)\)/g)].map((m) => m[1]));
      return {
        prefix, allPrefixed: ids.every((id) => id.startsWith(prefix)),
        refsLocal: refs.length > 20 && refs.every((id) => svg.querySelector('#' + CSS.escape(id)) !== null),
        nametag: svg.querySelectorAll('.fish-tag, .fish-collar, .fish-tag-heart').length,
        methods: ['renderStill', 'workshopParts', 'petPreview', 'blinkPreview', 'destroy'].every((m) => typeof cat[m] === 'function'),
      };
    };
    const before = [scope(a), scope(b)];
    // The petting face closes the eyes for 1150 ms, a blink for 175 ms.
    const realSetTimeout = window.setTimeout;
    const faces = [];
    window.setTimeout = (fn, ms) => { faces.push([b.svg.classList.contains('blink'), ms]); return realSetTimeout(fn, ms); };
    try { b.petPreview(); b.blinkPreview(); } finally { window.setTimeout = realSetTimeout; }
    a.destroy();
    a.destroy(); // a second call is harmless
    const host = document.getElementById('host');
    return {
      before, faces,
      afterA: { svg: host.querySelectorAll('svg').length, zone: host.querySelectorAll('.wxmr-pet-zone').length },
      afterB: document.getElementById('host2').querySelectorAll('svg.wxmr, .wxmr-pet-zone').length,
      plain: typeof Wexmoor.mount(document.createElement('div'), null, { still: true }).destroy,
    };
  });
  assert.deepEqual(s.before.map((x) => x.prefix), ['wxm-preview-1-', 'wxm-preview-2-']);
  for (const x of s.before) {
    assert.ok(x.allPrefixed);
    assert.ok(x.refsLocal, 'every gradient, clip and use reference resolves inside its own drawing');
    assert.ok(x.methods);
    assert.equal(x.nametag, 0, 'previews wear no name tag');
  }
  assert.deepEqual(s.faces, [[true, 1150], [true, 175]]);
  assert.deepEqual(s.afterA, { svg: 0, zone: 0 });
  assert.equal(s.afterB, 2);
  assert.equal(s.plain, 'undefined', 'only preview mounts can be destroyed');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a folder mount carries the scruff body and hides the pet zone', async () => {
  const page = await open();
  const s = await page.evaluate(() => {
    const cat = Wexmoor.mount(document.getElementById('host'), null, { folder: true });
    const body = [...cat.svg.querySelector('.cat-aura-body').children].map((el) => el.getAttribute('class'));
    return {
      folderClass: cat.svg.classList.contains('folder-cat'), body,
      zone: getComputedStyle(document.querySelector('#host .wxmr-pet-zone')).display,
    };
  });
  assert.ok(s.folderClass);
  assert.deepEqual(s.body, ['tail-anchor', 'torso', 'hindfeet', 'scruff-body', 'head']);
  assert.equal(s.zone, 'none');
  await page.close();
});
