// The stats window: the user's own key presses and mouse metres for today,
// this week and all time, and the one place to join or leave the
// leaderboard. It asks again a second after each answer, so counts and a
// freshly given cat name show up while the window is open.
// Publishes window.ZephlinStatsPage.
(function () {
  'use strict';

  // title, period, keys, metres, today, this week, all time, join label,
  // privacy note, board button, save failed, load failed, join label with
  // {name}, name button, saved.
  const TEXTS = {
    en: ['My stats', 'Period', 'Key presses', 'Meters (approx.)', 'Today', 'This week', 'All time',
      'Join the leaderboard',
      'We send an anonymous install ID, your cat’s name, key count, mouse distance in meters, and app version; the server keeps only the country code derived from your IP.',
      'View leaderboard', 'Could not save your choice.', 'Could not load your stats.',
      'Let {name} join the leaderboard', 'Name your cat…', 'Saved.'],
    zh: ['我的统计', '时段', '按键次数', '米（约）', '今天', '本周', '累计', '加入勤劳榜',
      '加入后会发送匿名安装标识、小猫的名字、按键次数、鼠标移动距离（米）和版本；服务器不会保存 IP，只保留由 IP 推断出的国家或地区代码。',
      '查看勤劳榜', '无法保存设置。', '无法加载统计。', '让 {name} 上勤劳榜', '给小猫取名…', '已保存。'],
    'zh-TW': ['我的統計', '時段', '按鍵次數', '公尺（約）', '今天', '本週', '累計', '加入勤勞榜',
      '加入後會傳送匿名安裝識別碼、小貓的名字、按鍵次數、滑鼠移動距離（公尺）和版本；伺服器不會儲存 IP，只保留從 IP 推斷的國家或地區代碼。',
      '查看勤勞榜', '無法儲存設定。', '無法載入統計。', '讓 {name} 上勤勞榜', '給小貓取名…', '已儲存。'],
    ja: ['自分の統計', '期間', 'キー入力回数', 'メートル（目安）', '今日', '今週', '累計', 'ランキングに参加する',
      '匿名のインストール ID、猫の名前、キー入力数、マウスの移動距離（m）、アプリのバージョンが送信され、IP アドレスは保存せず、IP から判定した国・地域コードのみを保存します。',
      'ランキングを見る', '設定を保存できませんでした。', '統計を読み込めませんでした。',
      '{name}をランキングに参加させる', '猫に名前をつける…', '保存しました。'],
    ko: ['내 통계', '기간', '키 입력 횟수', '미터(약)', '오늘', '이번 주', '전체', '순위표 참여',
      '익명 설치 ID, 고양이 이름, 키 입력 횟수, 마우스 이동 거리(미터), 앱 버전을 보내며, 서버는 IP 주소를 저장하지 않고 IP로 확인한 국가 또는 지역 코드만 남깁니다.',
      '순위표 보기', '설정을 저장하지 못했어요.', '통계를 불러오지 못했어요.',
      '{name} 순위표에 참여시키기', '고양이 이름 짓기…', '저장했어요.'],
    es: ['Mis estadísticas', 'Período', 'Pulsaciones', 'Metros (aprox.)', 'Hoy', 'Esta semana', 'Total histórico',
      'Participar en la clasificación',
      'Enviamos un identificador anónimo de instalación, el nombre de tu gato, las pulsaciones, la distancia del ratón en metros y la versión de la app; el servidor guarda el código de país obtenido a partir de tu IP, no la IP.',
      'Ver clasificación', 'No se pudo guardar tu elección.', 'No se pudieron cargar tus estadísticas.',
      'Dejar que {name} participe en la clasificación', 'Ponle un nombre a tu gato…', 'Guardado.'],
  };
  const LOCALES = { en: 'en', zh: 'zh-CN', 'zh-TW': 'zh-TW', ja: 'ja', ko: 'ko', es: 'es' };
  const REFRESH_MS = 1000;

  const shell = window.__ZEPHLIN_SHELL__;
  const $ = (id) => document.getElementById(id);
  let lang = 'en';
  let texts = TEXTS.en;
  let view = null;
  let changing = false;
  let changes = 0;

  function invoke(name, args) {
    if (!shell || typeof shell.invoke !== 'function') return Promise.reject(null);
    try {
      return Promise.resolve(shell.invoke(name, args || {}));
    } catch (err) {
      return Promise.reject(err);
    }
  }

  function setStatus(text) {
    $('status').textContent = text || '';
  }

  function number(value, maxDigits) {
    const n = Number.isFinite(value) ? value : 0;
    try {
      return new Intl.NumberFormat(LOCALES[lang] || 'en', { maximumFractionDigits: maxDigits }).format(n);
    } catch (err) {
      return String(n);
    }
  }

  function applyLanguage(code) {
    lang = Object.prototype.hasOwnProperty.call(TEXTS, code) ? code : 'en';
    texts = TEXTS[lang];
    document.documentElement.lang = lang;
    document.title = texts[0];
    for (const [id, index] of [['title', 0], ['period', 1], ['keys', 2], ['meters', 3], ['privacy', 8],
      ['board', 9], ['nameCat', 13]]) $(id).textContent = texts[index];
  }

  function catName() {
    return view && typeof view.catName === 'string' && view.catName ? view.catName : null;
  }

  function drawCounts() {
    const rows = (Array.isArray(view.counts) ? view.counts : []).slice(0, 3).map((counts, i) => {
      const row = document.createElement('tr');
      const head = document.createElement('th');
      head.scope = 'row';
      head.textContent = texts[4 + i];
      const keys = document.createElement('td');
      keys.textContent = number(counts && counts.keys, 0);
      const meters = document.createElement('td');
      meters.textContent = number(counts && counts.meters, 2);
      row.append(head, keys, meters);
      return row;
    });
    $('counts').replaceChildren(...rows);
  }

  function drawControls() {
    const name = catName();
    const sharing = !!(view && view.sharing === true);
    const box = $('join');
    $('joinLabel').hidden = !name && !sharing;
    box.disabled = (!name && !sharing) || changing;
    box.checked = sharing;
    // The name is the user's: it goes in as text.
    $('joinText').textContent = name ? texts[12].replace('{name}', name) : texts[7];
    $('nameCat').hidden = !!name;
  }

  function show(answer) {
    view = answer;
    drawCounts();
    drawControls();
  }

  function scheduleRefresh() {
    setTimeout(() => {
      const started = changes;
      invoke('my_stats').then((answer) => {
        if (!changing && started === changes && answer && typeof answer === 'object') show(answer);
      }, () => {}).finally(scheduleRefresh);
    }, REFRESH_MS);
  }

  function onJoinChange(e) {
    if (changing || !view) return;
    const join = e.target.checked;
    changing = true;
    changes += 1;
    drawControls();
    $('join').checked = join;
    invoke('set_leaderboard', { join }).then(() => {
      view = Object.assign({}, view, { sharing: join });
      setStatus(texts[14]);
    }, () => {
      setStatus(texts[10]);
    }).finally(() => {
      changing = false;
      drawControls();
    });
  }

  function start() {
    $('join').addEventListener('change', onJoinChange);
    $('nameCat').addEventListener('click', () => invoke('open_cat_name').catch(() => setStatus(texts[10])));
    $('board').addEventListener('click', () => invoke('open_leaderboard').catch(() => {}));
    invoke('my_stats').then((answer) => {
      if (!answer || typeof answer !== 'object') throw new Error('no stats');
      applyLanguage(answer.lang);
      show(answer);
      scheduleRefresh();
    }).catch(() => {
      setStatus(texts[11]);
    });
  }

  window.ZephlinStatsPage = Object.freeze({ view: () => view, changing: () => changing });
  applyLanguage('en');
  start();
})();
