// The settings window's page: it draws everything from the native side's settings view,
// sends each change as one command, and draws again from a fresh view. Controls never
// change their own state: the next view does. Also the release notes and the
// mystery-box theatre.
(function () {
  'use strict';

  const shell = window.__ZEPHLIN_SHELL__;
  const FOR_SETTINGS = { target: 'settings' };
  const NEWS_SEEN_KEY = 'wxmr-news-seen';

  const TABS = [
    ['news', '📢'], ['cats', '🐱'], ['behavior', '🐾'], ['reminders', '⏰'],
    ['data', '🏆'], ['invite', '✨'], ['general', '⚙️'],
  ];
  const ALWAYS_WATCHED = ['lang', 'text', 'catHidden', 'resumeAvailable', 'hiddenReason', 'blockingReason'];
  const WATCHED = {
    news: ['version'],
    cats: ['presets', 'skins', 'sizes', 'catName', 'opacity', 'showKeyboard', 'showMouse', 'keyColor', 'deskColor',
      'mouseColor', 'customCatsEnabled', 'mysteryBox'],
    behavior: ['showLabels', 'showNametag', 'locked', 'clickThrough', 'hideFullscreen', 'greenScreen', 'hideSeek', 'away',
      'shiftHandoverEnabled', 'catFishEnabled', 'fishConnected', 'passwordPrivacy', 'autoGameEscort', 'musicHeadphones',
      'manualPause', 'obsEnabled', 'obsOnly', 'obsUrl'],
    reminders: ['reminders'],
    data: ['today', 'total'],
    invite: ['meritCount', 'tier', 'next', 'meritGlowEnabled', 'referralNudgeOff', 'referralLink'],
    general: ['displays', 'display', 'displayFallback', 'language', 'autostart', 'autoUpdate', 'msix', 'version'],
  };
  const LANGUAGES = [
    ['auto', null], ['zh', '简体中文'], ['zh-TW', '繁體中文'], ['en', 'English'], ['ja', '日本語'], ['ko', '한국어'], ['es', 'Español'],
  ];
  const PRESET_AVATARS = {
    0: ['#1e1b24', '#4a404c', '#d4ff3b', false, false],
    1: ['#f4a652', '#ffd8b8', '#9fd35a', true, false],
    3: ['#fbf7f0', '#ffd6cc', '#e8c046', false, true],
    4: ['#9aa6b8', '#d5dce6', '#f2b23e', false, false],
    5: ['#b39466', '#dfd0ba', '#bddb52', true, false],
    6: ['#dba867', '#f5d5a6', '#81b568', true, false],
  };
  const OTHER_AVATAR = ['#e8c6a0', '#f6d8c8', '#7d9e54', false, false];

  let state = null;
  let draft = null;
  let category = 'cats';
  let busy = false;
  let loading = false;
  let refreshQueued = false;

  const $ = (id) => document.getElementById(id);

  function invoke(name, args) {
    if (!shell || typeof shell.invoke !== 'function') return Promise.reject('unavailable');
    try {
      return Promise.resolve(shell.invoke(name, args || {}));
    } catch (err) {
      return Promise.reject(err);
    }
  }

  function listen(event, handler) {
    if (!shell || typeof shell.listen !== 'function') return Promise.reject('unavailable');
    try {
      return Promise.resolve(shell.listen(event, (message) => handler(message ? message.payload : undefined), FOR_SETTINGS));
    } catch (err) {
      return Promise.reject(err);
    }
  }

  // ---- texts ----

  function t(key) {
    const texts = state && state.text;
    return texts && typeof texts[key] === 'string' ? texts[key] : key;
  }

  function tf(key, values) {
    let text = t(key);
    for (const name of Object.keys(values)) text = text.split('{' + name + '}').join(String(values[name]));
    return text;
  }

  function formatNumber(n) {
    try {
      return new Intl.NumberFormat(state ? state.lang : 'en', { maximumFractionDigits: 1 }).format(n);
    } catch (err) {
      return String(Math.round(n * 10) / 10);
    }
  }

  // Builds an element; outside text only ever goes in as text.
  function h(tag, props, ...children) {
    const node = document.createElement(tag);
    for (const [key, value] of Object.entries(props || {})) {
      if (value === undefined || value === null || value === false) continue;
      if (key === 'class') node.className = value;
      else if (key === 'text') node.textContent = value;
      else if (key.startsWith('on')) node.addEventListener(key.slice(2), value);
      else if (key === 'value') node.value = value;
      else node.setAttribute(key, value === true ? '' : value);
    }
    for (const child of children.flat()) {
      if (child === null || child === undefined || child === false) continue;
      node.append(child instanceof Node ? child : document.createTextNode(String(child)));
    }
    return node;
  }

  function setStatus(text) {
    $('status').textContent = text || '';
  }

  // ---- release notes ----

  // The stored seen mark; `ok` is false when local storage cannot be read.
  function newsSeen() {
    try {
      return { ok: true, value: window.localStorage.getItem(NEWS_SEEN_KEY) };
    } catch (err) {
      return { ok: false, value: null };
    }
  }

  function newsUnseen() {
    return !!state && newsSeen().value !== state.version;
  }

  function markNewsSeen() {
    if (!state) return;
    try {
      window.localStorage.setItem(NEWS_SEEN_KEY, state.version);
    } catch (err) {
      // Without storage the dot simply stays.
    }
  }

  function newsLines(entry) {
    const lines = entry[state.lang] || entry.en;
    return Array.isArray(lines) ? lines : [];
  }

  function renderNews() {
    const list = Array.isArray(window.ZEPHLIN_NEWS) ? window.ZEPHLIN_NEWS : [];
    if (list.length === 0) return [];
    const [first, ...older] = list;
    const lines = (entry) => h('ul', { class: 'news-lines' }, newsLines(entry).map((line) => h('li', { text: line })));
    const current = h('section', { class: 'news-current' },
      h('div', { class: 'news-head' },
        h('span', { class: 'news-version' }, 'v', h('b', { text: first.v })),
        h('span', { class: 'news-date', text: first.date }),
        first.v === state.version ? h('span', { class: 'news-badge', text: t('newsCurrent') }) : null),
      lines(first));
    if (older.length === 0) return [current];
    return [current, h('section', { class: 'news-older' },
      h('h3', { text: t('newsOlder') }),
      older.map((entry) => h('details', {},
        h('summary', {}, 'v' + entry.v + ' ', h('span', { class: 'news-date', text: entry.date })),
        lines(entry))))];
  }

  // ---- commands ----

  async function perform(name, args) {
    if (busy) {
      refresh();
      return false;
    }
    busy = true;
    setStatus('');
    let ok = true;
    try {
      await invoke(name, args);
    } catch (err) {
      ok = false;
      const code = typeof err === 'string' ? err : '';
      setStatus(code === 'obsStart' ? t('obsFailed') : code === 'invalid' ? t('invalidName') : t('failed'));
    }
    await refresh();
    render();
    busy = false;
    return ok;
  }

  const act = (id) => perform('settings_action', { id });
  const setVal = (key, value) => perform('settings_set', { key, value });

  function watchedChanged(before, after) {
    const keys = ALWAYS_WATCHED.concat(WATCHED[category] || []);
    return keys.some((key) => JSON.stringify(before[key]) !== JSON.stringify(after[key]));
  }

  function openTab(key) {
    category = key;
    setStatus('');
    $('main').scrollTop = 0;
  }

  async function refresh() {
    if (loading) {
      refreshQueued = true;
      return;
    }
    loading = true;
    try {
      do {
        refreshQueued = false;
        let view;
        try {
          view = await invoke('settings_get');
        } catch (err) {
          setStatus(state ? t('failed') : '⚠');
          break;
        }
        if (!view || typeof view !== 'object') {
          setStatus(state ? t('failed') : '⚠');
          break;
        }
        let opening = null;
        if (view.openInvite) {
          opening = 'invite';
        } else if (view.openNews) {
          opening = 'news';
        } else if (!state) {
          const seen = newsSeen();
          if (seen.ok && seen.value !== view.version) opening = 'news';
        }
        if (opening) openTab(opening);
        const redraw = !!opening || !state || watchedChanged(state, view);
        state = view;
        if (redraw) render();
        if (opening === 'invite') invoke('refresh_referral_merit').catch(() => {});
      } while (refreshQueued);
    } finally {
      loading = false;
    }
  }

  // ---- controls ----

  // A switch that sends settings_set with the new value.
  function settingSwitch(key, label, extra) {
    return switchRow(label, !!state[key], 'set:' + key, () => setVal(key, !state[key]), extra);
  }

  // A switch that runs a menu toggle.
  function menuSwitch(id, member, label, extra) {
    return switchRow(label, !!state[member], 'act:' + id, () => act(id), extra);
  }

  function switchRow(label, on, dataId, onClick, extra) {
    const opts = extra || {};
    const labelId = 'l-' + dataId.replace(/[^A-Za-z0-9-]/g, '-');
    const descId = opts.note ? labelId + '-desc' : null;
    const control = h('button', {
      type: 'button', role: 'switch', class: 'switch' + (opts.small ? ' small' : ''), 'data-id': dataId,
      'aria-checked': on ? 'true' : 'false', 'aria-labelledby': labelId, 'aria-describedby': descId,
      disabled: opts.disabled, onclick: onClick,
    });
    const row = h('div', { class: 'row' }, h('span', { class: 'label', id: labelId, text: label }), control);
    if (!opts.note) return row;
    return h('div', {}, row, h('div', { class: 'note', id: descId, text: opts.note }));
  }

  function button(label, dataId, onClick, opts) {
    const o = opts || {};
    return h('button', {
      type: 'button', class: 'btn' + (o.primary ? ' primary' : '') + (o.danger ? ' danger' : '') + (o.extraClass ? ' ' + o.extraClass : ''),
      'data-id': dataId, disabled: o.disabled, 'aria-pressed': o.pressed === undefined ? null : String(!!o.pressed),
      onclick: onClick,
    }, label);
  }

  function card(title, ...children) {
    return h('section', { class: 'card' }, title ? h('h3', { text: title }) : null, ...children);
  }

  function catAvatarSvg(presetId) {
    const [coat, ear, eye, stripes, calico] = PRESET_AVATARS[presetId] || OTHER_AVATAR;
    const ns = 'http://www.w3.org/2000/svg';
    const svg = document.createElementNS(ns, 'svg');
    svg.setAttribute('viewBox', '0 0 60 52');
    svg.setAttribute('width', '46');
    svg.setAttribute('height', '40');
    svg.setAttribute('aria-hidden', 'true');
    const add = (tag, attrs) => {
      const node = document.createElementNS(ns, tag);
      for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, v);
      svg.append(node);
    };
    const line = { stroke: '#4a3525', 'stroke-width': '2', 'stroke-linejoin': 'round' };
    add('path', Object.assign({ d: 'M9 22 L11 3 L24 13 Z', fill: coat }, line));
    add('path', Object.assign({ d: 'M51 22 L49 3 L36 13 Z', fill: coat }, line));
    add('path', { d: 'M12.5 17 L13.5 8 L20 13 Z', fill: ear });
    add('path', { d: 'M47.5 17 L46.5 8 L40 13 Z', fill: ear });
    add('ellipse', Object.assign({ cx: '30', cy: '30', rx: '22', ry: '19', fill: coat }, line));
    if (calico) {
      add('path', { d: 'M10 26 Q14 14 24 14 Q22 24 12 33 Z', fill: '#ee9a48' });
      add('path', { d: 'M50 26 Q46 14 37 14 Q39 22 48 32 Z', fill: '#3a3434' });
      add('ellipse', { cx: '30', cy: '30', rx: '22', ry: '19', fill: 'none', stroke: '#4a3525', 'stroke-width': '2' });
    }
    if (stripes) {
      for (const x of [25, 30, 35]) add('path', { d: `M${x} 12 L${x} 18`, stroke: '#8a5020', 'stroke-width': '2', 'stroke-linecap': 'round' });
    }
    for (const x of [21, 39]) {
      add('ellipse', { cx: String(x), cy: '28', rx: '4', ry: '4.6', fill: eye });
      add('ellipse', { cx: String(x), cy: '28.5', rx: '1.8', ry: '3.4', fill: '#231814' });
      add('circle', { cx: String(x + 1.2), cy: '26.6', r: '1', fill: '#ffffff' });
    }
    add('path', { d: 'M27 36 Q30 39 30 36 Q30 39 33 36', fill: 'none', stroke: '#c97d88', 'stroke-width': '1.6', 'stroke-linecap': 'round' });
    add('ellipse', { cx: '15', cy: '36', rx: '4', ry: '2.4', fill: '#ff9e9e', opacity: '.45' });
    add('ellipse', { cx: '45', cy: '36', rx: '4', ry: '2.4', fill: '#ff9e9e', opacity: '.45' });
    return svg;
  }

  // ---- tabs ----

  function renderCats() {
    const out = [];
    out.push(card(t('presets'), h('div', { class: 'presets' }, (state.presets || []).map((item) =>
      button([catAvatarSvg(item.presetId), h('span', { text: item.label })], item.id, () => act(item.id),
        { pressed: item.selected, extraClass: 'preset' })))));
    if (Array.isArray(state.skins) && state.skins.length > 0) {
      out.push(card(t('installed'), h('div', { class: 'chips' }, state.skins.map((item) =>
        button(item.label, item.id, () => act(item.id), { pressed: item.selected })))));
    }
    const catalogue = window.ZephlinMysteryBox;
    const box = state.mysteryBox;
    if (catalogue && box) {
      const left = Math.max(0, (box.nextMilestone || 300) - (box.totalKeys || 0));
      out.push(card(null,
        h('div', { class: 'row' }, h('h3', { class: 'label', style: 'margin:0', text: '🎁 ' + t('mysteryBoxTitle') }),
          h('span', { class: 'pill', text: (box.unlocked || []).length + '/' + box.totalItems })),
        h('div', { class: 'mb-card-row' },
          box.pendingBoxes > 0 ? button('🎁 ' + tf('mysteryBoxOpen', { n: box.pendingBoxes }), 'mb-open', () => openMysteryReveal(), { primary: true }) : null,
          button('📚 ' + t('mysteryBoxGallery'), 'mb-gallery', () => openGallery()),
          button('📨 ' + t('mysteryBoxInvite'), 'mb-invite', () => {
            openTab('invite');
            render();
            invoke('refresh_referral_merit').catch(() => {});
          })),
        h('div', { class: 'muted', text: tf('mysteryBoxNext', { n: formatNumber(left) }) + ' · ' + t('mysteryBoxHint') })));
    }
    const nameField = h('input', {
      type: 'text', 'data-id': 'name', title: t('rename'), value: draft !== null ? draft : (state.catName || ''),
      oninput: (e) => { draft = e.target.value; },
    });
    const nameForm = h('form', {
      class: 'row', onsubmit: async (e) => {
        e.preventDefault();
        const name = nameField.value;
        if (await perform('set_cat_name', { name })) {
          if (draft === name) draft = null;
          setStatus(t('saved'));
        }
      },
    }, h('span', { text: t('name') }), nameField, h('button', { type: 'submit', class: 'btn primary', 'data-id': 'name-save' }, t('save')));
    const pill = h('span', { class: 'pill', hidden: true });
    const slider = h('input', {
      type: 'range', min: '0.3', max: '1', step: '0.05', 'data-id': 'opacity', value: String(state.opacity),
      'aria-label': t('opacity'),
      oninput: (e) => { pill.hidden = false; pill.textContent = Math.round(Number(e.target.value) * 100) + '%'; },
      onchange: (e) => { pill.hidden = true; setVal('opacity', Number(e.target.value)); },
    });
    out.push(card(null, nameForm,
      h('div', { class: 'row' }, h('span', { class: 'label', text: t('size') }),
        h('div', { class: 'segments' }, (state.sizes || []).map((item) =>
          button(item.label, item.id, () => act(item.id), { pressed: item.selected })))),
      h('div', { class: 'row' }, h('span', { text: t('opacity') }), slider, pill)));
    out.push(card(t('peripherals'),
      settingSwitch('showKeyboard', t('keyboard'), { small: true }),
      settingSwitch('showMouse', t('mouse'), { small: true }),
      h('div', { class: 'note', text: t('mysteryBoxPeripheralHint') })));
    return out;
  }

  async function copyObsUrl(field) {
    const url = state.obsUrl;
    try {
      await navigator.clipboard.writeText(url);
      setStatus(t('obsCopied'));
      return;
    } catch (err) {
      // Fall back to the document's copy command.
    }
    try {
      field.select();
      setStatus(document.execCommand('copy') ? t('obsCopied') : t('failed'));
    } catch (err) {
      setStatus(t('failed'));
    }
  }

  function renderBehavior() {
    const url = h('input', { type: 'text', class: 'url-field', readonly: true, dir: 'ltr', 'data-id': 'obs-url',
      value: state.obsUrl || '', disabled: !state.obsUrl, 'aria-label': t('obsUrl') });
    const obs = card(t('obsTitle'),
      settingSwitch('obsEnabled', t('obsEnabled')),
      settingSwitch('obsOnly', t('obsOnly'), { disabled: state.obsUrl === null }),
      h('div', { class: 'row' }, url, button(t('obsCopy'), 'obs-copy', () => copyObsUrl(url), { disabled: !state.obsUrl })),
      h('div', { class: 'note', text: state.obsEnabled && state.obsUrl === null ? t('obsFailed') : t('obsSetup') }));
    const handover = card(null, settingSwitch('shiftHandoverEnabled', t('shiftHandover')));
    const fish = card(null,
      settingSwitch('catFishEnabled', t('catFish')),
      h('div', { class: 'row muted' }, state.fishConnected ? h('span', { text: t('fishConnected') })
        : [h('span', { text: t('fishMissing') + ' · ' }), button(t('fishDownload'), 'fish-download', () => act('fish-download'))]),
      menuSwitch('toggle:labels', 'showLabels', t('showLabels')),
      settingSwitch('showNametag', t('showNametag')),
      settingSwitch('locked', t('locked')),
      menuSwitch('toggle:clickThrough', 'clickThrough', t('clickThrough')),
      menuSwitch('toggle:hideFullscreen', 'hideFullscreen', t('hideFullscreen')),
      settingSwitch('greenScreen', t('greenScreen')));
    const privacy = card(null, settingSwitch('passwordPrivacy', t('passwordPrivacy'), { note: t('passwordPrivacyDesc') }));
    const pause = card(null,
      settingSwitch('manualPause', t('manualPause')),
      settingSwitch('autoGameEscort', t('autoGameEscort'), { note: t('autoGameEscortDesc') }),
      settingSwitch('musicHeadphones', t('musicHeadphones')));
    const seek = card(null,
      menuSwitch('toggle:hideSeek', 'hideSeek', t('hideSeek')),
      h('div', { class: 'row' }, h('span', { class: 'label', text: t('quickActions') }),
        button(t('callCat'), 'action:callCat', () => act('action:callCat'), { disabled: !state.away }),
        button(t('dock'), 'action:dock', () => act('action:dock'))));
    return [obs, handover, fish, privacy, pause, seek];
  }

  function renderReminders() {
    return [
      card(t('rest'), h('div', { class: 'chips' }, (state.reminders || []).map((item) =>
        button((item.selected ? '🐾 ' : '') + item.label, item.id, () => act(item.id), { pressed: item.selected })))),
      card(null, h('div', { class: 'tip' }, h('span', { class: 'icon', text: '☕' }),
        h('div', {}, h('div', { class: 'title', text: t('reminderTipTitle') }), h('div', { class: 'muted', text: t('reminderTip') })))),
    ];
  }

  function renderData() {
    const today = state.today || { keys: 0, meters: 0 };
    const total = state.total || { keys: 0, meters: 0 };
    const box = (title, big, line) => h('div', { class: 'card stat' },
      h('div', { class: 'muted', text: title }), h('div', { class: 'big', text: big }), h('div', { class: 'muted', text: line }));
    return [
      h('div', { class: 'stats' },
        box('⌨️ ' + t('today') + ' · ' + t('keys'), formatNumber(today.keys), t('total') + ' ' + formatNumber(total.keys)),
        box('🖱️ ' + t('today') + ' · ' + t('meters'), formatNumber(today.meters) + ' m', t('total') + ' ' + formatNumber(total.meters) + ' m')),
      card(null, h('div', { class: 'row' }, h('span', { class: 'label', text: '🏆 ' + t('stats') }),
        button(t('details'), 'action:stats', () => act('action:stats'), { primary: true }))),
    ];
  }

  function renderInvite() {
    const ui = window.ReferralUI;
    if (!ui || typeof ui.render !== 'function') return [];
    try {
      const nodes = ui.render(state, (name, args) => perform(name, args), setStatus);
      return (Array.isArray(nodes) ? nodes : [nodes]).filter((node) => node instanceof Node);
    } catch (err) {
      console.error('Invite card:', err);
      return [];
    }
  }

  function renderGeneral() {
    const displays = Array.isArray(state.displays) ? state.displays : [];
    const select = h('select', {
      'data-id': 'display', disabled: displays.length === 0, 'aria-label': t('display'),
      'aria-describedby': state.displayFallback ? 'display-fallback' : null,
      onchange: (e) => { if (e.target.value) setVal('display', e.target.value); },
    },
    state.displayFallback ? h('option', { value: '', disabled: true, text: t('displayDisconnected') }) : null,
    displays.map((d) => h('option', { value: d.id, text: d.label })));
    select.value = state.displayFallback ? '' : (state.display || '');
    const language = h('select', {
      'data-id': 'language', 'aria-label': t('language'),
      onchange: (e) => setVal('language', e.target.value),
    }, LANGUAGES.map(([code, label]) => h('option', { value: code, text: label === null ? t('langAuto') : label })));
    language.value = state.language;
    const rows = [
      card(null,
        h('div', { class: 'row' }, h('span', { class: 'label', text: t('display') }), select),
        state.displayFallback ? h('div', { class: 'note', id: 'display-fallback', text: t('displayFallback') }) : null,
        h('div', { class: 'row' }, h('span', { class: 'label', text: t('language') }), language)),
      card(null,
        menuSwitch('toggle:autostart', 'autostart', t('autostart')),
        state.msix ? null : menuSwitch('toggle:autoUpdate', 'autoUpdate', t('autoUpdate'))),
      card(null,
        h('div', { class: 'row' }, h('span', { class: 'label', text: t('version') }), h('span', { class: 'pill', text: 'v' + state.version }),
          state.msix ? null : button(t('checkUpdates'), 'action:checkUpdates', () => act('action:checkUpdates'))),
        h('div', { class: 'row' }, h('span', { class: 'label' }), button(t('website'), 'action:website', () => act('action:website')))),
      card(null, h('div', { class: 'tip' }, h('span', { class: 'icon', text: '🔒' }),
        h('div', {}, h('div', { class: 'title', text: t('privacyTitle') }), h('div', { class: 'muted', text: t('privacyBody') })))),
      h('div', { class: 'end' }, button(t('quit'), 'action:quit', () => act('action:quit'), { danger: true })),
    ];
    return rows;
  }

  const RENDERERS = {
    news: renderNews, cats: renderCats, behavior: renderBehavior, reminders: renderReminders,
    data: renderData, invite: renderInvite, general: renderGeneral,
  };

  function renderBanner() {
    const banner = $('quick-resume');
    banner.replaceChildren();
    banner.hidden = !state.catHidden;
    if (!state.catHidden) return;
    banner.append(h('div', { class: 'texts' }, h('div', { text: t(state.hiddenReason) }),
      state.blockingReason ? h('div', { class: 'blocking', text: t(state.blockingReason) }) : null));
    // append() would write a missing button as the text "null".
    if (state.resumeAvailable) banner.append(button(t('resumeCat'), 'action:resumeCat', () => act('action:resumeCat'), { primary: true }));
  }

  function renderTabs() {
    const unseen = newsUnseen();
    let relabelled = false;
    for (const node of $('tabs').children) {
      const key = node.dataset.tab;
      const label = node.querySelector('.tab-label');
      if (label.textContent !== t(key)) {
        label.textContent = t(key);
        relabelled = true;
      }
      if (key === category) node.setAttribute('aria-current', 'page');
      else node.removeAttribute('aria-current');
      node.classList.toggle('has-dot', key === 'news' && unseen && category !== 'news');
    }
    if (relabelled) fitTabLabels();
  }

  // A label with a word wider than its pill (long Spanish words in the narrow sidebar) is set
  // smaller: all such labels of a language share the largest of these sizes at which each fits.
  // They are measured as the current tab draws them, in bold, so that choosing a tab never
  // changes a label's size.
  const LONG_LABEL_SIZES = ['12.5px', '12px', '11.5px', '11px'];

  function fitTabLabels() {
    const tabs = $('tabs');
    const nodes = [...tabs.children];
    const overflows = (node) => {
      const label = node.querySelector('.tab-label');
      return label.scrollWidth > label.clientWidth;
    };
    for (const node of nodes) node.classList.remove('long-label');
    tabs.classList.add('fitting');
    const long = nodes.filter(overflows);
    for (const node of long) node.classList.add('long-label');
    if (long.length > 0) {
      // The last size stays even when a label is still too wide: it then breaks inside its pill.
      for (const size of LONG_LABEL_SIZES) {
        tabs.style.setProperty('--long-label-size', size);
        if (!long.some(overflows)) break;
      }
    }
    tabs.classList.remove('fitting');
  }

  function render() {
    if (!state) return;
    const active = document.activeElement;
    const focusId = active && ($('content').contains(active) || $('quick-resume').contains(active))
      ? active.getAttribute('data-id') : null;
    const selection = focusId === 'name' ? [active.selectionStart, active.selectionEnd] : null;

    document.documentElement.lang = state.lang;
    document.title = 'Zephlin · ' + t('settings');
    $('nav-title').textContent = t('settings');
    $('brand-sub').textContent = t('brandSub');
    $('page-title').textContent = t(category);
    renderTabs();
    renderBanner();
    if (category === 'news') markNewsSeen();
    $('content').replaceChildren(...RENDERERS[category]());
    $('workshop-card').hidden = true;

    if (focusId) {
      const again = [...document.querySelectorAll('[data-id]')].find((n) => n.getAttribute('data-id') === focusId);
      if (again && !again.disabled) {
        again.focus();
        if (selection) again.setSelectionRange(selection[0], selection[1]);
      }
    }
  }

  function buildTabs() {
    // The labels are hidden in a narrow window: they are fitted again when they come back.
    let width = 0;
    new ResizeObserver(([entry]) => {
      if (entry.contentRect.width === width) return;
      width = entry.contentRect.width;
      fitTabLabels();
    }).observe($('tabs'));
    for (const [key, icon] of TABS) {
      $('tabs').append(h('button', {
        type: 'button', class: 'tab', role: 'listitem', 'data-tab': key,
        onclick: () => {
          if (!state) return;
          openTab(key);
          render();
          if (key === 'data' || key === 'invite') refresh();
          if (key === 'invite') invoke('refresh_referral_merit').catch(() => {});
        },
      }, h('span', { class: 'tab-icon', text: icon }), h('span', { class: 'tab-label' })));
    }
  }

  // ---- the fish-tank poll ----

  let fishPollOut = false;
  function fishPoll() {
    if (document.hidden || category !== 'behavior' || !state || busy || loading || fishPollOut) return;
    fishPollOut = true;
    invoke('settings_fish_connected').then((alive) => {
      if (typeof alive === 'boolean' && state && alive !== state.fishConnected && category === 'behavior') {
        state = Object.assign({}, state, { fishConnected: alive });
        render();
      }
    }).catch(() => {}).finally(() => { fishPollOut = false; });
  }

  // ---- the hidden workshop card and its wallet bar ----

  let workshopRead = 0;
  function refreshWorkshop() {
    const ticket = ++workshopRead;
    Promise.all([invoke('list_workshop_skins'), invoke('get_active_workshop_state')]).then(([list, active]) => {
      if (ticket !== workshopRead) return;
      const account = active && active.account ? active.account : null;
      $('workshop-account').textContent = account && account.name ? account.name : '';
      $('workshop-current').textContent = active && active.skin && active.skin.name ? active.skin.name : '';
      $('workshop-keyboard').textContent = active && active.keyboard && active.keyboard.name ? active.keyboard.name : '';
      const items = Array.isArray(list) ? list : (list && Array.isArray(list.items) ? list.items : []);
      $('workshop-list').replaceChildren(...items.map((item) => h('div', { class: 'row' },
        h('span', { class: 'label', text: item.name || item.id }),
        h('button', { type: 'button', class: 'btn', onclick: () => workshopDo('apply_workshop_skin', { id: item.id }) }, '✓'),
        h('button', { type: 'button', class: 'btn', onclick: () => workshopDo('delete_workshop_skin', { id: item.id }) }, '×'))));
    }).catch((err) => {
      if (ticket !== workshopRead) return;
      $('workshop-status').textContent = typeof err === 'string' ? err : String(err && err.message ? err.message : err);
    });
  }

  let workshopBusy = false;
  function workshopDo(name, args) {
    if (workshopBusy) return;
    workshopBusy = true;
    invoke(name, args).catch((err) => { $('workshop-status').textContent = String(err); })
      .finally(() => { workshopBusy = false; refreshWorkshop(); });
  }

  let wallet = null;
  function refreshWallet() {
    invoke('wallet_get_state').then((value) => {
      wallet = value;
      const bar = $('wallet-bar');
      bar.replaceChildren(
        h('span', { class: 'label', text: wallet && typeof wallet.copper === 'number' ? String(wallet.copper) : '' }),
        h('button', { type: 'button', class: 'btn', onclick: () => openMysteryReveal('silver') }, '🪙'),
        h('button', { type: 'button', class: 'btn', onclick: () => openMysteryReveal('gold') }, '👑'));
    }).catch(() => {});
  }

  // ---- the mystery-box theatre ----

  const REEL = { tiles: 44, win: 34, pitch: 132, pad: 10, half: 61, duration: 3900, ease: 4.4, jitter: 17, nearMiss: 0.65 };
  const theatre = { busy: false, reelFrame: 0, confettiFrame: 0, audio: null, filter: 'all', finish: null };

  function catalogue() { return window.ZephlinMysteryBox; }
  function itemName(item) { return catalogue().itemName(item, state.lang); }
  function rarityLabel(item) { return catalogue().rarityLabel(item.rarity, state.lang); }
  function kindLabel(item) { return catalogue().kindLabel(item.kind, state.lang); }
  function art(node, item) {
    // The catalogue's own drawing; it builds the markup from fixed data, never from outside text.
    node.innerHTML = catalogue().svgMarkup(item);
  }
  function isOwned(item) { return !!state.mysteryBox && (state.mysteryBox.unlocked || []).includes(item.id); }
  function isEquipped(item) {
    const equipped = (state.mysteryBox && state.mysteryBox.equipped) || {};
    return Object.values(equipped).includes(item.id);
  }

  function syncTheaterHeader() {
    const items = catalogue().ITEMS;
    const box = state.mysteryBox || {};
    const owned = items.filter(isOwned).length;
    $('mb-theater-heading').textContent = t('mysteryBoxSpinTitle');
    $('mb-gallery-heading').textContent = tf('mysteryBoxGalleryCount', { n: owned, total: box.totalItems || items.length });
    const dust = $('mb-theater-stardust');
    dust.textContent = tf('mysteryBoxStardust', { n: box.stardust || 0 });
    dust.hidden = !box.stardust;
    $('mb-theater-left').textContent = tf('mysteryBoxLeft', { n: box.pendingBoxes || 0 });
    $('mb-drop-rates-summary').textContent = t('mysteryBoxDropRates');
    $('mb-drop-rates-body').textContent = t('mysteryBoxDropRatesBody');
    $('mb-reveal-close').textContent = t('mysteryBoxClose');
    $('mb-reveal-close-x').setAttribute('aria-label', t('mysteryBoxClose'));
  }

  function resetCard() {
    const card = document.querySelector('.mb-reveal-card');
    card.classList.remove('common', 'rare', 'epic', 'legendary');
    $('mb-reel-track').style.transform = 'translateX(0px)';
  }

  function tile(item) {
    const node = h('div', { class: 'mb-tile ' + item.rarity },
      h('div', { class: 'mb-tile-art' }), h('div', { class: 'mb-tile-name', text: itemName(item) }),
      h('div', { class: 'mb-tile-tag', text: kindLabel(item) + ' · ' + rarityLabel(item) }));
    art(node.firstChild, item);
    return node;
  }

  function showPane(which) {
    $('mb-pane-spin').hidden = which !== 'spin';
    $('mb-pane-gallery').hidden = which !== 'gallery';
    $('mb-tab-spin').classList.toggle('active', which === 'spin');
    $('mb-tab-gallery').classList.toggle('active', which === 'gallery');
  }

  function idleStage() {
    resetCard();
    const track = $('mb-reel-track');
    if (!track.children.length) track.replaceChildren(...catalogue().ITEMS.slice(0, 14).map(tile));
    $('mb-reveal-badges').replaceChildren();
    $('mb-reveal-art').textContent = '🎁';
    $('mb-reveal-name').textContent = t('mysteryBoxSpinTitle');
    $('mb-reveal-sub').textContent = t('mysteryBoxHint');
    $('mb-reveal-equip').hidden = true;
    const left = (state.mysteryBox && state.mysteryBox.pendingBoxes) || 0;
    const again = $('mb-reveal-again');
    again.hidden = false;
    again.disabled = left === 0;
    again.textContent = left > 0 ? '🎰 ' + t('mysteryBoxOpen').split('{n}').join(String(left))
      : t('mysteryBoxLeft').split('{n}').join('0');
    again.onclick = () => { if (left > 0) openMysteryReveal(); };
  }

  function renderGallery() {
    const items = catalogue().ITEMS;
    const filters = ['all', 'skin', 'keyboard', 'accessory'];
    const labels = { all: 'mysteryBoxTabAll', skin: 'mysteryBoxTabSkin', keyboard: 'mysteryBoxTabKeyboard', accessory: 'mysteryBoxTabAccessory' };
    const subset = (f) => items.filter((item) => f === 'all' || item.kind === f);
    $('mb-gal-filters').replaceChildren(...filters.map((f) => h('button', {
      type: 'button', 'data-filter': f, 'aria-pressed': String(theatre.filter === f),
      onclick: () => { theatre.filter = f; renderGallery(); },
    }, t(labels[f]) + ' ' + subset(f).filter(isOwned).length + '/' + subset(f).length)));
    $('mb-gal-grid').replaceChildren(...subset(theatre.filter).map((item) => {
      const owned = isOwned(item);
      const equipped = isEquipped(item);
      const node = h('button', {
        type: 'button', class: ['mb-gal-item', item.kind, item.rarity, owned ? 'owned' : 'locked', equipped ? 'equipped' : ''].join(' ').trim(),
        disabled: !owned, 'data-item': item.id,
        onclick: () => toggleEquip(item).then(() => { renderGallery(); syncTheaterHeader(); }),
      }, h('div', { class: 'mb-tile-art' }), h('span', { class: 'pill', text: rarityLabel(item) }),
      h('div', { class: 'mb-tile-name', text: itemName(item) }),
      equipped ? h('div', { class: 'muted', text: t('mysteryBoxEquipped') }) : (owned ? null : h('div', { text: '🔒' })));
      art(node.firstChild, item);
      return node;
    }));
  }

  async function toggleEquip(item) {
    try {
      await invoke('mystery_box_toggle_equip', { itemId: item.id });
    } catch (err) {
      setStatus(String(err));
    }
    await refresh();
  }

  function stopAnimations() {
    if (theatre.reelFrame) cancelAnimationFrame(theatre.reelFrame);
    if (theatre.confettiFrame) cancelAnimationFrame(theatre.confettiFrame);
    theatre.reelFrame = 0;
    theatre.confettiFrame = 0;
    theatre.finish = null;
    const canvas = $('mb-confetti');
    const ctx = canvas.getContext && canvas.getContext('2d');
    if (ctx) ctx.clearRect(0, 0, canvas.width, canvas.height);
  }

  function closeReveal() {
    stopAnimations();
    theatre.busy = false;
    const dialog = $('mb-reveal');
    if (dialog.open) dialog.close();
  }

  function openDialog() {
    const dialog = $('mb-reveal');
    if (!dialog.open) dialog.showModal();
  }

  function openGallery() {
    if (!state || !catalogue() || !$('mb-reveal')) return;
    syncTheaterHeader();
    showPane('gallery');
    renderGallery();
    openDialog();
  }

  function audioContext() {
    const Ctx = window.AudioContext || window.webkitAudioContext;
    if (!Ctx) return null;
    try {
      if (!theatre.audio) theatre.audio = new Ctx();
      if (theatre.audio.state === 'suspended') theatre.audio.resume().catch(() => {});
      return theatre.audio;
    } catch (err) {
      return null;
    }
  }

  function playTick(speed) {
    const ctx = audioContext();
    if (!ctx) return;
    const at = ctx.currentTime;
    const osc = ctx.createOscillator();
    const gain = ctx.createGain();
    osc.type = 'triangle';
    osc.frequency.setValueAtTime(520 + Math.round(speed * 340), at);
    osc.frequency.exponentialRampToValueAtTime(190, at + 0.032);
    gain.gain.setValueAtTime(0.08, at);
    gain.gain.exponentialRampToValueAtTime(0.001, at + 0.035);
    osc.connect(gain).connect(ctx.destination);
    osc.start(at);
    osc.stop(at + 0.038);
  }

  const FANFARE = {
    jackpot: ['sine', [[659.25, 0, 0.16, 0.14], [783.99, 0.11, 0.18, 0.15], [1046.5, 0.23, 0.28, 0.18], [1318.5, 0.36, 0.45, 0.20], [1567.98, 0.48, 0.55, 0.16]]],
    normal: ['triangle', [[783.99, 0, 0.18, 0.12], [1046.5, 0.14, 0.32, 0.14]]],
  };

  function playFanfare(jackpot) {
    const [type, notes] = FANFARE[jackpot ? 'jackpot' : 'normal'];
    theatre.lastFanfare = notes.length;
    const ctx = audioContext();
    if (!ctx) return;
    const base = ctx.currentTime;
    for (const [freq, start, duration, peak] of notes) {
      const osc = ctx.createOscillator();
      const gain = ctx.createGain();
      osc.type = type;
      osc.frequency.setValueAtTime(freq, base + start);
      gain.gain.setValueAtTime(0.001, base + start);
      gain.gain.linearRampToValueAtTime(peak, base + start + 0.015);
      gain.gain.exponentialRampToValueAtTime(0.001, base + start + duration);
      osc.connect(gain).connect(ctx.destination);
      osc.start(base + start);
      osc.stop(base + start + duration + 0.02);
    }
  }

  function launchConfetti(jackpot) {
    const canvas = $('mb-confetti');
    const card = document.querySelector('.mb-reveal-card');
    const ctx = canvas.getContext && canvas.getContext('2d');
    if (!ctx) return;
    canvas.width = Math.max(300, card.clientWidth);
    canvas.height = Math.max(260, card.clientHeight);
    const colours = jackpot ? ['#fde047', '#f59e0b', '#f472b6', '#c084fc', '#38bdf8', '#4ade80'] : ['#fde047', '#60a5fa', '#4ade80', '#f472b6'];
    const count = jackpot ? 115 : 46;
    const pieces = [];
    for (let i = 0; i < count; i++) {
      const angle = -Math.PI / 2 + (Math.random() * 1.9 - 0.95);
      const speed = (jackpot ? 5.5 : 4.2) + Math.random() * 6.5;
      pieces.push({
        x: canvas.width / 2 + (Math.random() * 140 - 70), y: canvas.height * 0.36,
        vx: Math.cos(angle) * speed, vy: Math.sin(angle) * speed - 1.5,
        size: 5 + Math.random() * 6, rot: Math.random() * Math.PI * 2, spin: Math.random() * 0.25 - 0.125, life: 1,
        colour: colours[i % colours.length],
      });
    }
    theatre.confettiPieces = count;
    const frame = () => {
      ctx.clearRect(0, 0, canvas.width, canvas.height);
      let alive = 0;
      for (const p of pieces) {
        p.x += p.vx; p.y += p.vy; p.vy += 0.19; p.vx *= 0.99; p.rot += p.spin; p.life -= 0.013;
        if (p.life <= 0 || p.y > canvas.height + 20) continue;
        alive++;
        ctx.save();
        ctx.globalAlpha = Math.min(1, Math.max(0, p.life));
        ctx.translate(p.x, p.y);
        ctx.rotate(p.rot);
        ctx.fillStyle = p.colour;
        ctx.fillRect(-p.size / 2, -p.size / 3, p.size, 0.65 * p.size);
        ctx.restore();
      }
      if (alive === 0) {
        ctx.clearRect(0, 0, canvas.width, canvas.height);
        theatre.confettiFrame = 0;
        return;
      }
      theatre.confettiFrame = requestAnimationFrame(frame);
    };
    theatre.confettiFrame = requestAnimationFrame(frame);
  }

  function silverPrice(w) {
    if (!w) return 40;
    const n = w.starterCatBoxes || 0;
    return n === 0 ? 3 : n === 1 ? 10 : 40;
  }

  function canPayAgain(tier, w) {
    if (!w) return false;
    if (tier === 'gold') return (w.goldTickets || 0) > 0 || (w.copper || 0) >= 20000;
    return (w.copper || 0) >= silverPrice(w) * 100;
  }

  async function openMysteryReveal(tier) {
    if (theatre.busy || !state || !catalogue() || !$('mb-reveal')) return;
    theatre.busy = true;
    stopAnimations();
    let answer;
    try {
      answer = tier ? await invoke('mystery_box_open_tier', { tier }) : await invoke('mystery_box_open');
    } catch (err) {
      setStatus(String(err));
      theatre.busy = false;
      return;
    }
    await refresh();
    refreshWallet();
    const items = catalogue().ITEMS;
    const outcome = (answer && answer.outcome) || {};
    const winner = catalogue().byId(outcome.itemId) || items[0];
    const left = answer && answer.state && typeof answer.state.pendingBoxes === 'number'
      ? answer.state.pendingBoxes : ((state.mysteryBox && state.mysteryBox.pendingBoxes) || 0);

    syncTheaterHeader();
    showPane('spin');
    resetCard();
    $('mb-reveal-badges').replaceChildren();
    $('mb-reveal-art').textContent = '🎰';
    $('mb-reveal-name').textContent = t('mysteryBoxSpinning');
    $('mb-reveal-sub').textContent = t('mysteryBoxGoodLuck');
    $('mb-reveal-equip').hidden = true;
    const again = $('mb-reveal-again');
    again.hidden = false;
    again.disabled = false;
    again.textContent = String(state.lang || '').startsWith('zh') ? '⏩ 跳过动画' : '⏩ Skip';

    const skins = items.filter((item) => item.kind === 'skin');
    const reel = [];
    for (let i = 0; i < REEL.tiles; i++) {
      if (i === REEL.win) reel.push(winner);
      else if ((i === REEL.win - 1 || i === REEL.win + 1) && skins.length && Math.random() < REEL.nearMiss) reel.push(skins[Math.floor(Math.random() * skins.length)]);
      else reel.push(items[Math.floor(Math.random() * items.length)]);
    }
    const track = $('mb-reel-track');
    track.replaceChildren(...reel.map(tile));
    openDialog();

    const viewport = $('mb-reel-viewport');
    const width = viewport.clientWidth || 680;
    const jitter = Math.random() * 2 * REEL.jitter - REEL.jitter;
    const target = -(REEL.pad + REEL.win * REEL.pitch + REEL.half - width / 2 + jitter);
    const started = performance.now();
    let lastIndex = -1;
    let done = false;

    const finish = () => {
      if (done) return;
      done = true;
      if (theatre.reelFrame) cancelAnimationFrame(theatre.reelFrame);
      theatre.reelFrame = 0;
      theatre.finish = null;
      track.style.transform = 'translateX(' + target + 'px)';
      track.children[REEL.win].classList.add('win');
      const jackpot = winner.kind === 'skin' || winner.rarity === 'epic' || winner.rarity === 'legendary';
      playFanfare(jackpot);
      launchConfetti(jackpot);
      document.querySelector('.mb-reveal-card').classList.add(winner.rarity);
      const gained = outcome.stardustGained || 0;
      $('mb-reveal-badges').replaceChildren(...[
        h('span', { text: kindLabel(winner) }), h('span', { text: rarityLabel(winner) }),
        outcome.isNew ? h('span', { text: t('mysteryBoxNewBadge') }) : null,
        gained > 0 ? h('span', { text: tf('mysteryBoxStardustGainBadge', { n: gained }) }) : null].filter(Boolean));
      art($('mb-reveal-art'), winner);
      $('mb-reveal-name').textContent = itemName(winner);
      $('mb-reveal-sub').textContent = gained > 0 ? tf('mysteryBoxBonusStardust', { n: gained })
        : jackpot ? t('mysteryBoxJackpot') : outcome.isNew ? t('mysteryBoxNewItem') : t('mysteryBoxOwned');

      const equip = $('mb-reveal-equip');
      const labelEquip = () => {
        const on = isEquipped(winner);
        equip.textContent = on ? t('mysteryBoxUnequip') : t('mysteryBoxEquipNow');
        equip.classList.toggle('primary', !on);
      };
      equip.hidden = false;
      labelEquip();
      equip.onclick = () => toggleEquip(winner).then(labelEquip);

      const w = answer && answer.wallet;
      if (!tier) {
        again.hidden = left <= 0;
        again.disabled = left <= 0;
        again.textContent = tf('mysteryBoxSpinAgain', { n: left });
        again.onclick = () => openMysteryReveal();
      } else {
        const payable = canPayAgain(tier, w);
        again.hidden = !payable;
        again.disabled = !payable;
        if (tier === 'gold') {
          again.textContent = w && w.goldTickets > 0 ? '👑 再抽典藏金盒 (用券 · 余' + w.goldTickets + ')' : '👑 再抽典藏金盒 (2金)';
        } else {
          again.textContent = '🪙 再抽银币盲盒 (' + silverPrice(w) + '银)';
        }
        again.onclick = () => openMysteryReveal(tier);
      }
      theatre.busy = false;
    };
    theatre.finish = finish;
    again.onclick = finish;

    const step = (now) => {
      const p = Math.min(1, (now - started) / REEL.duration);
      const offset = target * (1 - Math.pow(1 - p, REEL.ease));
      track.style.transform = 'translateX(' + offset + 'px)';
      const index = Math.floor((-offset + width / 2 - REEL.pad) / REEL.pitch);
      if (index !== lastIndex && index >= 0) playTick(1 - p);
      lastIndex = index;
      if (p >= 1) finish();
      else theatre.reelFrame = requestAnimationFrame(step);
    };
    theatre.reelFrame = requestAnimationFrame(step);
  }

  function setUpTheatre() {
    const dialog = $('mb-reveal');
    if (!dialog) return;
    $('mb-reveal-close').addEventListener('click', closeReveal);
    $('mb-reveal-close-x').addEventListener('click', closeReveal);
    // Escape does what the close button does.
    dialog.addEventListener('cancel', (e) => { e.preventDefault(); closeReveal(); });
    // The backdrop is the dialog element itself; it closes only between draws.
    dialog.addEventListener('click', (e) => { if (e.target === dialog && !theatre.busy) closeReveal(); });
    $('mb-tab-spin').addEventListener('click', () => {
      if (!state || !catalogue()) return;
      syncTheaterHeader();
      showPane('spin');
      if (!theatre.busy && !$('mb-reel-track').children.length) idleStage();
    });
    $('mb-tab-gallery').addEventListener('click', () => {
      if (theatre.busy || !state || !catalogue()) return;
      syncTheaterHeader();
      showPane('gallery');
      renderGallery();
    });
  }

  // ---- start-up ----

  function start() {
    buildTabs();
    setUpTheatre();
    listen('workshop-library-changed', () => refreshWorkshop()).catch(() => {}).finally(() => refreshWorkshop());
    listen('workshop-drop-result', (text) => { $('workshop-status').textContent = typeof text === 'string' ? text : ''; }).catch(() => {});
    setInterval(fishPoll, 750);
    refreshWallet();
    setInterval(() => { if (!document.hidden) refreshWallet(); }, 3000);
    listen('settings-changed', () => { refresh(); refreshWallet(); }).catch(() => {}).finally(() => refresh());
    window.addEventListener('focus', () => refresh());
  }

  window.ZephlinSettings = {
    get state() { return state; },
    get category() { return category; },
    theatre,
    openMysteryReveal,
    openGallery,
    idleStage,
  };

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
