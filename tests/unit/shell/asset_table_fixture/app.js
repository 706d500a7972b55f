window.App = {};
window.App.ready = true;
// lone  stays
