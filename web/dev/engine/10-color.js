// Colour helpers shared by every part of the engine. Colours travel as six-digit
// hex strings; channels are rounded and clamped on the way back.

const HEX6 = /^#[0-9a-fA-F]{6}$/;
const HEX6_LOWER = /^#[0-9a-f]{6}$/;

function isHex6(value) {
  return typeof value === 'string' && HEX6.test(value);
}

function isHex6Lower(value) {
  return typeof value === 'string' && HEX6_LOWER.test(value);
}

function hex2rgb(hex) {
  const text = String(hex).replace(/^#/, '');
  if (!/^[0-9a-fA-F]{6}$/.test(text)) return [0, 0, 0];
  const n = parseInt(text, 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

function channelHex(v) {
  const c = Math.max(0, Math.min(255, Math.round(Number(v) || 0)));
  return c.toString(16).padStart(2, '0');
}

function rgb2hex(r, g, b) {
  if (Array.isArray(r)) [r, g, b] = r;
  return '#' + channelHex(r) + channelHex(g) + channelHex(b);
}

// Per-channel linear mix in sRGB: t = 0 gives a, t = 1 gives b.
function mix(a, b, t) {
  const A = hex2rgb(a);
  const B = hex2rgb(b);
  return rgb2hex(A[0] + (B[0] - A[0]) * t, A[1] + (B[1] - A[1]) * t, A[2] + (B[2] - A[2]) * t);
}

function srgbToLinear(c) {
  return c <= 0.03928 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4);
}

// Relative luminance, 0 (black) to 1 (white).
function lum(hex) {
  const [r, g, b] = hex2rgb(hex).map((c) => srgbToLinear(c / 255));
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

// Mixes two colours in linear light (the tortoiseshell blend): a warm share of
// `warmShare` between 0 and 1.
function mixLinearLight(dark, warm, warmShare) {
  const toLinear = (x) => (x <= 0.04045 ? x / 12.92 : Math.pow((x + 0.055) / 1.055, 2.4));
  const toSrgb = (x) => (x <= 0.0031308 ? 12.92 * x : 1.055 * Math.pow(x, 1 / 2.4) - 0.055);
  const D = hex2rgb(dark);
  const W = hex2rgb(warm);
  const out = D.map((d, i) => {
    const l = toLinear(d / 255) * (1 - warmShare) + toLinear(W[i] / 255) * warmShare;
    return toSrgb(l) * 255;
  });
  return rgb2hex(out);
}
