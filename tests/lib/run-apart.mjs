// Runs test files side by side, each in a network namespace of its own: the program listens on
// fixed loopback ports (its bridge, the OBS server), so two runs sharing one loopback would
// answer each other's tests. Where no namespace can be had, the files run one after another.
//
// Each file also gets a /tmp of its own. An X server started with -displayfd takes the first
// display number whose abstract socket it can bind, whatever the lock files say; in a network
// namespace of its own every abstract name is free, so it would take :0, replace the socket file
// /tmp/.X11-unix/X0 of the display outside (a desktop session's, or the file's beside it) and
// delete that file when it ends. A server given its number finds the lock files outside stale,
// as the processes they name are not in its process table. So a file gets a network namespace
// only together with a /tmp of its own, and runs on the host one after another otherwise.
//
// A file has a time limit (--limit seconds, 900 unless given): one still running then fails with
// what it printed and the processes it had left. When a file's process ends, or its limit is
// reached, every process it started ends too: inside a process namespace of its own, the file's
// first process takes them all with it; elsewhere the file's process group and every process
// below it are killed. A file's tests end its process once they are done, even when a child
// would keep it waiting.
//
//   node tests/lib/run-apart.mjs [--jobs N] [--limit SECONDS] file...
//
// Each file's report is printed whole when the file ends; the exit status is 1 when one failed.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

function parse(argv) {
  const files = [];
  let jobs = os.availableParallelism();
  let limit = 900;
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--jobs') jobs = Number(argv[++i]);
    else if (argv[i] === '--limit') limit = Number(argv[++i]);
    else files.push(argv[i]);
  }
  if (!Number.isInteger(jobs) || jobs < 1) throw new Error('--jobs takes a whole number of at least 1');
  if (!(limit > 0)) throw new Error('--limit takes a number of seconds above 0');
  return { jobs, limit, files };
}

// Runs in the namespaces before the test: brings the loopback up and mounts a host folder over
// /tmp. The names under /tmp that the file needs from the host (a checkout, the binary or TMPDIR
// kept there) are bound into that folder first. Arguments: the folder, the count of names, the
// names, then the command.
const SETUP = `set -e
ip link set lo up
tmp=$1; count=$2; shift 2
while [ "$count" -gt 0 ]; do
  if [ -d "/tmp/$1" ]; then mkdir "$tmp/$1"; else : > "$tmp/$1"; fi
  mount --bind "/tmp/$1" "$tmp/$1"
  shift; count=$((count - 1))
done
mount --rbind "$tmp" /tmp
exec "$@"`;

// The names directly under /tmp that hold what a file needs from the host.
function hostNamesInTmp(files) {
  const needed = [process.cwd(), REPO, process.execPath, ...files.map((f) => path.resolve(f))];
  if (process.env.ZEPHLIN_BIN) needed.push(path.resolve(process.env.ZEPHLIN_BIN));
  if (process.env.TMPDIR) needed.push(path.resolve(process.env.TMPDIR));
  const names = needed.filter((p) => p.startsWith('/tmp/')).map((p) => p.slice(5).split('/')[0]);
  return [...new Set(names)];
}

// A folder to become one file's /tmp: world-writable like /tmp, inside a folder only we may enter.
function privateTmp() {
  const outer = fs.mkdtempSync(path.join(os.tmpdir(), 'zephlin-apart-'));
  const tmp = path.join(outer, 'tmp');
  fs.mkdirSync(tmp);
  fs.chmodSync(tmp, 0o1777);
  return { outer, tmp };
}

function setupArgs(tmp, keep) {
  return ['sh', '-c', SETUP, 'sh', tmp, String(keep.length), ...keep];
}

// How a child gets its own loopback and /tmp here: as root new network and mount namespaces,
// otherwise ones inside a user namespace; null when neither is allowed. Where it can, a child
// also sees only its own processes: the program looks for running games among all it can see,
// and one test's stand-in game would otherwise hide the cat of the test beside it.
function namespaceArgs(keep) {
  // --kill-child: the namespace's first process, and with it every process inside, dies with
  // unshare.
  const ownProcesses = ['-p', '--fork', '--kill-child', '--mount-proc'];
  for (const args of [['-nm', ...ownProcesses], ['-rnm', ...ownProcesses], ['-nm'], ['-rnm']]) {
    const probe = privateTmp();
    const r = spawnSync('unshare', [...args, ...setupArgs(probe.tmp, keep), 'true'], { stdio: 'ignore' });
    fs.rmSync(probe.outer, { recursive: true, force: true });
    if (r.status === 0) return args;
  }
  return null;
}

