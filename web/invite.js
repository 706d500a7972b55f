// The standalone invite page: the invite card in a window of its own. It
// keeps the last referral view, draws it again after every answer and keeps
// the focused control focused. Publishes window.ZephlinInvitePage.
(function () {
  'use strict';

  const shell = window.__ZEPHLIN_SHELL__;
  const $ = (id) => document.getElementById(id);
  let state = {};
  let running = false;
  let syncAfter = false;

  function invoke(name, args) {
    if (!shell || typeof shell.invoke !== 'function') return Promise.reject('unavailable');
    try {
      return Promise.resolve(shell.invoke(name, args || {}));
    } catch (err) {
      return Promise.reject(err);
    }
  }

  function setStatus(text) {
    $('status').textContent = text || '';
  }

  function render(next) {
    if (next && typeof next === 'object') state = next;
    document.documentElement.lang = typeof state.lang === 'string' ? state.lang : 'en';
    const focused = document.activeElement && document.activeElement.getAttribute('data-id');
    const ui = window.ReferralUI;
    const content = $('content');
    content.replaceChildren(...(ui ? ui.render(state, request, $('status')) : []));
    if (focused) {
      const again = content.querySelector(`[data-id="${CSS.escape(focused)}"]`);
      if (again) again.focus({ preventScroll: true });
    }
  }

  // One request at a time. A sync asked for meanwhile runs once the running
  // request ends; anything else asked for meanwhile is dropped.
  function request(command, args, quiet) {
    if (running) {
      if (command === 'get_referral_info') syncAfter = true;
      return Promise.resolve(undefined);
    }
    running = true;
    if (!quiet) setStatus('');
    return invoke(command, args).then((answer) => {
      if (answer && typeof answer === 'object') render(answer);
    }, () => {
      if (!quiet) setStatus(window.ReferralUI ? window.ReferralUI.failed(state.lang) : '');
    }).finally(() => {
      running = false;
      if (syncAfter) {
        syncAfter = false;
        sync();
      }
    });
  }

  function sync() {
    return request('get_referral_info', {}, true);
  }

  function start() {
    render(state);
    if (shell && typeof shell.listen === 'function') {
      // Without events the page still syncs on focus.
      Promise.resolve(shell.listen('referral-changed', () => sync(), { target: 'invite' })).catch(() => {});
    }
    window.addEventListener('focus', () => sync());
    sync().then(() => {
      if (typeof state.link === 'string' && state.link) request('refresh_referral_merit', {}, true);
    });
  }

  window.ZephlinInvitePage = Object.freeze({ render, request, sync, state: () => state });
  start();
})();
