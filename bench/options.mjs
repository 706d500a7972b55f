// A bench script's `--name value` options, read from its command line.
const args = process.argv.slice(2);

// Whether the bare flag `--name` is given.
export function flag(name) {
  return args.includes(`--${name}`);
}

export function option(name, fallback) {
  const i = args.indexOf(`--${name}`);
  return i >= 0 ? args[i + 1] : fallback;
}
