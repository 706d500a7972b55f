// A PulseAudio daemon of the test's own, for the end-to-end tests that listen to the program.
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { spawnOwned, tempDir, waitFor } from './lib.mjs';

// A PulseAudio daemon of the test's own, on a socket in a temporary folder.
export async function startPulse() {
  const dir = tempDir('zephlin-pulse-');
  const socket = path.join(dir, 'pulse.sock');
  const env = { ...process.env, XDG_RUNTIME_DIR: dir, HOME: dir, PULSE_RUNTIME_PATH: dir };
  const daemon = spawnOwned('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no',
    '--disable-shm=yes', '-L', 'module-null-sink sink_name=zephlin_test',
    '-L', `module-native-protocol-unix socket=${socket} auth-anonymous=1`], { env, stdio: 'ignore' });
  const server = `unix:${socket}`;
  await waitFor(() => spawnSync('pactl', ['info'], { env: { ...env, PULSE_SERVER: server } }).status === 0,
                { timeout: 10000, interval: 100 });
  return { server, stop: () => daemon.kill('SIGTERM') };
}

// The streams playing into the daemon now, one line each.
export function sinkInputs(server) {
  const r = spawnSync('pactl', ['list', 'short', 'sink-inputs'], { env: { ...process.env, PULSE_SERVER: server },
                                                                   encoding: 'utf8' });
  return r.status === 0 ? r.stdout.trim().split('\n').filter(Boolean) : [];
}
