// A throw-away site served by a private Apache on a free loopback port: the
// real programs, the real configuration (deploy/), the real install script.
//
//   const site = await startSite();   // laid out, Apache running, no setup yet
//   await site.stop();                // Apache stopped, the directory removed
//
// startSite({ dataDir }) gives the site a data directory elsewhere (a front
// end of a shared one): the wizard is told that path, and the site's own
// data/ stays unused.
//
// The programs come from CGI_BIN_DIR (a build's cgi-bin/). When they are
// sanitizer builds, their reports go to a directory of the site, and
// site.sanitizerReports() lists them.
//
// With E2E_RESIDENT=1 in the environment (ctest runs every test file so a
// second time) the site runs in the resident mode: Apache with -D Resident,
// the page-view programs resident behind the pool of deploy/apache.sh.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const net = require('node:net');
const { spawn, execFileSync } = require('node:child_process');
const assert = require('node:assert/strict');

const REPO = path.resolve(__dirname, '..', '..', '..');
const DEPLOY = path.join(REPO, 'deploy');
const PROGRAMS = ['zepra', 'vitrine', 'pictor', 'redirect', 'stats', 'halvik', 'morrel', 'quist', 'setup'];
const IS_ROOT = process.getuid() === 0;
const WEB_USER = 'www-data';

