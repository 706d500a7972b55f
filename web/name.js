// The name window: asks for the cat's name (and, on a first start, whether to launch at
// login), checks it the way the native side will, and sends it. The native side closes the
// window when the name is taken. Publishes window.ZephlinNamePage.
(function () {
  'use strict';

  // new-name title, rename title, intro, field label, placeholder, save button, invalid name,
  // save failure, load failure.
  const TEXTS = {
    en: ['Give your cat a name', 'Rename your cat',
      'This is what we\u2019ll call your cat, including on the leaderboard if you join.',
      'Cat\u2019s name', 'e.g. Mochi', 'That\u2019s the name!',
      'Use 1\u201320 letters, numbers, spaces or _ . -, with at least one letter or number. No links or offensive words.',
      'Could not save the name. Try again.', 'Could not open your cat\u2019s settings.'],
    zh: ['给你的小猫取个名字吧', '给小猫改个名字吧', '以后就这样叫它；如果你加入勤劳榜，也会用这个名字。',
      '小猫的名字', '比如：咪咪', '就叫这个',
      '请输入 1–20 个字符，至少有一个字母或数字，可用空格和 _ . -，不能包含链接或不雅用语。',
      '没能保存名字，请再试一次。', '无法打开小猫的设置。'],
    'zh-TW': ['幫你的小貓取個名字吧', '幫小貓改個名字吧', '以後就這樣叫牠；如果你加入勤勞榜，也會用這個名字。',
      '小貓的名字', '例如：咪咪', '就叫這個',
      '請輸入 1–20 個字元，至少有一個字母或數字，可用空格和 _ . -，不能包含連結或不雅用語。',
      '沒能儲存名字，請再試一次。', '無法開啟小貓的設定。'],
    ja: ['猫に名前をつけよう', '猫の名前を変えよう',
      'これからこの名前で呼びます。ランキングに参加すると、そこでもこの名前が使われます。',
      '猫の名前', '例：もち', 'この名前にする',
      '1〜20文字で、文字か数字を1つ以上含めてください。スペースと _ . - も使えます。リンクや不適切な言葉は使えません。',
      '名前を保存できませんでした。もう一度お試しください。', '猫の設定を開けませんでした。'],
    ko: ['고양이에게 이름을 지어 주세요', '고양이 이름 바꾸기',
      '앞으로 이 이름으로 부를게요. 리더보드에 참여하면 그곳에서도 이 이름을 써요.',
      '고양이 이름', '예: 모찌', '이 이름으로 할게요',
      '1–20자로 입력하고 글자나 숫자를 하나 이상 넣어 주세요. 공백과 _ . - 도 쓸 수 있어요. 링크나 불쾌한 말은 안 돼요.',
      '이름을 저장하지 못했어요. 다시 시도해 주세요.', '고양이 설정을 열 수 없어요.'],
    es: ['Ponle nombre a tu gato', 'Cambia el nombre de tu gato',
      'Así llamaremos a tu gato, también en la clasificación si te unes.',
      'Nombre del gato', 'p. ej. Mochi', '¡Ese es el nombre!',
      'Usa de 1 a 20 letras, números, espacios o _ . -, con al menos una letra o número. Sin enlaces ni palabras ofensivas.',
      'No se pudo guardar el nombre. Inténtalo de nuevo.', 'No se pudo abrir la configuración de tu gato.'],
  };
  // launch-at-login label, warning.
  const AUTOSTART_TEXTS = {
    en: ['Launch at login', 'Move the app to a permanent folder before enabling launch at login.'],
    zh: ['开机自动启动', '建议先把程序移到固定文件夹，再开启开机启动。'],
    'zh-TW': ['開機自動啟動', '建議先把程式移到固定資料夾，再開啟開機啟動。'],
    ja: ['ログイン時に起動', 'ログイン時の起動を有効にする前に、アプリを決まったフォルダーに移してください。'],
    ko: ['로그인할 때 실행', '로그인 시 실행을 켜기 전에 앱을 고정된 폴더로 옮겨 주세요.'],
    es: ['Iniciar con Windows', 'Mueve la aplicación a una carpeta permanente antes de activar el inicio automático.'],
  };
  const BLOCKED = ['fuck', 'shit', 'bitch', 'puta', 'mierda', 'くそ', 'クソ', '씨발', '시발', '操你', '傻逼', '傻屄', '幹你'];
  const TRIMMED = /^[\t\n\v\f\r \u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\ufeff]+|[\t\n\v\f\r \u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\ufeff]+$/g;
  const ALLOWED = /^[\p{L}\p{N} _.\-]+$/u;
  const LETTER_OR_DIGIT = /[\p{L}\p{N}]/u;
  const ADDRESS = /[\p{L}\p{N}-]\.(\p{L}{2}|\d{1,3}\.\d{1,3}\.\d)/iu;

  const shell = window.__ZEPHLIN_SHELL__;
  const $ = (id) => document.getElementById(id);
  let texts = TEXTS.en;
  let loaded = false;
  let busy = false;
  let offerAutostart = false;
  let warnAutostart = false;

  // What the native side stores: NFKC, trimmed, runs of spaces made one.
  function normalize(raw) {
    return String(raw).normalize('NFKC').replace(TRIMMED, '').split(' ').filter((p) => p !== '').join(' ');
  }

  function acceptable(name) {
    const length = Array.from(name).length;
    if (length < 1 || length > 20) return false;
    if (!ALLOWED.test(name) || !LETTER_OR_DIGIT.test(name)) return false;
    if (ADDRESS.test(name)) return false;
    const lower = name.toLowerCase();
    return !BLOCKED.some((word) => lower.includes(word));
  }

  function status(text) { $('status').textContent = text || ''; }

  function markInvalid() {
    status(texts[6]);
    $('name').classList.add('invalid');
    $('name').focus();
  }

  function updateWarning() {
    $('autostart-warning').hidden = !(warnAutostart && $('autostart').checked);
  }

  function setBusy(on) {
    busy = on;
    $('name').disabled = on;
    $('save').disabled = on;
  }

  function apply(view) {
    const lang = Object.prototype.hasOwnProperty.call(TEXTS, view.lang) ? view.lang : 'en';
    texts = TEXTS[lang];
    const autostart = AUTOSTART_TEXTS[lang];
    document.documentElement.lang = lang;
    const title = view.renaming ? texts[1] : texts[0];
    document.title = title;
    $('title').textContent = title;
    $('intro').textContent = texts[2];
    $('label').textContent = texts[3];
    $('name').placeholder = texts[4];
    $('name').value = typeof view.name === 'string' ? view.name : '';
    $('save').textContent = texts[5];
    $('autostart-label').textContent = autostart[0];
    $('autostart-warning').textContent = autostart[1];
    offerAutostart = view.offer_autostart === true;
    warnAutostart = view.warn_autostart === true;
    $('autostart-block').hidden = !offerAutostart;
    updateWarning();
    loaded = true;
    setBusy(false);
    $('name').focus();
    if (view.renaming) $('name').select();
  }

  function submit(event) {
    event.preventDefault();
    if (!loaded || busy) return;
    const name = normalize($('name').value);
    if (!acceptable(name)) {
      markInvalid();
      return;
    }
    setBusy(true);
    $('name').value = name;
    const autostart = offerAutostart ? $('autostart').checked : null;
    Promise.resolve(shell.invoke('set_cat_name', { name, autostart })).catch((error) => {
      setBusy(false);
      if (error === 'invalid') markInvalid();
      else status(texts[7]);
    });
  }

  function start() {
    $('form').addEventListener('submit', submit);
    $('name').addEventListener('input', () => {
      status('');
      $('name').classList.remove('invalid');
    });
    $('autostart').addEventListener('change', updateWarning);
    if (!shell || typeof shell.invoke !== 'function') {
      status(TEXTS.en[8]);
      return;
    }
    Promise.resolve(shell.invoke('cat_name_config', {})).then(apply, () => status(TEXTS.en[8]));
  }

  window.ZephlinNamePage = { normalize, acceptable };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
