// A GlusterFS volume of the test's own, mounted by several FUSE clients on
// this machine: the shared file system of a site with several front ends.
//
//   const volume = await startVolume(root, { clients: 2 });
//   volume.mounts             // the mount points, one per client
//   volume.brick              // the brick's directory: what the server holds
//   await volume.stop();      // unmounted, stopped, everything removed
//
// Nothing of it meets a GlusterFS of the machine. Its glusterd, its brick
// process and its clients run in a network namespace of their own (held
// open by a `sleep` that unshare started), where the brick's host is an
// address of the namespace's own loopback and glusterd's fixed port 24007
// is free whatever runs outside. glusterd gets its own volume file, working
// directory, run directory, socket and PID file under `root`, the brick is
// a directory there, and every process is stopped by its own PID. What
// glusterd writes outside `root` regardless (its brick logs, command
// history and brick sockets under /var/log/glusterfs, /var/lib/glusterd and
// /run/gluster) is taken away again: stop() leaves those directories as it
// found them and says so in volume.leftovers().
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { spawn, spawnSync, execFileSync } = require('node:child_process');
const { startSite } = require('../e2e/lib/site');
const { runWizard, login } = require('../e2e/lib/admin');

const VOLUME = 'shared';
// An address of the documentation range, given to the namespace's loopback:
// it exists nowhere else.
const BRICK_HOST = '198.51.100.7';
const TOOLS = ['glusterd', 'gluster', 'glusterfs', 'unshare', 'nsenter', 'ip', 'umount'];
const SYSTEM_DIRS = ['/var/lib/glusterd', '/var/log/glusterfs', '/run/gluster'];

// What a shared data directory needs of GlusterFS (docs/scaling.md): the
// client caches that answer from memory are off, so that every front end
// sees the others' renames and appends on its next request and a writer's
// check that the name still leads to the file it locked asks the server.
const VOLUME_OPTIONS = {
  'performance.stat-prefetch': 'off',
  'performance.quick-read': 'off',
  'performance.open-behind': 'off',
  'performance.write-behind': 'off',
  'performance.nl-cache': 'off',
  'performance.readdir-ahead': 'off',
  'performance.io-cache': 'off',
  'performance.read-ahead': 'off',
};
// And of its FUSE clients: the kernel keeps no name or attribute either,
// and no file's pages: without direct I/O it serves a page from its cache
// after another client changed it in place (the record of used signed
// addresses), even to a new open.
const MOUNT_OPTIONS = ['--entry-timeout=0', '--attribute-timeout=0', '--negative-timeout=0', '--direct-io-mode=enable'];

function which(tool) {
  for (const dir of (process.env.PATH || '').split(':').concat(['/usr/sbin', '/sbin'])) {
    const p = path.join(dir, tool);
    try {
      fs.accessSync(p, fs.constants.X_OK);
      return p;
    } catch { /* not here */ }
  }
  return null;
}

// Why no volume can be made here, or null.
function reasonToSkip() {
  if (process.getuid() !== 0) return 'it mounts FUSE file systems and starts glusterd: run it as root';
  const missing = TOOLS.filter((t) => !which(t));
  if (missing.length) return `${missing.join(', ')} missing (./test.sh installs glusterfs-server and glusterfs-client)`;
  if (!fs.existsSync('/dev/fuse')) return '/dev/fuse is missing';
  try {
    fs.closeSync(fs.openSync('/dev/fuse', 'r+'));
  } catch (e) {
    return `/dev/fuse cannot be opened here (${e.code})`;
  }
  const ns = spawnSync('unshare', ['--net', 'true'], { encoding: 'utf8' });
  if (ns.status !== 0) return `no network namespace can be made here (unshare --net: ${ns.stderr.trim()})`;
  return null;
}

