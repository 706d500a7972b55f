// Drives the main page under the stub shell as the native loop does while the user types: a
// key every 100 ms, a cursor report every 40 ms, from 2 s after load. Flags in the query:
// noshadow, nocaps, notrans (switch those off), rest (no input), merit=N.
window.addEventListener('load', () => {
  const flags = new URLSearchParams(location.search);
  const css = [];
  if (flags.has('noshadow')) css.push('.wxmr { filter: none !important; }');
  if (flags.has('nocaps')) css.push('.wxmr-caps { display: none !important; }');
  if (flags.has('notrans')) css.push('.wxmr, .wxmr * { transition: none !important; }');
  if (css.length) { const s = document.createElement('style'); s.textContent = css.join('\n'); document.head.appendChild(s); }
  setTimeout(() => {
    const emit = (e, p) => window.__stub.emit(e, p);
    if (flags.has('merit')) emit('merit-updated', { count: Number(flags.get('merit')), enabled: true });
    window.webkit.messageHandlers.probe.postMessage('probe: driving');
    if (flags.has('rest')) return;
    let i = 0, j = 0;
    setInterval(() => { emit('key', 'KeyX'); i++; }, 100);
    setInterval(() => {
      j++;
      const x = -500 + 350 * Math.sin(j / 23), y = -150 + 200 * Math.cos(j / 17);
      emit('cursor', { x, y, nx: (x + 1500) / 1920 - 0.5, ny: (y + 650) / 1080 - 0.5 });
    }, 40);
  }, 2000);
});
window.addEventListener('error', (e) => window.webkit.messageHandlers.probe.postMessage('probe error: ' + e.message + ' ' + e.filename + ':' + e.lineno));
setTimeout(() => window.webkit.messageHandlers.probe.postMessage('probe: svg ' + document.querySelectorAll('svg').length + ' caps ' + (document.querySelector('.wxmr-caps') || {}).childElementCount + ' listening ' + (window.__stub && window.__stub.listening('key'))), 4000);
