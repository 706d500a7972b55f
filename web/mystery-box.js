// The mystery-box collectibles for the pages: the 35 catalogue items with their names in six
// languages, rarity and kind labels, a few interface texts, small SVG previews, the accessory
// artwork, and builders that turn a catalogue skin or keyboard into the workshop documents the
// drawing engine applies. No state, no commands: the pages that load it do that.
//
// Publishes window.ZephlinMysteryBox. The item order, kinds, slots and rarities follow the
// native catalogue exactly (a test compares the two).
(() => {
  'use strict';

  // ---- accessory artwork: a 96 x 96 box, "C" stands for the main colour ----------------------

  const ACC_ARTS = {
    sprout: { anchor: 'headTop', color: '#6c9b61', x: 0, y: -12, scale: 1.15, rotation: 0,
      art: '<path d="M48 80 C47 66 48 56 50 46"/>' +
        '<path d="M49 56 C38 58 24 52 20 38 C34 34 46 40 49 56 Z" fill="C"/>' +
        '<path d="M50 48 C56 34 70 28 80 32 C78 46 64 52 50 48 Z" fill="C"/>' },
    blush: { anchor: 'face', color: '#f1849c', x: 0, y: 28, scale: 1.48, rotation: 0,
      art: '<ellipse cx="24" cy="48" rx="13" ry="8" fill="C" opacity="0.75" stroke="none"/>' +
        '<ellipse cx="72" cy="48" rx="13" ry="8" fill="C" opacity="0.75" stroke="none"/>' +
        '<path d="M18 46 L22 42 M26 46 L30 42 M66 46 L70 42 M74 46 L78 42" stroke="#ffffff" opacity="0.8"/>' },
    bandage: { anchor: 'face', color: '#ddaa83', x: 34, y: 26, scale: 0.65, rotation: 0,
      art: '<rect x="14" y="36" width="68" height="24" rx="12" transform="rotate(-24 48 48)" fill="C"/>' +
        '<rect x="36" y="38" width="24" height="20" rx="4" transform="rotate(-24 48 48)" fill="#f2d3b8"/>' +
        '<circle cx="44" cy="46" r="1.6" fill="#624940" stroke="none"/><circle cx="52" cy="50" r="1.6" fill="#624940" stroke="none"/>' },
    red_collar: { anchor: 'neck', color: '#bc4d49', x: 0, y: 6, scale: 1.72, rotation: 0,
      art: '<path d="M10 34 C30 46 66 46 86 34 L86 44 C66 56 30 56 10 44 Z" fill="C"/>' +
        '<circle cx="48" cy="60" r="11" fill="#f0c24f"/>' +
        '<path d="M38 58 L58 58 M48 63 L48 70"/>' },
    fishbone: { anchor: 'neck', color: '#94aeb8', x: 0, y: 12, scale: 1.72, rotation: 0,
      art: '<path d="M20 30 C36 40 60 40 76 30" opacity="0.7"/>' +
        '<path d="M30 56 L66 56" stroke="C" stroke-width="4"/>' +
        '<path d="M38 48 L40 64 M47 48 L49 64 M56 48 L58 64" stroke="C" stroke-width="3"/>' +
        '<path d="M66 56 L78 46 L78 66 Z" fill="C"/>' +
        '<circle cx="26" cy="56" r="6" fill="C"/><circle cx="25" cy="55" r="1.5" fill="#624940" stroke="none"/>' },
    beret: { anchor: 'headTop', color: '#bb514a', x: 4, y: -10, scale: 1.45, rotation: 0,
      art: '<path d="M12 58 C12 38 34 28 54 30 C74 32 86 44 84 56 C70 62 30 64 12 58 Z" fill="C"/>' +
        '<path d="M52 30 L56 20"/><circle cx="57" cy="18" r="3" fill="C"/>' +
        '<path d="M20 56 C40 60 62 60 78 54" opacity="0.6"/>' },
    sakura: { anchor: 'headTop', color: '#ef9db3', x: 24, y: 2, scale: 1.0, rotation: 10,
      art: '<g fill="C">' +
        '<path d="M48 48 C40 38 40 26 48 20 C56 26 56 38 48 48 Z"/>' +
        '<path d="M48 48 C60 44 70 48 74 58 C64 62 54 58 48 48 Z"/>' +
        '<path d="M48 48 C52 60 48 70 38 74 C34 64 38 54 48 48 Z"/>' +
        '<path d="M48 48 C36 56 26 54 20 46 C28 38 40 40 48 48 Z"/>' +
        '<path d="M48 48 C38 44 34 34 38 26 C46 30 50 38 48 48 Z" opacity="0.85"/></g>' +
        '<circle cx="48" cy="48" r="4" fill="#f7d36b"/>' },
    shades: { anchor: 'face', color: '#38323b', x: 0, y: -2, scale: 1.35, rotation: 0,
      art: '<path d="M8 40 L88 40"/>' +
        '<rect x="12" y="38" width="30" height="20" rx="8" fill="C"/>' +
        '<rect x="54" y="38" width="30" height="20" rx="8" fill="C"/>' +
        '<path d="M42 44 C46 40 50 40 54 44"/>' +
        '<path d="M18 44 L26 44 M60 44 L68 44" stroke="#ffffff" opacity="0.7"/>' },
    bowtie: { anchor: 'neck', color: '#526879', x: 0, y: 6, scale: 1.15, rotation: 0,
      art: '<path d="M48 48 L18 32 L18 64 Z" fill="C"/><path d="M48 48 L78 32 L78 64 Z" fill="C"/>' +
        '<rect x="40" y="40" width="16" height="16" rx="4" fill="C"/>' +
        '<path d="M26 40 L26 56 M70 40 L70 56" opacity="0.6"/>' },
    crown: { anchor: 'headTop', color: '#e6a941', x: 0, y: -8, scale: 1.2, rotation: 0,
      art: '<path d="M16 68 L12 32 L32 48 L48 24 L64 48 L84 32 L80 68 Z" fill="C"/>' +
        '<path d="M16 68 L80 68"/>' +
        '<circle cx="48" cy="56" r="5" fill="#d95c6b"/><circle cx="30" cy="60" r="3.5" fill="#6bb8d9"/>' +
        '<circle cx="66" cy="60" r="3.5" fill="#6bb8d9"/>' },
    halo: { anchor: 'headTop', color: '#e5a647', x: 0, y: -16, scale: 1.5, rotation: 0,
      art: '<ellipse cx="48" cy="48" rx="34" ry="11" stroke="C" stroke-width="7"/>' +
        '<ellipse cx="48" cy="48" rx="34" ry="11" stroke="#fff3c8" stroke-width="2"/>' },
    star_ring: { anchor: 'tailTip', color: '#edc367', x: 0, y: 0, scale: 0.95, rotation: 0,
      art: '<ellipse cx="48" cy="58" rx="22" ry="8" stroke="C" stroke-width="5"/>' +
        '<path d="M48 18 L54 32 L69 33 L57 43 L61 58 L48 50 L35 58 L39 43 L27 33 L42 32 Z" fill="C"/>' },
    berry_bow: { anchor: 'headTop', color: '#ed8397', x: 0, y: -8, scale: 1.1, rotation: 0,
      art: '<path d="M48 48 C36 30 14 32 16 48 C14 64 36 66 48 48 Z" fill="C"/>' +
        '<path d="M48 48 C60 30 82 32 80 48 C82 64 60 66 48 48 Z" fill="C"/>' +
        '<circle cx="48" cy="48" r="7" fill="C"/>' +
        '<circle cx="28" cy="44" r="1.8" fill="#ffffff" stroke="none"/><circle cx="68" cy="52" r="1.8" fill="#ffffff" stroke="none"/>' },
    headset: { anchor: 'headTop', color: '#43f5ff', x: 0, y: 34, scale: 2.3, rotation: 0,
      art: '<path d="M16 54 C16 26 80 26 80 54" stroke="C" stroke-width="5"/>' +
        '<rect x="8" y="48" width="14" height="22" rx="6" fill="C"/>' +
        '<rect x="74" y="48" width="14" height="22" rx="6" fill="C"/>' +
        '<path d="M15 70 C18 82 30 84 40 82"/><circle cx="42" cy="82" r="3" fill="C"/>' },
    gold_glasses: { anchor: 'face', color: '#a9743e', x: 0, y: -2, scale: 1.38, rotation: 0,
      art: '<circle cx="28" cy="48" r="14" stroke="C" stroke-width="3.5"/>' +
        '<circle cx="68" cy="48" r="14" stroke="C" stroke-width="3.5"/>' +
        '<path d="M42 46 C45 42 51 42 54 46" stroke="C" stroke-width="3"/>' +
        '<path d="M8 42 L14 44 M88 42 L82 44" stroke="C" stroke-width="3"/>' },
    plaid: { anchor: 'neck', color: '#b6735f', x: 0, y: 12, scale: 1.75, rotation: 0,
      art: '<path d="M10 34 C30 46 66 46 86 34 L86 48 C66 60 30 60 10 48 Z" fill="C"/>' +
        '<path d="M60 50 L66 78 L54 76 L52 52 Z" fill="C"/>' +
        '<path d="M24 40 L24 54 M40 44 L40 58 M56 44 L56 58 M72 40 L72 54" stroke="#f3d7a2" opacity="0.8"/>' +
        '<path d="M12 42 C32 52 64 52 84 42" stroke="#f3d7a2" opacity="0.8"/>' },
    pearls: { anchor: 'neck', color: '#fff0d3', x: 0, y: 10, scale: 1.72, rotation: 0,
      art: '<g fill="C"><circle cx="14" cy="38" r="5"/><circle cx="24" cy="45" r="5"/><circle cx="35" cy="50" r="5"/>' +
        '<circle cx="48" cy="52" r="5.5"/><circle cx="61" cy="50" r="5"/><circle cx="72" cy="45" r="5"/>' +
        '<circle cx="82" cy="38" r="5"/></g><circle cx="48" cy="64" r="7" fill="C"/>' },
    tail_bow: { anchor: 'tailTip', color: '#a590c6', x: 0, y: 0, scale: 1.0, rotation: 0,
      art: '<path d="M48 48 C38 32 18 34 20 48 C18 62 38 64 48 48 Z" fill="C"/>' +
        '<path d="M48 48 C58 32 78 34 76 48 C78 62 58 64 48 48 Z" fill="C"/>' +
        '<path d="M44 52 L36 74 M52 52 L60 74" stroke="C" stroke-width="4"/>' +
        '<circle cx="48" cy="48" r="6" fill="C"/>' },
    coin: { anchor: 'tailTip', color: '#edb64e', x: 0, y: 0, scale: 0.95, rotation: 0,
      art: '<circle cx="48" cy="48" r="26" fill="C"/><circle cx="48" cy="48" r="19" opacity="0.6"/>' +
        '<rect x="42" y="42" width="12" height="12" fill="#fff3c8"/>' },
  };

  // ---- skins: palette (fur, shade, chest, inner, tail tip, stripes, left eye, right eye),
  //      shape (body width, head size, cheek fullness, ear size, ear pointiness, tail length) ------

  const SKINS = {
    skin_calico: { palette: 'fffaf3 f7efe4 ffffff f7c2cc e5894b c7743b d9a23b d9a23b', shape: [1.06, 1.05, 1.12, 1.02, 0.55, 1],
      accessories: ['berry_bow'], markings: [
        ['head', 'e5894b', 0.95, [[0.14, 0.16], [0.40, 0.10], [0.46, 0.30], [0.34, 0.46], [0.16, 0.40]]],
        ['head', '4a3a34', 0.85, [[0.62, 0.12], [0.86, 0.18], [0.88, 0.36], [0.70, 0.38], [0.60, 0.26]]],
        ['body', 'e5894b', 0.9, [[0.56, 0.18], [0.84, 0.26], [0.86, 0.52], [0.66, 0.58], [0.54, 0.40]]]] },
    skin_tuxedo: { palette: '302b32 222027 fff7ec 9c6a77 25212a 625561 bbc275 bbc275', shape: [1.01, 0.98, 1.00, 1.10, 0.69, 1.08],
      accessories: ['bowtie'], markings: [
        ['head', 'fff8ed', 1, [[0.50, 0.30], [0.58, 0.54], [0.77, 0.64], [0.70, 0.86], [0.50, 0.92], [0.30, 0.86], [0.23, 0.64], [0.42, 0.54]]]] },
    skin_siamese: { palette: 'efd8ba c9a987 f9e6d0 af7f72 513b3b 79564f 71b9d9 71b9d9', shape: [0.89, 0.98, 0.88, 1.12, 0.80, 1.19],
      accessories: ['fishbone'], markings: [
        ['head', '6a4b45', 0.55, [[0.50, 0.42], [0.68, 0.56], [0.74, 0.78], [0.50, 0.92], [0.26, 0.78], [0.32, 0.56]]]] },
    skin_matcha: { palette: 'aab987 889967 f8f0d8 d3b9a0 718957 839957 696341 7c7945', shape: [1.09, 1.04, 1.15, 0.93, 0.50, 1.02],
      accessories: ['sprout'], markings: [
        ['head', 'f8f0d8', 0.9, [[0.30, 0.10], [0.50, 0.04], [0.70, 0.10], [0.64, 0.26], [0.50, 0.22], [0.36, 0.26]]]] },
    skin_cheese: { palette: 'eab873 d08d51 ffe5b6 eaa894 c7834f bf794e ad773c ad773c', shape: [1.16, 1.22, 1.27, 0.79, 0.28, 0.91],
      accessories: ['plaid'], markings: [
        ['body', 'd08d51', 0.8, [[0.20, 0.30], [0.50, 0.24], [0.80, 0.30], [0.76, 0.42], [0.50, 0.38], [0.24, 0.42]]]] },
    skin_ragdoll: { palette: 'eee6e1 d9c5bd fff8f2 c29ba3 8f7780 94818a 77a5d1 77a5d1', shape: [1.10, 1.08, 1.16, 1.03, 0.47, 1.19],
      accessories: ['pearls'], markings: [
        ['head', '94818a', 0.6, [[0.22, 0.20], [0.42, 0.30], [0.50, 0.50], [0.58, 0.30], [0.78, 0.20], [0.80, 0.56], [0.50, 0.66], [0.20, 0.56]]],
        ['tail', '8f7780', 0.8, [[0.10, 0.10], [0.90, 0.10], [0.90, 0.60], [0.10, 0.60]]]] },
    skin_berry: { palette: 'fff2e7 f7d6d1 fffbf1 f1a1b4 de7b96 d67b97 925a61 a26c71', shape: [1.04, 1.12, 1.19, 1.01, 0.42, 1.08],
      accessories: ['blush', 'tail_bow'], markings: [
        ['head', 'f1a1b4', 0.7, [[0.40, 0.08], [0.50, 0.16], [0.60, 0.08], [0.66, 0.20], [0.50, 0.32], [0.34, 0.20]]],
        ['body', 'de7b96', 0.55, [[0.44, 0.46], [0.50, 0.52], [0.56, 0.46], [0.60, 0.54], [0.50, 0.66], [0.40, 0.54]]]] },
    skin_sakura: { palette: 'f8e7db eac6c2 fffaf0 eca7af c78091 db8d9f 90826e 877964', shape: [0.97, 1.09, 1.13, 1.04, 0.64, 1.11],
      accessories: ['sakura'], markings: [
        ['head', 'db8d9f', 0.6, [[0.16, 0.30], [0.26, 0.22], [0.32, 0.34], [0.22, 0.42]]],
        ['body', 'db8d9f', 0.5, [[0.62, 0.30], [0.74, 0.24], [0.80, 0.38], [0.68, 0.44]]]] },
    skin_french_blue: { palette: '9aa4b3 768194 f5f7fa cbb2bc 556072 768194 f2b23e f2b23e', shape: [1.14, 1.08, 1.15, 0.94, 0.42, 0.98],
      accessories: ['beret', 'gold_glasses', 'plaid'], markings: [] },
    skin_cyber: { palette: '383156 291f43 665184 ab6fae 54dfd6 7057a5 67f2db ff78b7', shape: [0.96, 1.05, 0.94, 1.18, 0.80, 1.17],
      accessories: ['headset', 'shades'], markings: [
        ['head', '54dfd6', 0.8, [[0.46, 0.06], [0.54, 0.06], [0.56, 0.30], [0.44, 0.30]]],
        ['body', 'ff78b7', 0.6, [[0.20, 0.40], [0.80, 0.34], [0.80, 0.40], [0.20, 0.46]]]] },
    skin_star: { palette: '4e5477 373a59 7d80a2 a98caa ae93bc 6b6894 f5c578 83cceb', shape: [0.96, 1.08, 1.01, 1.06, 0.67, 1.26],
      accessories: ['halo', 'star_ring'], markings: [
        ['head', 'f5c578', 0.9, [[0.70, 0.14], [0.73, 0.22], [0.81, 0.23], [0.75, 0.28], [0.77, 0.36], [0.70, 0.31], [0.63, 0.36], [0.65, 0.28], [0.59, 0.23], [0.67, 0.22]]],
        ['body', 'f5c578', 0.7, [[0.30, 0.40], [0.32, 0.46], [0.38, 0.47], [0.33, 0.51], [0.35, 0.57], [0.30, 0.53], [0.25, 0.57], [0.27, 0.51], [0.22, 0.47], [0.28, 0.46]]]] },
    skin_fortune: { palette: 'fff5df ebdac1 fff9e7 de9c94 ba6347 be7750 7b6447 7b6447', shape: [1.16, 1.12, 1.23, 0.91, 0.43, 0.96],
      accessories: ['crown', 'red_collar', 'coin'], markings: [
        ['head', 'be7750', 0.9, [[0.64, 0.10], [0.86, 0.16], [0.84, 0.36], [0.66, 0.32]]],
        ['body', 'ba6347', 0.85, [[0.18, 0.24], [0.40, 0.20], [0.44, 0.44], [0.22, 0.48]]]] },
    skin_mecha_zero: { palette: '2a3242 1b212d 3e4b61 52e5ff ff4d79 00d2ff 141923 52e5ff', shape: [1.14, 1.10, 1.20, 0.92, 0.44, 0.95],
      accessories: ['shades', 'halo'], markings: [
        ['head', '00d2ff', 0.85, [[0.14, 0.44], [0.86, 0.44], [0.82, 0.52], [0.18, 0.52]]],
        ['body', '52e5ff', 0.55, [[0.36, 0.24], [0.64, 0.24], [0.68, 0.56], [0.50, 0.66], [0.32, 0.56]]]] },
  };

  // ---- keyboards: caseOuter, caseInner, keyAlpha, keyMod, keyAccent, keyLegend, mouseBody, mouseWheel

  const KEYBOARD_PARTS = ['caseOuter', 'caseInner', 'keyAlpha', 'keyMod', 'keyAccent', 'keyLegend', 'mouseBody', 'mouseWheel'];
  const KEYBOARDS = {
    kb_cream: ['efe2cc dfd0b5 fffaf0 eadfcf bc805b 513e35 fff5e6 bc805b', true],
    kb_strawberry_milk: ['f7dce4 f2c6d4 fff8fa f5a9c1 e85d87 5c3442 fff5f8 e85d87', true],
    kb_matcha: ['b4bf91 889a65 f5f1d9 cad2a7 779354 35442a e4e5c9 779354', true],
    kb_sea_soda: ['a8d5d7 6fadaf effcff c3e7e9 5ab9c3 224b57 e2f7f7 5ab9c3', true],
    kb_peach: ['efc6af cd9981 fff3e5 f4d2ba df8069 663f39 fbe3d1 df8069', true],
    kb_night_gold: ['211b22 151119 39323c 53404c b78a42 f8e9ce 282129 e4bc71', false],
    kb_cyber: ['25183d 191128 453069 633787 df459a f9edff 362356 57e7df', false],
    kb_sunset: ['c6522b 932c23 ffd9a2 f7ad6c e9753b 55241c ffbd7d 95391d', true],
    kb_taro: ['cbb5dd a88cba f9f0ff e1cdec ac80c4 4e3c5d f1e1f9 ac80c4', true],
    kb_aurora: ['21345a 14243e 304b73 4a6288 6be6dc f0f9ff 263b63 6be6dc', false],
  };

  // ---- the item list: id, kind, slot, rarity, names in en / zh / zh-TW / ja / ko / es ---------

  const LANGS = ['en', 'zh', 'zh-TW', 'ja', 'ko', 'es'];
  const CATALOGUE = [
    ['skin_calico', 'skin', 'skin', 'rare', ['Soft Calico Set', '软萌三花套装', '軟萌三花套裝', 'ふんわり三毛セット', '포근 삼색이 세트', 'Set Calicó Suave']],
    ['skin_tuxedo', 'skin', 'skin', 'rare', ['Tuxedo Cat Set', '燕尾服猫套装', '燕尾服貓套裝', 'タキシード猫セット', '턱시도 고양이 세트', 'Set Gato Esmoquin']],
    ['skin_siamese', 'skin', 'skin', 'rare', ['Siamese Cat Set', '暹罗猫套装', '暹羅貓套裝', 'シャム猫セット', '샴 고양이 세트', 'Set Gato Siamés']],
    ['skin_matcha', 'skin', 'skin', 'rare', ['Matcha Foam Set', '抹茶奶盖套装', '抹茶奶蓋套裝', '抹茶フォームセット', '말차 폼 세트', 'Set Espuma de Matcha']],
    ['skin_cheese', 'skin', 'skin', 'rare', ['Persian Cheddar Set', '波斯芝士套装', '波斯起司套裝', 'ペルシャチェダーセット', '페르시안 체다 세트', 'Set Persa Cheddar']],
    ['skin_ragdoll', 'skin', 'skin', 'epic', ['Ragdoll Pearl Set', '布偶珍珠套装', '布偶珍珠套裝', 'ラグドールパールセット', '랙돌 진주 세트', 'Set Ragdoll Perla']],
    ['skin_berry', 'skin', 'skin', 'epic', ['Strawberry Cream Set', '草莓奶油套装', '草莓奶油套裝', 'いちごクリームセット', '딸기 크림 세트', 'Set Crema de Fresa']],
    ['skin_sakura', 'skin', 'skin', 'epic', ['Sakura Petal Set', '樱花花瓣套装', '櫻花花瓣套裝', '桜の花びらセット', '벚꽃잎 세트', 'Set Pétalo de Sakura']],
    ['skin_french_blue', 'skin', 'skin', 'epic', ['French Painter Set', '法式画家套装', '法式畫家套裝', 'フレンチ画家セット', '프렌치 화가 세트', 'Set Pintor Francés']],
    ['skin_cyber', 'skin', 'skin', 'legendary', ['Cyber Neon Set', '赛博霓虹套装', '賽博霓虹套裝', 'サイバーネオンセット', '사이버 네온 세트', 'Set Neón Cíber']],
    ['skin_star', 'skin', 'skin', 'legendary', ['Stargazer Set', '观星者套装', '觀星者套裝', '星見セット', '별바라기 세트', 'Set Observador de Estrellas']],
    ['skin_fortune', 'skin', 'skin', 'legendary', ['Lucky Cat Set', '招财猫套装', '招財貓套裝', '招き猫セット', '행운의 고양이 세트', 'Set Gato de la Suerte']],
    ['skin_mecha_zero', 'skin', 'skin', 'legendary', ['Mecha Zero Set', '机甲零号套装', '機甲零號套裝', 'メカゼロセット', '메카 제로 세트', 'Set Meca Cero']],
    ['kb_cream', 'keyboard', 'keyboard', 'common', ['Minimal Cream', '极简奶油', '極簡奶油', 'ミニマルクリーム', '미니멀 크림', 'Crema Minimalista']],
    ['kb_strawberry_milk', 'keyboard', 'keyboard', 'common', ['Strawberry Milk', '草莓牛奶', '草莓牛奶', 'いちごミルク', '딸기 우유', 'Leche de Fresa']],
    ['kb_matcha', 'keyboard', 'keyboard', 'common', ['Matcha Latte', '抹茶拿铁', '抹茶拿鐵', '抹茶ラテ', '말차 라테', 'Matcha Latte']],
    ['kb_sea_soda', 'keyboard', 'keyboard', 'common', ['Sea Salt Soda', '海盐苏打', '海鹽蘇打', '塩ソーダ', '바다 소금 소다', 'Soda de Sal Marina']],
    ['kb_peach', 'keyboard', 'keyboard', 'common', ['Peach Oolong', '白桃乌龙', '白桃烏龍', '白桃ウーロン', '복숭아 우롱', 'Oolong de Melocotón']],
    ['kb_night_gold', 'keyboard', 'keyboard', 'rare', ['Midnight Gold', '午夜金', '午夜金', 'ミッドナイトゴールド', '미드나잇 골드', 'Oro de Medianoche']],
    ['kb_cyber', 'keyboard', 'keyboard', 'rare', ['Cyber Violet', '赛博紫', '賽博紫', 'サイバーバイオレット', '사이버 바이올렛', 'Violeta Cíber']],
    ['kb_sunset', 'keyboard', 'keyboard', 'rare', ['Sunset Tangerine', '日落橘', '日落橘', 'サンセットタンジェリン', '선셋 탠저린', 'Mandarina al Atardecer']],
    ['kb_taro', 'keyboard', 'keyboard', 'rare', ['Taro Boba', '芋泥波波', '芋泥波波', 'タロイモボバ', '타로 버블티', 'Boba de Taro']],
    ['kb_aurora', 'keyboard', 'keyboard', 'rare', ['Glacier Aurora', '冰川极光', '冰川極光', '氷河オーロラ', '빙하 오로라', 'Aurora Glaciar']],
    ['sprout', 'accessory', 'headTop', 'common', ['Lucky Sprout', '幸运小芽', '幸運小芽', '幸運の芽', '행운의 새싹', 'Brote de la Suerte']],
    ['blush', 'accessory', 'face', 'common', ['Rosy Cheeks', '粉嫩腮红', '粉嫩腮紅', 'ほっぺチーク', '발그레 볼터치', 'Mejillas Rosadas']],
    ['bandage', 'accessory', 'face', 'common', ['Little Bandage', '小创可贴', '小OK繃', 'ちいさな絆創膏', '작은 반창고', 'Curita']],
    ['red_collar', 'accessory', 'neck', 'common', ['Red Bell Collar', '红色铃铛项圈', '紅色鈴鐺項圈', '赤い鈴の首輪', '빨간 방울 목걸이', 'Collar de Cascabel Rojo']],
    ['fishbone', 'accessory', 'neck', 'common', ['Fishbone Pendant', '鱼骨吊坠', '魚骨吊墜', '魚の骨ペンダント', '생선뼈 펜던트', 'Colgante de Espina']],
    ['beret', 'accessory', 'headTop', 'rare', ["Painter's Beret", '画家贝雷帽', '畫家貝雷帽', '画家のベレー帽', '화가의 베레모', 'Boina de Pintor']],
    ['sakura', 'accessory', 'headTop', 'rare', ['Sakura Hair Clip', '樱花发夹', '櫻花髮夾', '桜のヘアクリップ', '벚꽃 머리핀', 'Pinza de Sakura']],
    ['shades', 'accessory', 'face', 'rare', ['Cool Shades', '酷炫墨镜', '酷炫墨鏡', 'クールなサングラス', '멋진 선글라스', 'Gafas de Sol']],
    ['bowtie', 'accessory', 'neck', 'rare', ["Gentleman's Bow Tie", '绅士领结', '紳士領結', '紳士の蝶ネクタイ', '신사의 나비넥타이', 'Pajarita de Caballero']],
    ['crown', 'accessory', 'headTop', 'epic', ['Little Gold Crown', '小金冠', '小金冠', 'ちいさな金の王冠', '작은 황금 왕관', 'Coronita de Oro']],
    ['halo', 'accessory', 'headTop', 'epic', ['Little Halo', '小光环', '小光環', 'ちいさな天使の輪', '작은 후광', 'Pequeño Halo']],
    ['star_ring', 'accessory', 'tailTip', 'epic', ['Star Ring', '星星尾环', '星星尾環', '星のリング', '별 반지', 'Anillo Estelar']],
  ];

  const RARITY_LABELS = {
    en: { common: 'Common', rare: 'Rare', epic: 'Epic', legendary: 'Legendary' },
    zh: { common: '普通', rare: '稀有', epic: '史诗', legendary: '传说' },
    'zh-TW': { common: '普通', rare: '稀有', epic: '史詩', legendary: '傳說' },
    ja: { common: 'コモン', rare: 'レア', epic: 'エピック', legendary: 'レジェンド' },
    ko: { common: '일반', rare: '레어', epic: '에픽', legendary: '전설' },
    es: { common: 'Común', rare: 'Raro', epic: 'Épico', legendary: 'Legendario' },
  };

  const KIND_LABELS = {
    en: { skin: 'Full Skin', keyboard: 'Keyboard', accessory: 'Accessory' },
    zh: { skin: '套装皮肤', keyboard: '键盘主题', accessory: '饰品' },
    'zh-TW': { skin: '套裝皮膚', keyboard: '鍵盤主題', accessory: '飾品' },
    ja: { skin: 'スキン', keyboard: 'キーボード', accessory: 'アクセ' },
    ko: { skin: '스킨 세트', keyboard: '키보드', accessory: '액세서리' },
    es: { skin: 'Skin', keyboard: 'Teclado', accessory: 'Accesorio' },
  };

  const UI_COPY = {
    en: { openBadgeTitle: 'Typing Mystery Box ready! Click to open', newReward: 'Unlocked!', equip: 'Equip', unequip: 'Remove',
      bonusTitle: 'Collection Complete! ✨', bonusDesc: 'You own every skin, keyboard and accessory: all 35 collectibles!' },
    zh: { openBadgeTitle: '打字盲盒来啦！点我开启', newReward: '盲盒解锁！', equip: '立即穿戴', unequip: '取下',
      bonusTitle: '全图鉴达成 · 彩蛋庆祝 ✨', bonusDesc: '全部 35 件皮肤、键盘与饰品都已收入囊中！' },
    'zh-TW': { openBadgeTitle: '打字盲盒來啦！點我開啟', newReward: '盲盒解鎖！', equip: '立即穿戴', unequip: '取下',
      bonusTitle: '全圖鑑達成 · 彩蛋慶祝 ✨', bonusDesc: '全部 35 件皮膚、鍵盤與飾品都已收入囊中！' },
    ja: { openBadgeTitle: 'タイピングガチャ到着！クリックで開封', newReward: '解放！', equip: '着ける', unequip: '外す',
      bonusTitle: 'コンプリートボーナス ✨', bonusDesc: 'スキン・キーボード・アクセ、全35種をコンプリート！' },
    ko: { openBadgeTitle: '타이핑 박스 도착! 눌러서 열기', newReward: '획득!', equip: '착용하기', unequip: '해제',
      bonusTitle: '전체 수집 완료 보너스 ✨', bonusDesc: '스킨, 키보드, 액세서리 35종을 모두 모았어요!' },
    es: { openBadgeTitle: '¡Caja sorpresa lista! Haz clic para abrir', newReward: '¡Desbloqueado!', equip: 'Equipar', unequip: 'Quitar',
      bonusTitle: '¡Colección completa! ✨', bonusDesc: '¡Tienes todas las skins, teclados y accesorios: los 35 coleccionables!' },
  };

  // ---- helpers ---------------------------------------------------------------------------------

  const has = (object, key) => object !== null && typeof object === 'object' && Object.prototype.hasOwnProperty.call(object, key);
  const hex = (colour) => '#' + colour;

  function normaliseLang(lang) {
    if (typeof lang !== 'string' || lang === '') return 'en';
    if (lang === 'zh-TW' || lang === 'zh-HK' || lang === 'zh-MO') return 'zh-TW';
    if (lang.startsWith('zh')) return 'zh';
    if (lang.startsWith('ja')) return 'ja';
    if (lang.startsWith('ko')) return 'ko';
    if (lang.startsWith('es')) return 'es';
    return 'en';
  }

  // The text of `key` in a language table, else English, else `fallback`.
  function lookup(table, key, lang, fallback) {
    if (typeof key !== 'string') return fallback;
    const l = normaliseLang(lang);
    if (has(table[l], key)) return table[l][key];
    if (has(table.en, key)) return table.en[key];
    return fallback;
  }

  function buildItems() {
    return CATALOGUE.map(([id, kind, slot, rarity, names]) => {
      const item = { id, kind, slot, rarity, names: {} };
      LANGS.forEach((lang, i) => { item.names[lang] = names[i]; });
      if (kind === 'skin') {
        const s = SKINS[id];
        item.palette = s.palette.split(' ').map(hex);
        item.shape = s.shape.slice();
        item.stripes = false;
        item.accessories = s.accessories.slice();
        item.markings = s.markings.map(([part, color, opacity, points]) => ({ part, color: hex(color), opacity, points }));
      } else if (kind === 'keyboard') {
        const [colours, darkText] = KEYBOARDS[id];
        const list = colours.split(' ');
        item.colors = {};
        KEYBOARD_PARTS.forEach((part, i) => { item.colors[part] = hex(list[i]); });
        item.darkText = darkText;
      } else {
        const art = ACC_ARTS[id];
        item.slot = art.anchor;
        item.color = art.color;
        item.x = art.x;
        item.y = art.y;
        item.scale = art.scale;
        item.rotation = art.rotation;
        item.art = art.art;
      }
      return item;
    });
  }

  const ITEMS = buildItems();
  const BY_ID = new Map(ITEMS.map((item) => [item.id, item]));

  // ---- SVG -------------------------------------------------------------------------------------

  function accessorySvg(key) {
    const art = ACC_ARTS[key];
    const body = art.art.replace(/="C"/g, '="' + art.color + '"');
    return '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 96 96" width="96" height="96">' +
      '<g fill="none" stroke="#624940" stroke-width="2.1" stroke-linecap="round" stroke-linejoin="round">' +
      body + '</g></svg>';
  }

  const dataUrls = new Map();
  function accessoryDataUrl(key) {
    if (!has(ACC_ARTS, key)) return '';
    if (!dataUrls.has(key)) dataUrls.set(key, 'data:image/svg+xml,' + encodeURIComponent(accessorySvg(key)));
    return dataUrls.get(key);
  }

  function skinPreview(item) {
    const [fur, , chest, inner, tailTip, , eyeL, eyeR] = item.palette;
    const cheek = item.markings.length ? item.markings[0].color : tailTip;
    return '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 56" width="56" height="48">' +
      '<path d="M10 22 L12 4 L26 14 Q32 12 38 14 L52 4 L54 22 Q60 32 54 42 Q46 52 32 52 Q18 52 10 42 Q4 32 10 22 Z" ' +
      'fill="' + fur + '" stroke="#4a3525" stroke-width="2.2" stroke-linejoin="round"/>' +
      '<path d="M14 19 L15 9 L23 15 Z" fill="' + inner + '"/><path d="M50 19 L49 9 L41 15 Z" fill="' + inner + '"/>' +
      '<ellipse cx="32" cy="42" rx="10" ry="6" fill="' + chest + '" opacity="0.8"/>' +
      '<ellipse cx="17" cy="36" rx="6" ry="4" fill="' + cheek + '" opacity="0.75"/>' +
      '<ellipse cx="23" cy="29" rx="4" ry="4.5" fill="' + eyeL + '"/><ellipse cx="41" cy="29" rx="4" ry="4.5" fill="' + eyeR + '"/>' +
      '<ellipse cx="23" cy="29.5" rx="1.8" ry="3" fill="#1d1614"/><ellipse cx="41" cy="29.5" rx="1.8" ry="3" fill="#1d1614"/>' +
      '<circle cx="24.2" cy="27.6" r="1" fill="#ffffff"/><circle cx="42.2" cy="27.6" r="1" fill="#ffffff"/>' +
      '<path d="M27 37 Q29.5 40 32 37 Q34.5 40 37 37" fill="none" stroke="#c97d88" stroke-width="1.6" stroke-linecap="round"/>' +
      '</svg>';
  }

  function keyboardPreview(item) {
    const c = item.colors;
    let keys = '';
    for (let row = 0; row < 3; row++) {
      for (let col = 0; col < 7; col++) {
        const fill = row === 2 && col === 6 ? c.keyAccent : col === 0 || (row === 2 && col > 4) ? c.keyMod : c.keyAlpha;
        keys += '<rect x="' + (9 + col * 7.5) + '" y="' + (15 + row * 7.5) + '" width="6" height="6" rx="1.5" fill="' + fill + '"/>';
      }
    }
    return '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 84 52" width="60" height="38">' +
      '<g stroke="#30252a" stroke-width="1.4" stroke-linejoin="round">' +
      '<rect x="4" y="10" width="60" height="34" rx="6" fill="' + c.caseOuter + '"/>' +
      '<rect x="7" y="13" width="54" height="28" rx="4" fill="' + c.caseInner + '"/>' +
      '<g stroke-width="0.8">' + keys + '</g>' +
      '<rect x="68" y="18" width="13" height="22" rx="6.5" fill="' + c.mouseBody + '"/>' +
      '<rect x="73" y="21" width="3" height="6" rx="1.5" fill="' + c.mouseWheel + '"/>' +
      '</g></svg>';
  }

  function svgMarkup(item) {
    if (!item || typeof item !== 'object') return '';
    const known = BY_ID.get(item.id);
    if (!known) return '';
    if (known.kind === 'skin') return skinPreview(known);
    if (known.kind === 'keyboard') return keyboardPreview(known);
    return accessorySvg(known.id);
  }

  function svgDataUrl(item) {
    if (!item || typeof item !== 'object') return '';
    const known = BY_ID.get(item.id);
    return known && known.kind === 'accessory' ? accessoryDataUrl(known.id) : '';
  }

  // ---- workshop documents ----------------------------------------------------------------------

  const skinDocuments = new Map();

  function skinDocument(item) {
    const [fur, shade, chest, inner, tailTip, stripes, eyeL, eyeR] = item.palette;
    const [bodyWidth, headSize, cheekFullness, earSize, earPointiness, tailLength] = item.shape;
    return {
      format: 'zephlin-workshop-v1',
      formatVersion: 1,
      id: 'mb_' + item.id,
      name: item.names.en,
      author: 'Zephlin Studio',
      description: '',
      tags: [],
      createdAt: '2026-12-06T00:00:00Z',
      colors: {
        fur, bodyGradient: shade, chest, limbs: fur, paws: chest, pawPads: inner, earOuter: fur, earInner: inner,
        tail: fur, tailTip, stripes, eyeLeft: eyeL, eyeRight: eyeR, pupil: '#1b1a1f', nose: '#d48091',
        mouth: '#4b3832', mask: '#3a312d', whiskers: '#6d5f59', armCrease: shade, contour: '#30252a', maskAlpha: 0,
      },
      proportions: {
        build: 'standard', headSurface: 'dome', bodyWidth, headSize, cheekFullness, neckWidth: 1, earSize,
        earBaseWidth: 0.98, earPointiness, tailLength, tailThickness: 1.03, hindPawStagger: 0.5,
      },
      skeleton: { headOffsetY: 0, earSpread: 0, armSpread: 0, tailAngle: 0 },
      features: { showDefaultNose: true, showDefaultMouth: true, showWhiskers: true, showStripes: item.stripes },
      bezMarkings: item.markings.map((m, i) => ({
        id: 'mk_' + item.id + '_' + (i + 1), part: m.part, color: m.color, opacity: m.opacity,
        points: m.points.map((p) => p.slice()),
      })),
      partLayers: { ears: null, head: null, eyes: null, body: null, leftArm: null, rightArm: null, hindLegs: null, hindPaws: null, tail: null },
      accessories: item.accessories.filter((key) => has(ACC_ARTS, key)).map((key) => {
        const art = ACC_ARTS[key];
        return {
          id: 'acc_' + key, name: key, anchor: art.anchor, imageDataUrl: accessoryDataUrl(key),
          x: art.x, y: art.y, scale: art.scale, rotation: art.rotation || 0, opacity: 1, visible: true,
        };
      }),
      keyboard: null,
    };
  }

  function buildSkinPayload(item) {
    if (!item || typeof item !== 'object') return null;
    const known = BY_ID.get(item.id);
    if (!known || known.kind !== 'skin') return null;
    if (!skinDocuments.has(known.id)) skinDocuments.set(known.id, skinDocument(known));
    return skinDocuments.get(known.id);
  }

  function buildKeyboardPayload(item) {
    if (!item || typeof item !== 'object') return null;
    const known = BY_ID.get(item.id);
    if (!known || known.kind !== 'keyboard') return null;
    return {
      format: 'zephlin-keyboard-v1',
      formatVersion: 1,
      id: known.id,
      name: known.names.en,
      author: 'Zephlin Studio',
      tags: ['65%'],
      colors: Object.assign({}, known.colors),
      darkText: known.darkText,
    };
  }

  // ---- texts -----------------------------------------------------------------------------------

  function itemName(item, lang) {
    if (!item || typeof item !== 'object') return '';
    const names = item.names && typeof item.names === 'object' ? item.names : {};
    const l = normaliseLang(lang);
    if (has(names, l) && typeof names[l] === 'string') return names[l];
    if (has(names, 'en') && typeof names.en === 'string') return names.en;
    return typeof item.id === 'string' ? item.id : '';
  }

  window.ZephlinMysteryBox = Object.freeze({
    ITEMS,
    byId: (id) => (typeof id === 'string' && BY_ID.has(id) ? BY_ID.get(id) : null),
    svgMarkup,
    svgDataUrl,
    buildSkinPayload,
    buildKeyboardPayload,
    itemName,
    rarityLabel: (rarity, lang) => lookup(RARITY_LABELS, rarity, lang, typeof rarity === 'string' ? rarity : ''),
    kindLabel: (kind, lang) => lookup(KIND_LABELS, kind, lang, typeof kind === 'string' ? kind : ''),
    uiText: (key, lang) => lookup(UI_COPY, key, lang, key),
  });
})();