// The processes below `pid`, read from /proc: children first found, then theirs.
function descendants(pid) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try { stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8'); } catch { continue; }
    // The name in parentheses may hold spaces and parentheses: the fields after it are counted.
    const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push(Number(entry));
  }
  const found = [];
  for (let i = -1; i < found.length; i++) found.push(...(children.get(i < 0 ? pid : found[i]) ?? []));
  return found;
}

// What a process runs, for the report of a file stopped at its limit.
function commandLine(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean).join(' ');
  } catch {
    return '(gone)';
  }
}

function killAll(pid, below) {
  // The file's process group (it leads one), then whatever below it left the group.
  try { process.kill(-pid, 'SIGKILL'); } catch { /* already gone */ }
  for (const p of below) try { process.kill(p, 'SIGKILL'); } catch { /* already gone */ }
}

function runFile(file, unshare, keep, limit) {
  const test = [process.execPath, '--test', '--test-force-exit', '--test-reporter=spec', file];
  const own = unshare ? privateTmp() : null;
  const [command, args] = unshare
    ? ['unshare', [...unshare, ...setupArgs(own.tmp, keep), ...test]]
    : [test[0], test.slice(1)];
  const began = Date.now();
  return new Promise((resolve) => {
    const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'], detached: true });
    let output = '';
    let overdue = false;
    child.stdout.on('data', (d) => { output += d; });
    child.stderr.on('data', (d) => { output += d; });
    const limitTimer = setTimeout(() => {
      overdue = true;
      const below = descendants(child.pid);
      output += `\n# still running after ${limit} s, so ended, with the processes it had started:\n` +
                below.map((p) => `#   ${p} ${commandLine(p)}\n`).join('');
      killAll(child.pid, below);
    }, limit * 1000);
    // Once the file's process has ended, whatever it left is ended too; a process that got away
    // may still hold the output open, which is given a few seconds.
    let lateTimer = null;
    child.on('exit', () => {
      clearTimeout(limitTimer);
      killAll(child.pid, descendants(child.pid));
      lateTimer = setTimeout(() => {
        output += '# a process it started still held its output open\n';
        child.stdout.destroy();
        child.stderr.destroy();
      }, 10000);
    });
    child.on('close', (code, signal) => {
      clearTimeout(lateTimer);
      const ok = code === 0 && !overdue;
      // A failed file's /tmp is kept to look into.
      if (own && ok) fs.rmSync(own.outer, { recursive: true, force: true });
      else if (own) output += `# its /tmp is kept in ${own.tmp}\n`;
      const how = overdue ? `over its limit of ${limit} s` : (signal ?? `exit ${code}`);
      resolve({ file, ok, how, output, seconds: (Date.now() - began) / 1000 });
    });
  });
}

const { jobs: asked, limit, files } = parse(process.argv.slice(2));
const keep = hostNamesInTmp(files);
const unshare = namespaceArgs(keep);
const jobs = unshare ? asked : 1;
if (!unshare && asked > 1) console.log('# no network and mount namespaces available: the files run one after another');
console.log(`# ${files.length} files, ${jobs} at a time`);

const queue = [...files];
const failed = [];
async function worker() {
  for (let file = queue.shift(); file !== undefined; file = queue.shift()) {
    const r = await runFile(file, unshare, keep, limit);
    console.log(`# ${r.file} (${r.seconds.toFixed(1)} s)${r.ok ? '' : ` FAILED (${r.how})`}`);
    process.stdout.write(r.output.endsWith('\n') || r.output === '' ? r.output : `${r.output}\n`);
    if (!r.ok) failed.push(r.file);
  }
}
await Promise.all(Array.from({ length: Math.min(jobs, files.length) }, worker));
console.log(failed.length ? `# failed: ${failed.join(' ')}` : `# all ${files.length} files passed`);
process.exitCode = failed.length ? 1 : 0;
