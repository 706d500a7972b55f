// The main page's one way to the native side: event subscriptions, command wrappers,
// the window drag of the borderless cat window and the "ready" announcement.
// Without the shell's page interface (page opened outside the program) every member
// is inert and the page still draws the cat.
(function () {
  'use strict';

  const shell = window.__ZEPHLIN_SHELL__;
  const hasEvents = !!shell && typeof shell.listen === 'function';
  const hasCommands = !!shell && typeof shell.invoke === 'function';

  // Pending results of every subscription made so far; "renderer_ready" waits for all.
  const subscriptions = [];
  let dragStart = null;
  let dragLocked = false;
  let stageLocked = false;
  const DRAG_THRESHOLD_PX = 4;

  function invoke(name, args) {
    try {
      return Promise.resolve(shell.invoke(name, args));
    } catch (err) {
      return Promise.reject(err);
    }
  }

  function subscription(event) {
    return function (callback) {
      if (!hasEvents || typeof callback !== 'function') return undefined;
      let pending;
      try {
        pending = Promise.resolve(shell.listen(event, (message) => callback(message ? message.payload : undefined)));
      } catch (err) {
        pending = Promise.reject(err);
      }
      // A failed subscription must not count as an unhandled rejection, nor hold up "ready".
      pending.catch(() => {});
      subscriptions.push(pending);
      return pending;
    };
  }

  // Wrapper whose rejection reaches the caller.
  function passing(name, toArgs) {
    return function (...values) {
      if (!hasCommands) return undefined;
      return invoke(name, toArgs ? toArgs(...values) : {});
    };
  }

  // Wrapper whose failure leaves no trace (a refusal by the permission table included).
  function swallowing(name, toArgs) {
    return function (...values) {
      if (!hasCommands) return undefined;
      return invoke(name, toArgs ? toArgs(...values) : {}).catch(() => undefined);
    };
  }

  const bridge = {
    onInit: subscription('init'),
    onAppearance: subscription('appearance'),
    onHideSeek: subscription('hide-seek'),
    onDesktopHidden: subscription('desktop-hidden'),
    onReminder: subscription('break-reminder'),
    onCatNamed: subscription('cat-named'),
    onMerit: subscription('merit-updated'),
    onReferralHidden: subscription('referral-hidden'),
    onHoliday: subscription('holiday'),
    onUpdated: subscription('updated'),
    onMysteryBox: subscription('mystery-box-updated'),
    onKey: subscription('key'),
    onCatFish: subscription('cat-fish'),
    onPrivacyGuard: subscription('privacy-guard'),
    onMusicBeat: subscription('music-beat'),
    onCursor: subscription('cursor'),
    onClick: subscription('click'),
    onHandoverInterrupted: subscription('handover-stage-interrupted'),
    onPreset: subscription('preset'),
    onLabels: subscription('labels'),
    onPhoto: subscription('photo'),
    onSkin: subscription('skin'),
    onExiting: subscription('app-exiting'),

    openMysteryBox: passing('mystery_box_open'),
    toggleMysteryEquip: passing('mystery_box_toggle_equip', (itemId) => ({ itemId })),
    openNews: swallowing('open_news_settings'),
    recordReferralPet: swallowing('record_referral_pet'),
    openReferralSettings: swallowing('open_referral_settings'),
    catFishContact(event, pid, peckSeq, at) {
      if (!hasCommands) return undefined;
      return invoke('cat_fish_contact', { event, pid, peckSeq, at }).then((ok) => ok === true, () => false);
    },
    readHandoverAudio: passing('handover_audio_read'),
    setTrayIcon: swallowing('set_tray_icon', (dataUrl) => ({ dataUrl })),
    showMenu: swallowing('show_menu'),
    exitAnimationDone: swallowing('exit_animation_done'),

    // The desk modes lock the drag while the handover stage has widened the window.
    lockStageDrag(value) {
      stageLocked = !!value;
      dragStart = null;
    },
    // The page passes the user's "locked" appearance setting.
    setLocked(value) {
      dragLocked = !!value;
      if (dragLocked) dragStart = null;
    },
  };

  if (hasCommands) {
    bridge.setHandoverStage = function (active, options) {
      return invoke('set_handover_stage', Object.assign({ active }, options || {}));
    };
  }

  // Window drag: a press on the cat becomes a native move only after the pointer has
  // really moved, so a press and release without motion stays a click inside the page.
  function cancelDrag() {
    dragStart = null;
  }

  function dragCandidate(event) {
    if (dragLocked || stageLocked || event.button !== 0) return false;
    const target = event.target;
    if (!(target instanceof Element)) return false;
    const host = document.getElementById('host');
    if (!host || !host.contains(target)) return false;
    return !target.closest('.wxmr-pet-zone');
  }

  window.addEventListener('mousedown', (event) => {
    cancelDrag();
    if (dragCandidate(event)) dragStart = { x: event.screenX, y: event.screenY };
  }, true);

  window.addEventListener('mousemove', (event) => {
    if ((event.buttons & 1) === 0) {
      cancelDrag();
      return;
    }
    if (!dragStart) return;
    const moved = Math.hypot(event.screenX - dragStart.x, event.screenY - dragStart.y);
    if (moved < DRAG_THRESHOLD_PX) return;
    cancelDrag();
    if (!shell || typeof shell.startDragging !== 'function') return;
    try {
      Promise.resolve(shell.startDragging()).catch(() => {});
    } catch (_) {
      // The window simply stays where it is.
    }
  }, true);

  window.addEventListener('mouseup', cancelDrag, true);
  window.addEventListener('blur', cancelDrag);

  // "renderer_ready" goes out once per page load, after every script of the page has run
  // and every subscription made by then has settled, so that "init" finds its listener.
  let announced = false;
  function announceReady() {
    if (announced) return;
    announced = true;
    setTimeout(() => {
      Promise.allSettled(subscriptions.slice()).then(() => {
        if (hasCommands) invoke('renderer_ready', {}).catch(() => {});
      });
    }, 0);
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', announceReady, { once: true });
  } else {
    announceReady();
  }

  window.catBridge = bridge;
})();
