// A coat from a photograph: the dominant colour becomes the fur, and a clearly
// lighter second colour turns the coat into a tuxedo.

const PHOTO_SIZE = 72;

function analyzePhoto(image, base) {
  const width = image.naturalWidth || image.videoWidth || image.width || 0;
  const height = image.naturalHeight || image.videoHeight || image.height || 0;
  const result = Object.assign({}, isPlainObject(base) ? base : presetCoat(FALLBACK_PRESET));
  if (!width || !height) return result;
  const side = Math.min(width, height) * 0.7;
  const canvas = document.createElement('canvas');
  canvas.width = PHOTO_SIZE;
  canvas.height = PHOTO_SIZE;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  ctx.drawImage(image, (width - side) / 2, (height - side) / 2, side, side, 0, 0, PHOTO_SIZE, PHOTO_SIZE);
  const data = ctx.getImageData(0, 0, PHOTO_SIZE, PHOTO_SIZE).data;

  // Buckets by the top four bits of each channel.
  const buckets = new Map();
  for (let i = 0; i < data.length; i += 4) {
    const k = ((data[i] >> 4) << 8) | ((data[i + 1] >> 4) << 4) | (data[i + 2] >> 4);
    let b = buckets.get(k);
    if (!b) buckets.set(k, (b = { n: 0, r: 0, g: 0, b: 0 }));
    b.n++; b.r += data[i]; b.g += data[i + 1]; b.b += data[i + 2];
  }
  const mean = (c) => [c.r / c.n, c.g / c.n, c.b / c.n];
  const dist = (a, b) => Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
  const clusters = [];
  for (const bucket of [...buckets.values()].sort((a, b) => b.n - a.n)) {
    const m = mean(bucket);
    const home = clusters.find((c) => dist(mean(c), m) <= 52);
    if (home) { home.n += bucket.n; home.r += bucket.r; home.g += bucket.g; home.b += bucket.b; }
    else clusters.push({ ...bucket });
  }
  clusters.sort((a, b) => b.n - a.n);
  const total = PHOTO_SIZE * PHOTO_SIZE;
  const furRgb = mean(clusters[0]);
  const fur = rgb2hex(furRgb);
  const second = clusters.slice(1).find((c) => dist(mean(c), furRgb) > 90 && c.n > 0.08 * total);
  result.name = '照片';
  result.fur = fur;
  result.stripe = mix(fur, '#000000', 0.35);
  const [r, g, b] = hex2rgb(fur);
  if (second && lum(rgb2hex(mean(second))) - lum(fur) > 0.3) {
    result.pattern = 'tuxedo';
    result.white = rgb2hex(mean(second));
  } else if (r > g && g > b && r - b > 40 && lum(fur) > 0.08) {
    result.pattern = 'tabby';
  } else {
    result.pattern = 'solid';
  }
  return result;
}
