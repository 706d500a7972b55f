// The invite card: how many friends were invited, what that unlocked, the
// invite link with its copy buttons, and the ripple, glow and reminder
// switches. It keeps no state: it draws the referral view it is given and
// sends the user's actions through the host's request function. Used by the
// settings page's invite tab and by the standalone invite page.
// Publishes window.ReferralUI.
(function () {
  'use strict';

  const RIPPLE_ENABLED_KEY = 'wxmr-key-ripple-enabled';
  const RIPPLE_MODE_KEY = 'wxmr-key-ripple-mode';
  const RIPPLE_MODES = ['auto', 'silver', 'gold', 'prism'];

  // Each hint table lists [lowest count, text]; the first step the count
  // reaches applies. ${left} is what is still needed for the next step.
  // Every other language, Spanish included, uses the English table.
  const I18N = {
    en: {
      showcase: '✨ Effect Preview ↗',
      invites: '{n} friends invited',
      refresh: '🔄 Refresh',
      copyMsg: '📋 Copy Invite Message',
      copyLink: '🔗 Copy Link',
      copiedMsg: 'Invite message copied!',
      copiedLink: 'Invite link copied!',
      unavailable: 'Invite link unavailable.',
      failed: 'Could not complete the action. Try again.',
      rippleTitle: 'Keystroke Ripple Effect',
      rippleSub: 'Radiates from each paw tap (1: Silver · 3: Gold · 5: Prismatic)',
      rippleAuto: 'Auto (Highest)',
      rippleSilver: '🤍 Silver Ripple',
      rippleGold: '💛 Gold Ripple',
      ripplePrism: '🌈 Prismatic Ripple',
      glowTitle: 'Cat Body Aura Glow',
      glowSub: 'Stacks seamlessly with keystroke ripples',
      nudgeTitle: 'Do not remind me again',
      shareTpl: 'Look at this tiny free desktop cat that types along with you & purrs when you pet it 🐱⌨️ Grab yours (Windows, 2.2 MB) and help me unlock keyboard ripples & auras ✨ ${url}',
      hint: [
        [200, () => '🎉 Legend! All Keystroke Ripples & 4 Collector Auras unlocked!'],
        [30, (n) => `All Ripples + Rainbow Aura unlocked! ${200 - n} more for Prismatic Halo 💎`],
        [5, (n) => `All 3 Ripples + Golden Aura unlocked! ${30 - n} more for Rainbow Aura 🌈`],
        [3, (n) => `Silver/Gold Ripples + Silver Glow unlocked! ${5 - n} more for Prismatic Ripple & Golden Aura 💛`],
        [1, (n) => `Silver Ripple + Silver Glow unlocked! ${3 - n} more for Gold Ripple 🤍`],
        [0, () => 'Invite 1 friend to download & open Zephlin to unlock Silver Ripple & Silver Glow!'],
      ],
    },
    zh: {
      showcase: '✨ 特效预览 ↗',
      invites: '已邀请 {n} 位好友',
      refresh: '🔄 刷新进度',
      copyMsg: '📋 复制邀请文案',
      copyLink: '🔗 复制链接',
      copiedMsg: '邀请文案已复制！',
      copiedLink: '邀请链接已复制！',
      unavailable: '邀请链接暂不可用。',
      failed: '操作未完成，请重试。',
      rippleTitle: '按键波纹特效',
      rippleSub: '每次爪子敲击都会泛起波纹（1：银色 · 3：金色 · 5：炫彩）',
      rippleAuto: '自动（最高）',
      rippleSilver: '🤍 银色波纹',
      rippleGold: '💛 金色波纹',
      ripplePrism: '🌈 炫彩波纹',
      glowTitle: '猫咪光环',
      glowSub: '可与按键波纹同时显示',
      nudgeTitle: '不再提醒我',
      shareTpl: '快来看这只免费的桌面小猫：你打字它也跟着敲，摸摸它还会呼噜 🐱⌨️ 领一只吧（Windows，2.2 MB），帮我解锁键盘波纹和光环 ✨ ${url}',
      hint: [
        [200, () => '🎉 传奇！已解锁全部按键波纹和 4 种收藏光环！'],
        [30, (n) => `已解锁全部波纹 + 彩虹光环！再邀请 ${200 - n} 位解锁炫彩光晕 💎`],
        [5, (n) => `已解锁 3 种波纹 + 金色光环！再邀请 ${30 - n} 位解锁彩虹光环 🌈`],
        [3, (n) => `已解锁银色/金色波纹 + 银色光环！再邀请 ${5 - n} 位解锁炫彩波纹和金色光环 💛`],
        [1, (n) => `已解锁银色波纹 + 银色光环！再邀请 ${3 - n} 位解锁金色波纹 🤍`],
        [0, () => '邀请 1 位好友下载并打开 Zephlin，即可解锁银色波纹和银色光环！'],
      ],
    },
    'zh-TW': {
      showcase: '✨ 特效預覽 ↗',
      invites: '已邀請 {n} 位好友',
      refresh: '🔄 重新整理進度',
      copyMsg: '📋 複製邀請文案',
      copyLink: '🔗 複製連結',
      copiedMsg: '邀請文案已複製！',
      copiedLink: '邀請連結已複製！',
      unavailable: '邀請連結暫時無法使用。',
      failed: '操作未完成，請再試一次。',
      rippleTitle: '按鍵波紋特效',
      rippleSub: '每次貓掌敲擊都會泛起波紋（1：銀色 · 3：金色 · 5：炫彩）',
      rippleAuto: '自動（最高）',
      rippleSilver: '🤍 銀色波紋',
      rippleGold: '💛 金色波紋',
      ripplePrism: '🌈 炫彩波紋',
      glowTitle: '貓咪光環',
      glowSub: '可與按鍵波紋同時顯示',
      nudgeTitle: '不再提醒我',
      shareTpl: '快來看這隻免費的桌面小貓：你打字牠也跟著敲，摸摸牠還會呼嚕 🐱⌨️ 領一隻吧（Windows，2.2 MB），幫我解鎖鍵盤波紋和光環 ✨ ${url}',
      hint: [
        [200, () => '🎉 傳奇！已解鎖全部按鍵波紋和 4 種收藏光環！'],
        [30, (n) => `已解鎖全部波紋 + 彩虹光環！再邀請 ${200 - n} 位解鎖炫彩光暈 💎`],
        [5, (n) => `已解鎖 3 種波紋 + 金色光環！再邀請 ${30 - n} 位解鎖彩虹光環 🌈`],
        [3, (n) => `已解鎖銀色/金色波紋 + 銀色光環！再邀請 ${5 - n} 位解鎖炫彩波紋和金色光環 💛`],
        [1, (n) => `已解鎖銀色波紋 + 銀色光環！再邀請 ${3 - n} 位解鎖金色波紋 🤍`],
        [0, () => '邀請 1 位好友下載並開啟 Zephlin，即可解鎖銀色波紋和銀色光環！'],
      ],
    },
    ja: {
      showcase: '✨ エフェクトを見る ↗',
      invites: '{n} 人の友だちを招待済み',
      refresh: '🔄 更新',
      copyMsg: '📋 招待メッセージをコピー',
      copyLink: '🔗 リンクをコピー',
      copiedMsg: '招待メッセージをコピーしました！',
      copiedLink: '招待リンクをコピーしました！',
      unavailable: '招待リンクを利用できません。',
      failed: '操作を完了できませんでした。もう一度お試しください。',
      rippleTitle: 'キー入力の波紋エフェクト',
      rippleSub: '肉球のタップごとに広がります（1：シルバー · 3：ゴールド · 5：プリズム）',
      rippleAuto: '自動（最高）',
      rippleSilver: '🤍 シルバーの波紋',
      rippleGold: '💛 ゴールドの波紋',
      ripplePrism: '🌈 プリズムの波紋',
      glowTitle: '猫のオーラ',
      glowSub: 'キー入力の波紋と一緒に表示できます',
      nudgeTitle: '今後は知らせない',
      shareTpl: 'いっしょにタイピングして、なでるとゴロゴロ言う無料のデスクトップ猫 🐱⌨️ あなたもどうぞ（Windows、2.2 MB）。キーボードの波紋とオーラの解放を手伝ってね ✨ ${url}',
      hint: [
        [5, () => '🎉 すべての波紋とゴールドのオーラを解放しました！'],
        [3, (n) => `シルバー/ゴールドの波紋とシルバーの光を解放！あと ${5 - n} 人でプリズムの波紋とゴールドのオーラ 💛`],
        [1, (n) => `シルバーの波紋とシルバーの光を解放！あと ${3 - n} 人でゴールドの波紋 🤍`],
        [0, () => '友だち 1 人が Zephlin をダウンロードして開くと、シルバーの波紋とシルバーの光が解放されます！'],
      ],
    },
    ko: {
      showcase: '✨ 효과 미리 보기 ↗',
      invites: '친구 {n}명 초대함',
      refresh: '🔄 새로 고침',
      copyMsg: '📋 초대 메시지 복사',
      copyLink: '🔗 링크 복사',
      copiedMsg: '초대 메시지를 복사했어요!',
      copiedLink: '초대 링크를 복사했어요!',
      unavailable: '초대 링크를 사용할 수 없어요.',
      failed: '작업을 완료하지 못했어요. 다시 시도해 주세요.',
      rippleTitle: '키 입력 물결 효과',
      rippleSub: '발바닥으로 두드릴 때마다 퍼져요 (1: 실버 · 3: 골드 · 5: 프리즘)',
      rippleAuto: '자동 (최고)',
      rippleSilver: '🤍 실버 물결',
      rippleGold: '💛 골드 물결',
      ripplePrism: '🌈 프리즘 물결',
      glowTitle: '고양이 오라',
      glowSub: '키 입력 물결과 함께 표시돼요',
      nudgeTitle: '다시 알리지 않기',
      shareTpl: '같이 타자를 치고 쓰다듬으면 골골대는 무료 데스크톱 고양이 🐱⌨️ 하나 데려가세요 (Windows, 2.2 MB). 키보드 물결과 오라를 여는 걸 도와주세요 ✨ ${url}',
      hint: [
        [5, () => '🎉 모든 물결과 골드 오라를 열었어요!'],
        [3, (n) => `실버/골드 물결과 실버 빛을 열었어요! ${5 - n}명 더 초대하면 프리즘 물결과 골드 오라 💛`],
        [1, (n) => `실버 물결과 실버 빛을 열었어요! ${3 - n}명 더 초대하면 골드 물결 🤍`],
        [0, () => '친구 1명이 Zephlin을 내려받아 열면 실버 물결과 실버 빛이 열려요!'],
      ],
    },
  };
  const LOCALES = { en: 'en', zh: 'zh-CN', 'zh-TW': 'zh-TW', ja: 'ja', ko: 'ko' };

  function table(lang) {
    return Object.prototype.hasOwnProperty.call(I18N, lang) ? I18N[lang] : I18N.en;
  }

  function formatCount(lang, n) {
    try {
      return new Intl.NumberFormat(LOCALES[lang] || 'en').format(n);
    } catch (err) {
      return String(n);
    }
  }

  function hintFor(texts, n) {
    for (const [lowest, text] of texts.hint) if (n >= lowest) return text(n);
    return texts.hint[texts.hint.length - 1][1](n);
  }

  // Builds an element; text always goes in as text, never as markup.
  function h(tag, props, ...children) {
    const el = document.createElement(tag);
    for (const [key, value] of Object.entries(props || {})) {
      if (value === null || value === undefined || value === false) continue;
      if (key === 'text') el.textContent = value;
      else if (key === 'class') el.className = value;
      else if (key.startsWith('on')) el.addEventListener(key.slice(2), value);
      else if (value === true) el.setAttribute(key, '');
      else el.setAttribute(key, String(value));
    }
    for (const child of children.flat()) if (child) el.append(child);
    return el;
  }

  function readStorage(key) {
    try {
      return window.localStorage.getItem(key);
    } catch (err) {
      return null;
    }
  }

  function writeStorage(key, value) {
    try {
      window.localStorage.setItem(key, value);
    } catch (err) {
      // Storage may be off; the choice then lasts until the page reloads.
    }
  }

  // The host gives a status element or a function that shows a text.
  function statusWriter(status) {
    if (typeof status === 'function') return status;
    return (text) => {
      if (status) status.textContent = text;
    };
  }

  async function copyText(text, field) {
    try {
      if (navigator.clipboard && typeof navigator.clipboard.writeText === 'function') {
        await navigator.clipboard.writeText(text);
        return true;
      }
    } catch (err) {
      // Falls back to the document's copy command below.
    }
    if (!field || !field.isConnected) return false;
    const kept = field.value;
    try {
      field.value = text;
      field.select();
      return document.execCommand('copy') === true;
    } catch (err) {
      return false;
    } finally {
      field.value = kept;
    }
  }

  function checkRow(id, title, sub, checked, onclick) {
    const box = h('input', { type: 'checkbox', 'data-id': id, id: 'referral-' + id, onclick });
    box.checked = !!checked;
    return h('label', { class: 'row referral-check', for: 'referral-' + id },
      h('span', { class: 'label' }, h('span', { class: 'referral-title', text: title }),
        sub ? h('span', { class: 'muted referral-sub', text: sub }) : null),
      box);
  }

  function render(state, request, status) {
    const s = state || {};
    const lang = typeof s.lang === 'string' ? s.lang : 'en';
    const texts = table(lang);
    const count = Number.isFinite(s.meritCount) && s.meritCount > 0 ? Math.floor(s.meritCount) : 0;
    const link = typeof s.referralLink === 'string' ? s.referralLink : typeof s.link === 'string' ? s.link : '';
    const show = statusWriter(status);
    const send = (name, args) => {
      try {
        return Promise.resolve(request(name, args));
      } catch (err) {
        return Promise.reject(err);
      }
    };

    const field = h('input', { type: 'text', class: 'url-field', readonly: true, 'data-id': 'referral-link', 'aria-label': texts.copyLink });
    field.value = link;
    const copy = (text, done) => {
      copyText(text, field).then((ok) => {
        if (!field.isConnected) return;
        show(ok ? done : texts.failed);
      });
    };

    const progress = h('progress', { class: 'referral-progress', max: 5 });
    progress.value = Math.min(5, count);

    const first = h('section', { class: 'card referral-card' },
      h('div', { class: 'row referral-head' },
        h('div', { class: 'label' },
          h('div', { class: 'referral-count', text: texts.invites.replace('{n}', formatCount(lang, count)) }),
          h('div', { class: 'muted referral-hint', text: hintFor(texts, count) })),
        h('div', { class: 'referral-actions' },
          h('button', { type: 'button', class: 'btn', 'data-id': 'open-showcase', text: texts.showcase,
            onclick: () => send('open_referral_showcase').catch(() => {}) }),
          h('button', { type: 'button', class: 'btn', 'data-id': 'refresh-merit', text: texts.refresh,
            onclick: () => send('refresh_referral_merit').catch(() => {}) }))),
      progress,
      h('div', { class: 'row referral-link-row' },
        field,
        h('button', { type: 'button', class: 'btn primary', 'data-id': 'copy-msg', text: texts.copyMsg, disabled: !link,
          onclick: () => copy(texts.shareTpl.replace('${url}', link), texts.copiedMsg) }),
        h('button', { type: 'button', class: 'btn', 'data-id': 'copy', text: texts.copyLink, disabled: !link,
          onclick: () => copy(link, texts.copiedLink) })),
      link ? null : h('p', { class: 'note referral-unavailable', text: texts.unavailable }));

    const storedMode = readStorage(RIPPLE_MODE_KEY);
    const mode = h('select', { 'data-id': 'ripple-mode', 'aria-label': texts.rippleTitle,
      onchange: (e) => writeStorage(RIPPLE_MODE_KEY, e.target.value) },
    RIPPLE_MODES.map((m) => h('option', { value: m,
      text: texts['ripple' + (m === 'auto' ? 'Auto' : m === 'prism' ? 'Prism' : m[0].toUpperCase() + m.slice(1))] })));
    mode.value = RIPPLE_MODES.includes(storedMode) ? storedMode : 'auto';
    const rippleOn = h('input', { type: 'checkbox', 'data-id': 'keyRippleEnabled', 'aria-label': texts.rippleTitle,
      onchange: (e) => writeStorage(RIPPLE_ENABLED_KEY, e.target.checked ? 'true' : 'false') });
    rippleOn.checked = readStorage(RIPPLE_ENABLED_KEY) !== 'false';

    // A switch that the native side owns: the click is undone at once and
    // the box follows the answer when the host draws it.
    const owned = (key, command) => (e) => {
      const wanted = e.target.checked;
      e.target.checked = !!s[key];
      send(command, { enabled: wanted }).catch(() => {});
    };

    const second = h('section', { class: 'card referral-card' },
      h('div', { class: 'row referral-ripple' },
        h('span', { class: 'label' }, h('span', { class: 'referral-title', text: texts.rippleTitle }),
          h('span', { class: 'muted referral-sub', text: texts.rippleSub })),
        mode, rippleOn),
      checkRow('meritGlowEnabled', texts.glowTitle, texts.glowSub, s.meritGlowEnabled,
        owned('meritGlowEnabled', 'set_merit_glow_enabled')),
      checkRow('referralNudgeOff', texts.nudgeTitle, null, s.referralNudgeOff,
        owned('referralNudgeOff', 'set_referral_nudge_off')));

    return [first, second];
  }

  function failed(lang) {
    return table(lang).failed;
  }

  window.ReferralUI = Object.freeze({ render, failed });
})();