function programsDir() {
  const dir = process.env.CGI_BIN_DIR;
  if (!dir) throw new Error('CGI_BIN_DIR is not set: run the tests through ctest');
  const missing = PROGRAMS.filter((p) => !fs.existsSync(path.join(dir, `${p}.exe`)));
  if (missing.length) {
    throw new Error(`not built in ${dir}: ${missing.map((p) => p + '.exe').join(', ')}`);
  }
  return dir;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitUntilServing(url, child, log) {
  for (let i = 0; i < 100; i++) {
    if (child.exitCode !== null) {
      throw new Error(`Apache exited with status ${child.exitCode}:\n${log()}`);
    }
    try {
      const res = await fetch(url + '/style.css');
      if (res.status === 200) return;
    } catch { /* not listening yet */ }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`Apache did not answer at ${url}:\n${log()}`);
}

// The web user and a program it may run: as root, www-data and a copy of
// the program in a directory of its own that www-data can reach (the build
// tree may lie where only root can enter, such as root's home or a
// directory made by mktemp -d); as another user, that user and the program
// itself. The copies go when the process ends.
let webUserPrograms = null;
function asWebUser(program) {
  if (!IS_ROOT) return { file: program, options: {} };
  if (!webUserPrograms) {
    webUserPrograms = fs.mkdtempSync(path.join(os.tmpdir(), 'banner-programs-'));
    fs.chmodSync(webUserPrograms, 0o755);
    const dir = webUserPrograms;
    process.once('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
  }
  const file = path.join(webUserPrograms, path.basename(program));
  if (!fs.existsSync(file)) {
    fs.copyFileSync(program, file);
    fs.chmodSync(file, 0o755);
  }
  const id = (flag) => Number(execFileSync('id', [flag, WEB_USER], { encoding: 'utf8' }).trim());
  return { file, options: { uid: id('-u'), gid: id('-g') } };
}

function chownToWebUser(dir) {
  if (IS_ROOT) execFileSync('chown', ['-R', `${WEB_USER}:${WEB_USER}`, dir]);
}

class Site {
  constructor(root, port, child, output, dataDir) {
    this.root = root;
    this.port = port;
    this.child = child;
    this.output = output;
    this.origin = `http://127.0.0.1:${port}`;
    this.cgi = `${this.origin}/cgi-bin/`;
    this.dataDir = dataDir ?? path.join(root, 'site', 'data') + '/';
    this.cgiDir = path.join(root, 'site', 'cgi-bin') + '/';
    this.htdocs = path.join(root, 'site', 'htdocs') + '/';
    this.sanitizerDir = path.join(root, 'sanitizer');
  }

  errorLog() {
    try {
      return fs.readFileSync(path.join(this.root, 'site', 'apache', 'logs', 'error.log'), 'utf8');
    } catch {
      return '';
    }
  }

  // Raw bytes of a file of the data directory, or null.
  readData(name) {
    try {
      return fs.readFileSync(this.dataDir + name);
    } catch {
      return null;
    }
  }

  dataFiles() {
    return fs.readdirSync(this.dataDir).sort();
  }

  // Every file of the data directory with its bytes (a digest of the state).
  snapshot() {
    const out = {};
    for (const name of this.dataFiles()) out[name] = this.readData(name).toString('latin1');
    out['(global.dat)'] = fs.readFileSync(this.cgiDir + 'global.dat', 'latin1');
    return out;
  }

  sanitizerReports() {
    if (!fs.existsSync(this.sanitizerDir)) return [];
    return fs.readdirSync(this.sanitizerDir).map((f) => {
      const text = fs.readFileSync(path.join(this.sanitizerDir, f), 'utf8');
      return `${f}:\n${text}`;
    });
  }

  async stop() {
    if (this.child.exitCode === null) {
      const exited = new Promise((r) => this.child.once('exit', r));
      this.child.kill('SIGTERM');
      await exited;
    }
    if (!process.env.KEEP_E2E_SITE) fs.rmSync(this.root, { recursive: true, force: true });
  }
}

// The end of a test file: closes its browsers, stops Apache and fails when
// a program reported a sanitizer error meanwhile.
async function finish(site, ...browsers) {
  for (const b of browsers) if (b) await b.close();
  if (!site) return;
  const reports = site.sanitizerReports();
  await site.stop();
  assert.deepEqual(reports, [], 'the programs ran without sanitizer reports');
}

// Lays out a fresh site in a temporary directory and starts Apache on it.
async function startSite({ dataDir } = {}) {
  const programs = programsDir();
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'banner-e2e-'));
  fs.chmodSync(root, 0o755);  // the web user must reach the site
  execFileSync(path.join(DEPLOY, 'install-site.sh'),
               ['--programs', programs, '--site', path.join(root, 'site')], { stdio: 'pipe' });

  // Sanitizer reports of the programs land here instead of in Apache's log.
  const sanitizerDir = path.join(root, 'sanitizer');
  fs.mkdirSync(sanitizerDir);
  chownToWebUser(sanitizerDir);
  fs.writeFileSync(path.join(root, 'site', 'apache', 'conf.d', 'sanitizers.conf'),
                   `SetEnv ASAN_OPTIONS "log_path=${sanitizerDir}/asan"\n` +
                   `SetEnv UBSAN_OPTIONS "log_path=${sanitizerDir}/ubsan:print_stacktrace=1"\n` +
                   // The programs' "today" must be the tests' today.
                   (process.env.TZ ? `SetEnv TZ "${process.env.TZ}"\n` : ''));

  // Resident programs are started by the pool, not by Apache per request:
  // they take the sanitizers' settings from its environment.
  const resident = process.env.E2E_RESIDENT === '1';
  const apacheArgs = resident ? ['-D', 'Resident'] : [];
  const apacheEnv = resident
    ? { ...process.env, ASAN_OPTIONS: `log_path=${sanitizerDir}/asan`,
        UBSAN_OPTIONS: `log_path=${sanitizerDir}/ubsan:print_stacktrace=1`, RESIDENT_COPIES: '3' }
    : process.env;

  let lastError;
  for (let attempt = 0; attempt < 5; attempt++) {
    const port = await freePort();
    let output = '';
    const child = spawn(path.join(DEPLOY, 'apache.sh'), [path.join(root, 'site'), String(port), ...apacheArgs],
                        { stdio: ['ignore', 'pipe', 'pipe'], env: apacheEnv });
    child.stdout.on('data', (d) => { output += d; });
    child.stderr.on('data', (d) => { output += d; });
    const site = new Site(root, port, child, () => output, dataDir);
    try {
      await waitUntilServing(site.origin, child, () => output + site.errorLog());
      if (resident) {
        // The page-view programs answer from the pool's sockets.
        for (const p of ['zepra', 'vitrine', 'pictor', 'redirect']) {
          const sock = path.join(root, 'site', 'apache', 'run', 'resident', `${p}.sock`);
          assert.ok(fs.statSync(sock).isSocket(), `${sock} is the pool's socket`);
        }
      }
      process.once('exit', () => { if (child.exitCode === null) child.kill('SIGTERM'); });
      return site;
    } catch (e) {
      lastError = e;  // most likely the port was taken meanwhile: try another
      if (child.exitCode === null) child.kill('SIGTERM');
    }
  }
  fs.rmSync(root, { recursive: true, force: true });
  throw lastError;
}

module.exports = { startSite, finish, freePort, asWebUser, REPO, PROGRAMS, IS_ROOT };