// A process is gone when it has ended; one that ended while orphaned may
// linger as a zombie where nothing reaps it.
function alive(pid) {
  try {
    return !/^\d+ \(.*\) Z/.test(fs.readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch {
    return false;
  }
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function waitFor(what, test, ms = 30000) {
  const until = Date.now() + ms;
  for (;;) {
    const result = await test();
    if (result) return result;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

// Stops the process `pid` with SIGTERM, and SIGKILL when it is still there
// after `ms`.
async function stopProcess(pid, ms = 10000) {
  if (!pid || !alive(pid)) return;
  process.kill(pid, 'SIGTERM');
  const until = Date.now() + ms;
  while (alive(pid) && Date.now() < until) await sleep(50);
  if (alive(pid)) {
    process.kill(pid, 'SIGKILL');
    while (alive(pid)) await sleep(50);
  }
}

function mounted(dir) {
  return fs.readFileSync('/proc/self/mountinfo', 'utf8').split('\n')
    .some((line) => line.split(' ')[4] === dir);
}

// Every entry below the system directories, with its size for files.
function systemState() {
  const out = {};
  const walk = (p) => {
    let st;
    try {
      st = fs.lstatSync(p);
    } catch {
      return;
    }
    out[p] = st.isDirectory() ? 'dir' : st.size;
    if (st.isDirectory()) for (const e of fs.readdirSync(p)) walk(path.join(p, e));
  };
  for (const dir of SYSTEM_DIRS) walk(dir);
  return out;
}

class Volume {
  constructor(root) {
    this.root = root;
    this.dir = (name) => path.join(root, name);
    this.mounts = [];
    this.brick = this.dir('brick');
    this.clients = [];
    this.before = systemState();
  }

  // A command inside the volume's network namespace.
  inNamespace(cmd, args) {
    return ['nsenter', ['--target', String(this.holder.pid), '--net', '--', cmd, ...args]];
  }

  run(cmd, args, { timeout = 120000 } = {}) {
    const [c, a] = this.inNamespace(cmd, args);
    const r = spawnSync(c, a, { encoding: 'utf8', timeout });
    if (r.status !== 0) throw new Error(`${cmd} ${args.join(' ')}: ${r.status}\n${r.stdout}${r.stderr}`);
    return r.stdout;
  }

  gluster(...args) {
    return this.run('gluster', ['--mode=script', `--glusterd-sock=${this.dir('run/glusterd.socket')}`,
                                `--log-file=${this.dir('log/cli.log')}`, ...args]);
  }

  async start({ clients, volumeOptions, mountOptions }) {
    for (const d of ['work', 'run', 'log', 'brick']) fs.mkdirSync(this.dir(d), { recursive: true });
    this.holder = spawn('unshare', ['--net', 'sleep', 'infinity'], { stdio: 'ignore' });
    await waitFor('the network namespace', () => {
      try {
        return fs.readlinkSync(`/proc/${this.holder.pid}/ns/net`) !== fs.readlinkSync('/proc/self/ns/net');
      } catch {
        return false;
      }
    });
    this.run('ip', ['link', 'set', 'lo', 'up']);
    this.run('ip', ['addr', 'add', `${BRICK_HOST}/32`, 'dev', 'lo']);

    fs.writeFileSync(this.dir('glusterd.vol'), [
      'volume management',
      '    type mgmt/glusterd',
      `    option working-directory ${this.dir('work')}`,
      `    option run-directory ${this.dir('run')}`,
      `    option glusterd-sockfile ${this.dir('run/glusterd.socket')}`,
      '    option transport-type socket',
      '    option transport.socket.listen-port 24007',
      '    option ping-timeout 0',
      '    option event-threads 1',
      'end-volume', ''].join('\n'));
    const [c, a] = this.inNamespace('glusterd', ['-N', '-f', this.dir('glusterd.vol'), '-p', this.dir('glusterd.pid'),
                                                 '-l', this.dir('log/glusterd.log')]);
    this.glusterd = spawn(c, a, { stdio: 'ignore' });
    await waitFor('glusterd', () => {
      if (this.glusterd.exitCode !== null) throw new Error(`glusterd exited: ${this.log('glusterd.log')}`);
      return spawnSync(...this.inNamespace('gluster', ['--mode=script', `--glusterd-sock=${this.dir('run/glusterd.socket')}`,
                                                      `--log-file=${this.dir('log/cli.log')}`, 'volume', 'list']))
        .status === 0;
    });

    this.gluster('volume', 'create', VOLUME, `${BRICK_HOST}:${this.dir('brick')}`, 'force');
    for (const [k, v] of Object.entries(volumeOptions)) this.gluster('volume', 'set', VOLUME, k, v);
    this.gluster('volume', 'start', VOLUME);
    const pidFile = await waitFor('the brick process', () => {
      const dir = this.dir(`run/vols/${VOLUME}`);
      const f = fs.existsSync(dir) && fs.readdirSync(dir).find((n) => n.endsWith('.pid'));
      return f && path.join(dir, f);
    });
    this.brickPid = await waitFor('the brick PID', () => Number(fs.readFileSync(pidFile, 'utf8').trim()) || null);

    for (let i = 0; i < clients; i++) {
      const mount = this.dir(`mount${i + 1}`);
      fs.mkdirSync(mount);
      const [cc, ca] = this.inNamespace('glusterfs', ['-N', `--volfile-server=${BRICK_HOST}`, `--volfile-id=${VOLUME}`,
                                                      ...mountOptions, '-l', this.dir(`log/client${i + 1}.log`), mount]);
      const client = spawn(cc, ca, { stdio: 'ignore' });
      this.clients.push(client);
      await waitFor(`mount ${i + 1}`, () => {
        if (client.exitCode !== null) throw new Error(`glusterfs exited: ${this.log(`client${i + 1}.log`)}`);
        return mounted(mount);
      });
      this.mounts.push(mount);
    }
    return this;
  }

  log(name) {
    try {
      return fs.readFileSync(this.dir(`log/${name}`), 'utf8').split('\n').slice(-30).join('\n');
    } catch {
      return '';
    }
  }

  // Unmounts the clients, stops the volume, glusterd and the namespace, each
  // by its own PID, and removes what they made.
  async stop() {
    for (const mount of this.mounts.splice(0)) {
      if (mounted(mount) && spawnSync('umount', [mount]).status !== 0) spawnSync('umount', ['-l', mount]);
    }
    for (const client of this.clients.splice(0)) await stopProcess(client.pid);
    if (this.glusterd && alive(this.glusterd.pid)) {
      try {
        this.gluster('volume', 'stop', VOLUME, 'force');
      } catch { /* the brick is stopped by its PID below */ }
    }
    await stopProcess(this.brickPid);
    if (this.glusterd) await stopProcess(this.glusterd.pid);
    if (this.holder) await stopProcess(this.holder.pid);
    this.cleanSystemDirs();
    if (!process.env.KEEP_E2E_SITE) fs.rmSync(this.root, { recursive: true, force: true });
  }

  // Removes what appeared in the system directories since the start, and
  // cuts what grew back to its size (glusterd's command history).
  cleanSystemDirs() {
    const now = systemState();
    for (const p of Object.keys(now).sort().reverse()) {
      if (!(p in this.before)) fs.rmSync(p, { recursive: true, force: true });
      else if (typeof this.before[p] === 'number' && now[p] !== this.before[p]) fs.truncateSync(p, this.before[p]);
    }
  }

  // What differs in the system directories from the start: nothing, once
  // stop() has run.
  leftovers() {
    const now = systemState();
    const keys = new Set([...Object.keys(now), ...Object.keys(this.before)]);
    return [...keys].filter((k) => now[k] !== this.before[k]).sort();
  }
}

async function startVolume(root, { clients = 2, volumeOptions = VOLUME_OPTIONS, mountOptions = MOUNT_OPTIONS } = {}) {
  const volume = new Volume(root);
  try {
    return await volume.start({ clients, volumeOptions, mountOptions });
  } catch (e) {
    await volume.stop();
    throw e;
  }
}

// Two front ends on `volume`, one per mount, sharing its data directory
// `data` (made here, owned by the web server's user): the wizard runs on
// the first, and the second gets the first one's global.dat with its own
// paths. Each site is pushed onto `fronts` as soon as it runs, so that the
// caller can stop them whatever fails. Resolves with the administrator's
// session cookie.
async function installFrontEnds(volume, fronts) {
  const shared = path.join(volume.mounts[0], 'data');
  fs.mkdirSync(shared, { mode: 0o700 });
  const id = (flag) => Number(execFileSync('id', [flag, 'www-data']));
  fs.chownSync(shared, id('-u'), id('-g'));
  for (const mount of volume.mounts) fronts.push(await startSite({ dataDir: path.join(mount, 'data') + '/' }));
  const [a, b] = fronts;
  const { code } = await runWizard(a);
  const global = fs.readFileSync(a.cgiDir + 'global.dat', 'latin1').split(a.dataDir).join(b.dataDir)
    .split(a.htdocs).join(b.htdocs);
  fs.writeFileSync(b.cgiDir + 'global.dat', global, 'latin1');
  return login(a, code);
}

module.exports = { startVolume, installFrontEnds, reasonToSkip, VOLUME_OPTIONS, MOUNT_OPTIONS };
