// Runs test files side by side, each in a network namespace of its own: the program listens on
// fixed loopback ports (its bridge, the OBS server), so two runs sharing one loopback would
// answer each other's tests. Where no namespace can be had, the files run one after another.
//
//   node tests/lib/run-apart.mjs [--jobs N] file...
//
// Each file's report is printed whole when the file ends; the exit status is 1 when one failed.
import { spawn, spawnSync } from 'node:child_process';
import os from 'node:os';

function parse(argv) {
  const files = [];
  let jobs = os.availableParallelism();
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--jobs') jobs = Number(argv[++i]);
    else files.push(argv[i]);
  }
  if (!Number.isInteger(jobs) || jobs < 1) throw new Error('--jobs takes a whole number of at least 1');
  return { jobs, files };
}

// The unshare arguments that give a child its own loopback here: as root a new network
// namespace, otherwise one inside a user namespace; null when neither is allowed. Where it can,
// a child also sees only its own processes: the program looks for running games among all it
// can see, and one test's stand-in game would otherwise hide the cat of the test beside it.
function namespaceArgs() {
  const ownProcesses = ['-p', '--fork', '--mount-proc'];
  for (const args of [['-n', ...ownProcesses], ['-rn', ...ownProcesses], ['-n'], ['-rn']]) {
    const r = spawnSync('unshare', [...args, 'sh', '-c', 'ip link set lo up'], { stdio: 'ignore' });
    if (r.status === 0) return args;
  }
  return null;
}

function runFile(file, unshare) {
  const test = [process.execPath, '--test', '--test-reporter=spec', file];
  const [command, args] = unshare
    ? ['unshare', [...unshare, 'sh', '-c', 'ip link set lo up && exec "$@"', 'sh', ...test]]
    : [test[0], test.slice(1)];
  const began = Date.now();
  return new Promise((resolve) => {
    const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (d) => { output += d; });
    child.stderr.on('data', (d) => { output += d; });
    child.on('close', (code, signal) => resolve({ file, ok: code === 0, code, signal, output,
                                                  seconds: (Date.now() - began) / 1000 }));
  });
}

const { jobs: asked, files } = parse(process.argv.slice(2));
const unshare = namespaceArgs();
const jobs = unshare ? asked : 1;
if (!unshare && asked > 1) console.log('# no network namespace available: the files run one after another');
console.log(`# ${files.length} files, ${jobs} at a time`);

const queue = [...files];
const failed = [];
async function worker() {
  for (let file = queue.shift(); file !== undefined; file = queue.shift()) {
    const r = await runFile(file, unshare);
    console.log(`# ${r.file} (${r.seconds.toFixed(1)} s)${r.ok ? '' : ` FAILED (${r.signal ?? `exit ${r.code}`})`}`);
    process.stdout.write(r.output.endsWith('\n') || r.output === '' ? r.output : `${r.output}\n`);
    if (!r.ok) failed.push(r.file);
  }
}
await Promise.all(Array.from({ length: Math.min(jobs, files.length) }, worker));
console.log(failed.length ? `# failed: ${failed.join(' ')}` : `# all ${files.length} files passed`);
process.exitCode = failed.length ? 1 : 0;
