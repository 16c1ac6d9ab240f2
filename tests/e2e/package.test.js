// The two installations of docs/install.md on the machine's own Apache,
// each served by Debian's Apache (apache2ctl with Debian's environment) on a
// loopback port of this test and set up through the wizard over HTTP:
//   - the Debian package, built from this tree with cpack and checked with
//     lintian, installed as the README's "Install on Debian" says into the
//     real /etc/apache2 while the test's Apache runs, with an init policy
//     that refuses every service action (policy-rc.d exits 101, as in most
//     containers): the postinst switches Debian's stock event MPM to
//     prefork with mod_cgi and restarts that Apache through apache2ctl; the
//     wizard is clicked through with the values it offers; the README's
//     include line and script show banners; then the package is removed
//     (the site refuses, the data stays) and purged, after which
//     /etc/apache2 and Apache's module state are as before the
//     installation;
//   - the manual installation: deploy/install-site.sh, the generated
//     banners.conf and the prefork sizing in conf-available, a2dismod,
//     a2enmod and a2enconf;
//   - the postinst again from other states of the modules (HTTP/2, an MPM
//     or a module the administrator chose), where it keeps a threaded MPM
//     with mod_cgid and says why, and the purge puts the modules back.
//
// The Apache instance is the one docs/install.md describes for trying the
// package on a spare port: a directory whose envvars takes Debian's and
// moves the pid file, sockets and logs into it, whose ports.conf listens on
// the chosen port, and whose other entries lead to /etc/apache2. Port 80 is
// never used, and the instance is stopped by its own pid. The maintainer
// scripts find it as apache2ctl does, through APACHE_CONFDIR.
//
// The machine is left as it was found: /etc/apache2, Apache's module state,
// dpkg's overrides and /usr/sbin/policy-rc.d are compared or put back at the
// end, after the purge and after the enabled modules, the MPM and their
// markers are put back as they were (a run that was killed has its
// policy-rc.d put back by the next one). The test runs only as root, on
// Debian's stock event MPM, never beside a running Apache of /etc/apache2 or
// an existing installation of the package, and one at a time on the machine
// (ctest starts it under a lock).
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');
const { request, follow } = require('./lib/http');
const { runWizard, login, createAccount } = require('./lib/admin');
const { banner } = require('./lib/demo');
const { REPO, freePort } = require('./lib/site');
const { launch } = require('./lib/browser');

const PACKAGE = 'banner-rotation';
const PROGRAM_DIR = `/usr/lib/cgi-bin/${PACKAGE}`;
const DATA_DIR = `/var/lib/${PACKAGE}`;
const BANNER_DIR = `${DATA_DIR}/banners`;
const ETC_DIR = `/etc/${PACKAGE}`;
const SHARE_DIR = `/usr/share/${PACKAGE}`;
const NEW_CODE = '/usr/sbin/new-verification-code';
const CONFS = [PACKAGE, `${PACKAGE}-prefork`];
const CONF = `/etc/apache2/conf-available/${PACKAGE}.conf`;
const MANUAL_CONFS = ['banners', 'banners-prefork'];
const DOCROOT = '/var/www/html';
const WATCHED = ['/etc/apache2', '/var/lib/apache2'];
// What the a2enmod tools change: the enabled modules and their markers, and
// the file a case below edits.
const MODULE_STATE = ['/etc/apache2/mods-enabled', '/var/lib/apache2/module'];
const EVENT_CONF = '/etc/apache2/mods-available/mpm_event.conf';
const FCGID_SOCKETS = '/var/lib/apache2/fcgid/sock';
const STAYS = /MPM stays/;
const POLICY = '/usr/sbin/policy-rc.d';
// The machine's own policy-rc.d while the test's is in place.
const POLICY_KEPT = '/var/tmp/banner-rotation-package-test.policy-rc.d';
const POLICY_MARK = '# banner-rotation package test';

// The README's "Install on Debian", followed as it stands: its include
// line, its script snippet and the wizard's address.
function readmeDebian() {
  const readme = fs.readFileSync(path.join(REPO, 'README.md'), 'utf8');
  const section = /^## Install on Debian\n([\s\S]*?)^## /m.exec(readme)?.[1] ?? '';
  const find = (re, what) => {
    const m = re.exec(section);
    assert.ok(m, `the README's "Install on Debian" gives ${what}`);
    return m;
  };
  return {
    include: find(/<!--#include virtual="[^"]+" -->/, 'the include line')[0],
    script: find(/<script src="http:\/\/your-host\/[^"]+" async><\/script>/, 'the script')[0],
    wizard: find(/^ {4}http:\/\/your-host(\/\S+\/)setup\.exe$/m, "the wizard's address")[1],
  };
}

// The command's standard output, or with `both` its standard output and
// error together.
function run(cmd, args, options = {}) {
  const r = spawnSync(cmd, args, { encoding: 'utf8', ...options, env: { ...process.env, ...options.env } });
  if (r.status !== 0) {
    throw new Error(`${cmd} ${args.join(' ')} exited with ${r.status}:\n${r.stdout}\n${r.stderr}`);
  }
  return options.both ? r.stdout + r.stderr : r.stdout;
}

// a2query's answer: the MPM, or the state of a module (0 enabled, 32
// disabled by the administrator, 1 never enabled, ...).
const mpm = () => run('a2query', ['-M']).trim();
const moduleState = (m) => spawnSync('a2query', ['-q', '-m', m]).status;
const confEnabled = (c) => fs.existsSync(`/etc/apache2/conf-enabled/${c}.conf`);

// dpkg does not wait for its lock: another apt-get on the machine may hold
// it for a while.
function dpkg(...args) {
  for (let attempt = 0; ; attempt++) {
    const r = spawnSync('dpkg', args, { encoding: 'utf8' });
    if (r.status === 0) return r.stdout + r.stderr;
    if (attempt < 120 && /lock/i.test(r.stderr)) {
      execFileSync('sleep', ['5']);
      continue;
    }
    throw new Error(`dpkg ${args.join(' ')} exited with ${r.status}:\n${r.stdout}\n${r.stderr}`);
  }
}

const confPath = (c) => `/etc/apache2/conf-available/${c}.conf`;

function packageState() {
  const r = spawnSync('dpkg-query', ['-W', '-f=${db:Status-Status}', PACKAGE], { encoding: 'utf8' });
  return r.status === 0 ? r.stdout.trim() : 'not-installed';
}

// The pid file of the Apache of /etc/apache2, as Debian's envvars names it.
function distributionPidFile() {
  return execFileSync('sh', ['-c', 'unset APACHE_CONFDIR; . /etc/apache2/envvars; echo "$APACHE_PID_FILE"'],
                      { encoding: 'utf8' }).trim();
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

function pidIn(file) {
  try {
    const pid = Number(fs.readFileSync(file, 'utf8').trim());
    return pid > 0 ? pid : null;
  } catch {
    return null;
  }
}

// Why the test cannot run here, or null.
function reasonToSkip() {
  if (process.getuid() !== 0) return 'it installs a package into /etc/apache2: run it as root';
  for (const tool of ['/usr/bin/dpkg', '/usr/bin/apt-get', '/usr/sbin/apache2ctl', '/usr/sbin/a2enmod']) {
    if (!fs.existsSync(tool)) return `${tool} is missing (Debian's dpkg, apt and apache2 are needed)`;
  }
  if (!process.env.CPACK_COMMAND) return 'CPACK_COMMAND is not set: run the test through ctest';
  const state = packageState();
  if (state !== 'not-installed') return `${PACKAGE} is on this machine (${state}); the test would purge it`;
  for (const p of [PROGRAM_DIR, DATA_DIR, ETC_DIR, ...[...CONFS, ...MANUAL_CONFS].map(confPath)]) {
    if (fs.existsSync(p)) return `${p} exists (an earlier installation?); the test would delete it`;
  }
  const stock = spawnSync('a2query', ['-m', 'mpm_event'], { encoding: 'utf8' }).stdout;
  if (!/enabled by maintainer script/.test(stock) || moduleState('http2') === 0) {
    return "Apache's modules are not Debian's stock ones (the event MPM of apache2's scripts, no HTTP/2): " +
           'the test expects the package to switch them to prefork';
  }
  const pid = pidIn(distributionPidFile());
  if (pid && alive(pid)) {
    return `the Apache of /etc/apache2 is running (pid ${pid}); the package would reload it`;
  }
  return null;
}

// The init policy of the test: every service action refused, as in most
// containers. The machine's own policy-rc.d waits in POLICY_KEPT; a run that
// was killed before it could put it back leaves its own policy, which the
// next run recognises by its mark.
function refuseServiceActions() {
  putBackPolicy();
  if (fs.existsSync(POLICY)) copyWithTimes(POLICY, POLICY_KEPT);
  fs.writeFileSync(POLICY, `#!/bin/sh\n${POLICY_MARK}: every action refused while it runs.\nexit 101\n`,
                   { mode: 0o755 });
  fs.chmodSync(POLICY, 0o755);
}

function copyWithTimes(from, to) {
  const st = fs.statSync(from);
  fs.copyFileSync(from, to);
  fs.chmodSync(to, st.mode & 0o7777);
  fs.utimesSync(to, st.atime, st.mtime);
}

function putBackPolicy() {
  if (fs.existsSync(POLICY) && !fs.readFileSync(POLICY, 'utf8').includes(POLICY_MARK)) return;
  if (fs.existsSync(POLICY_KEPT)) {
    copyWithTimes(POLICY_KEPT, POLICY);
    fs.rmSync(POLICY_KEPT);
  } else {
    fs.rmSync(POLICY, { force: true });
  }
}

// Every file, directory and link under `dirs`, a directory before its
// entries, with what it takes to put it back: mode, owner, and a link's
// target or a file's content.
function entries(dirs) {
  const out = new Map();
  const walk = (p) => {
    const st = fs.lstatSync(p);
    const e = { mode: st.mode & 0o7777, uid: st.uid, gid: st.gid };
    if (st.isSymbolicLink()) out.set(p, { ...e, link: fs.readlinkSync(p) });
    else if (st.isDirectory()) {
      out.set(p, { ...e, dir: true });
      // mod_fcgid's sockets, of whichever Apache on the machine runs it.
      if (p === FCGID_SOCKETS) return;
      for (const name of fs.readdirSync(p)) walk(path.join(p, name));
    } else if (st.isFile()) out.set(p, { ...e, content: fs.readFileSync(p) });
  };
  for (const dir of dirs) if (fs.existsSync(dir)) walk(dir);
  return out;
}

// The watched directories' entries, each as mode, owner and target or
// checksum; and dpkg's list of overrides.
function machineState() {
  const out = {};
  for (const [p, e] of entries(WATCHED)) {
    const what = `${e.mode.toString(8)} ${e.uid}:${e.gid}`;
    if (e.link !== undefined) out[p] = `${what} -> ${e.link}`;
    else if (e.dir) out[p] = `${what} dir`;
    else out[p] = `${what} ${crypto.createHash('sha256').update(e.content).digest('hex')}`;
  }
  out['(statoverride)'] = spawnSync('dpkg-statoverride', ['--list'], { encoding: 'utf8' }).stdout;
  return out;
}

// `state` without the empty directories under /var/lib/apache2 that `then`
// did not have: the a2enmod tools make their state directories as they need
// them and leave them.
function withoutNewStateDirs(state, then) {
  return Object.fromEntries(Object.entries(state).filter(([p]) =>
    p in then || !p.startsWith('/var/lib/apache2/') || !fs.lstatSync(p).isDirectory() || fs.readdirSync(p).length > 0));
}

// The enabled modules and their markers, as machineState() shows them.
function moduleMarks() {
  return Object.fromEntries(Object.entries(machineState())
    .filter(([p]) => MODULE_STATE.some((d) => p === d || p.startsWith(`${d}/`))));
}

// Puts the enabled modules and MPM, their markers and mpm_event.conf back as
// the test found them (the a2enmod tools cannot: their markers would name
// the administrator).
function restoreModules() {
  for (const p of [...entries(MODULE_STATE).keys()].sort().reverse()) {
    if (modulesBefore.has(p)) continue;
    if (fs.lstatSync(p).isDirectory()) fs.rmdirSync(p);
    else fs.rmSync(p);
  }
  for (const [p, e] of modulesBefore) {
    const st = fs.existsSync(p) || isLink(p) ? fs.lstatSync(p) : null;
    if (e.dir) {
      if (!st) fs.mkdirSync(p);
    } else if (e.link !== undefined) {
      if (st && !(st.isSymbolicLink() && fs.readlinkSync(p) === e.link)) fs.rmSync(p, { recursive: true });
      if (!isLink(p)) fs.symlinkSync(e.link, p);
    } else if (!st || !fs.readFileSync(p).equals(e.content)) {
      fs.writeFileSync(p, e.content);
    }
    fs.lchownSync(p, e.uid, e.gid);
    if (e.link === undefined) fs.chmodSync(p, e.mode);
  }
  if (!fs.readFileSync(EVENT_CONF).equals(eventConfBefore)) fs.writeFileSync(EVENT_CONF, eventConfBefore);
}

function isLink(p) {
  try {
    return fs.lstatSync(p).isSymbolicLink();
  } catch {
    return false;
  }
}

// A directory for an Apache of /etc/apache2 on a spare port (see the
// head of this file).
function apacheDirectory(dir, port) {
  for (const entry of ['apache2.conf', 'magic', 'mods-available', 'mods-enabled', 'conf-available', 'conf-enabled',
                       'sites-available']) {
    fs.symlinkSync(`/etc/apache2/${entry}`, path.join(dir, entry));
  }
  fs.writeFileSync(path.join(dir, 'envvars'),
                   '. /etc/apache2/envvars\n' +
                   `export APACHE_PID_FILE=${dir}/run/apache2.pid\n` +
                   `export APACHE_RUN_DIR=${dir}/run\n` +
                   `export APACHE_LOCK_DIR=${dir}/lock\n` +
                   `export APACHE_LOG_DIR=${dir}/log\n`);
  fs.writeFileSync(path.join(dir, 'ports.conf'), `Listen 127.0.0.1:${port}\n`);
  // The enabled sites, their port 80 replaced by this one.
  fs.mkdirSync(path.join(dir, 'sites-enabled'));
  for (const site of fs.readdirSync('/etc/apache2/sites-enabled')) {
    const text = fs.readFileSync(path.join('/etc/apache2/sites-enabled', site), 'utf8');
    fs.writeFileSync(path.join(dir, 'sites-enabled', site), text.replace(/(<VirtualHost\s[^>]*):80\b/g, `$1:${port}`));
  }
  fs.mkdirSync(path.join(dir, 'log'));
}

const skip = reasonToSkip();
if (skip) console.log(`package test skipped: ${skip}`);
else putBackPolicy();
const only = skip ? { skip } : {};

let beforeState, modulesBefore, eventConfBefore, deb, work, readme;
const pages = [];

// The variables that make the maintainer scripts (and the apache2ctl and
// a2enmod they run) address the test's Apache; APACHE_STARTED_BY_SYSTEMD
// keeps apache2ctl from handing its start to systemd's apache2 service.
const scriptsSeeTestApache = () => ({ APACHE_CONFDIR: work.apache, APACHE_STARTED_BY_SYSTEMD: 'test' });

// apt-get as the README has the administrator run it, its maintainer scripts
// beside the test's Apache; their output and apt-get's.
function aptGet(command, what) {
  return run('apt-get', ['-o', 'DPkg::Lock::Timeout=600', command, '-y', '-q', what],
             { env: { DEBIAN_FRONTEND: 'noninteractive', ...scriptsSeeTestApache() }, both: true });
}

// The test's Apache, whose pid file may name another process after the
// maintainer scripts restarted it.
const apachePid = () => (work ? pidIn(path.join(work.apache, 'run', 'apache2.pid')) : null);

// Starts the test's Apache on a free port; returns its origin once `probe`
// (a path) answers 200, or once it answers at all without one.
async function startApache(probe = null) {
  let lastError;
  for (let attempt = 0; attempt < 5; attempt++) {
    const port = await freePort();
    fs.rmSync(work.apache, { recursive: true, force: true });
    fs.mkdirSync(work.apache, { mode: 0o755 });
    apacheDirectory(work.apache, port);
    const origin = `http://127.0.0.1:${port}`;
    const r = spawnSync('apache2ctl', ['-k', 'start'],
                        { encoding: 'utf8', env: { ...process.env, APACHE_CONFDIR: work.apache } });
    if (r.status === 0 && await serving(origin, probe)) return origin;
    lastError = new Error(`apache2ctl -k start (port ${port}): ${r.status}\n${r.stdout}${r.stderr}\n` +
                          readOr(path.join(work.apache, 'log', 'error.log')));
    await stopApache();
  }
  throw lastError;
}

// True once the test's Apache at `origin` serves `probe` (or answers), within
// ten seconds.
async function serving(origin, probe = null) {
  for (let i = 0; i < 100; i++) {
    if (apachePid()) {
      try {
        const res = await fetch(`${origin}${probe ?? '/'}`);
        if (!probe || res.status === 200) return true;
      } catch { /* not listening yet */ }
    }
    await new Promise((res) => setTimeout(res, 100));
  }
  return false;
}

function readOr(file) {
  try {
    return fs.readFileSync(file, 'utf8');
  } catch {
    return '';
  }
}

async function stopApache() {
  const pid = apachePid();
  if (!pid || !alive(pid)) return;
  process.kill(pid, 'SIGTERM');
  for (let i = 0; i < 100 && alive(pid); i++) await new Promise((res) => setTimeout(res, 100));
}

// Puts back what the installations or the test changed: the package when a
// step failed before its purge, the manual configuration, the modules and
// the MPM, the test's pages.
async function restoreMachine() {
  await stopApache();
  if (packageState() !== 'not-installed') dpkg('--purge', PACKAGE);
  for (const conf of MANUAL_CONFS) {
    if (fs.existsSync(confPath(conf))) {
      spawnSync('a2disconf', ['-q', '-f', '-p', conf]);
      fs.rmSync(confPath(conf));
    }
  }
  restoreModules();
  // The a2en* tools leave the empty state directories they made.
  for (const [p, e] of [...entries(['/var/lib/apache2'])].reverse()) {
    if (e.dir && !(p in beforeState) && fs.readdirSync(p).length === 0) fs.rmdirSync(p);
  }
  for (const p of pages.splice(0)) fs.rmSync(p, { force: true });
}

// An installation served on `origin`, as the wizard and the pages see it.
function installation(origin, urlPrefix, dataDir, programDir = PROGRAM_DIR) {
  return {
    origin, urlPrefix, dataDir, programDir,
    cgi: `${origin}${urlPrefix}/cgi-bin/`,
    readData(name) {
      try {
        return fs.readFileSync(path.join(dataDir, name));
      } catch {
        return null;
      }
    },
  };
}

// Runs the wizard over HTTP from the address `start` (setup.exe of the
// site's cgi directory unless given), typing `values` (none: NEXT through
// the values it offers); every image of its pages and the logo and graph bar
// it was given load. Returns the verification code.
async function setUp(site, values) {
  const wizard = await runWizard(site, values ?? {});
  assert.ok(site.readData('verify.dat'), 'the wizard wrote the data directory');
  const global = fs.readFileSync(path.join(site.programDir, 'global.dat'), 'latin1').split('\n');
  const images = new Set([global[1], global[2]]);
  for (const html of wizard.pages) {
    for (const m of html.matchAll(/(?:src|background)="([^"]+)"/g)) {
      images.add(new URL(m[1], site.cgi + 'setup.exe').href);
    }
  }
  assert.ok(images.size > 5, `the wizard's pages show images: ${[...images]}`);
  for (const url of images) {
    const res = await request(url);
    assert.equal(res.status, 200, url);
    assert.match(res.contentType, /^image\//, url);
  }
  return wizard.code;
}

// An SSI page of the document root with the ad server's `include` line; its
// URL.
function writePage(site, include = `<!--#include virtual="${site.urlPrefix}/cgi-bin/zepra.exe" -->`) {
  const file = path.join(DOCROOT, `banner-test-${process.pid}.shtml`);
  pages.push(file);
  fs.writeFileSync(file, `<html><body>\n${include}\n</body></html>\n`);
  return `${site.origin}/${path.basename(file)}`;
}

// A second account beside the sample one, and an SSI page of the document
// root: its views show both, and their banners load. Returns the page's URL.
async function checkRotation(site, code, include) {
  const cookie = await login(site, code);
  await createAccount(site, cookie, {
    name: 'Harbour_Books', password: 'pw-books', url: `${site.origin}/`, banner: `${site.origin}/unused.gif`,
    bannerFile: 'books.gif', defaultPool: true,
  });
  const url = writePage(site, include);
  const seen = {};
  for (let i = 0; i < 200 && Object.keys(seen).length < 2; i++) {
    const res = await request(url);
    assert.equal(res.status, 200);
    const b = banner(res.text, site.origin);
    assert.equal(b.group, 'defaultgp', res.text);
    seen[b.ad] ??= b;
  }
  assert.deepEqual(Object.keys(seen).sort(), ['Harbour_Books', 'Quenby'], 'both accounts of the default group show');
  for (const [account, b] of Object.entries(seen)) {
    const res = await follow(new URL(b.img, url).href);
    assert.equal(res.status, 200, `${account}'s banner: ${res.visited}`);
    assert.match(res.contentType, /^image\//, account);
  }
  return url;
}

// Neither the data directory nor the files beside the programs are served.
async function checkNotServed(site, programDir) {
  const secret = site.readData('verify.dat').toString('latin1').split('\n')[0];
  assert.ok(secret.length > 0);
  assert.ok(fs.existsSync(path.join(programDir, 'global.dat')), 'global.dat beside the programs');
  const o = site.origin;
  for (const url of [`${site.cgi}global.dat`, `${site.cgi}verify.dat`, site.cgi, `${o}${site.urlPrefix}/images/`,
                     `${o}/cgi-bin/${path.basename(programDir)}/global.dat`, `${o}${site.dataDir}/verify.dat`,
                     `${o}${site.urlPrefix}/verify.dat`, `${o}${site.urlPrefix}/data/verify.dat`]) {
    const res = await request(url);
    assert.notEqual(res.status, 200, url);
    assert.ok(!res.text.includes(secret), url);
  }
}

// CGI answers and the SSI page close their connections, static files keep
// theirs (the client asks for kept-alive connections).
async function checkConnections(site, pageUrl) {
  for (const [url, closes] of [[pageUrl, true], [`${site.cgi}setup.exe`, true], [`${site.cgi}pictor.exe/1`, true],
                               [`${site.origin}${site.urlPrefix}/images/logo.gif`, false]]) {
    const res = await request(url);
    assert.ok(res.status < 400, `${url}: ${res.status}`);
    // With HTTP/2 enabled: "Upgrade, close".
    const connection = (res.headers.get('connection') ?? '').toLowerCase().split(/\s*,\s*/);
    assert.equal(connection.includes('close'), closes, `${url}: Connection: ${connection}`);
  }
}

// The number of processes the running test Apache has started (its
// children), once it is at least `atLeast` or after two seconds.
async function apacheChildren(atLeast) {
  for (let i = 0; ; i++) {
    let n = 0;
    const pid = apachePid();
    for (const entry of fs.readdirSync('/proc')) {
      if (!/^\d+$/.test(entry)) continue;
      const stat = readOr(`/proc/${entry}/stat`);
      if (Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === pid) n++;
    }
    if (n >= atLeast || i === 20) return n;
    await new Promise((res) => setTimeout(res, 100));
  }
}

// The MPM module the test's Apache has loaded.
function loadedMpm() {
  return /\/mod_(mpm_\w+)\.so$/m.exec(readOr(`/proc/${apachePid()}/maps`))?.[1] ?? null;
}

// The lines of the maintainer scripts' messages in `output`.
const said = (output) => output.split(/\r?\n/).filter((l) => l.startsWith(`${PACKAGE}:`)).join('\n');

// The modules and MPM the postinst left: the MPM, the CGI module enabled,
// whether the prefork sizing is enabled, and the postinst's messages.
function choice(output) {
  const cgi = ['cgi', 'cgid'].filter((m) => moduleState(m) === 0);
  return { mpm: mpm(), cgi: cgi.join(' '), sizing: confEnabled(`${PACKAGE}-prefork`), says: said(output) };
}

function owner(p) {
  const st = fs.lstatSync(p);
  return `${(st.mode & 0o7777).toString(8)} ${st.uid}:${st.gid}`;
}

before(async () => {
  if (skip) return;
  beforeState = machineState();
  modulesBefore = entries(MODULE_STATE);
  eventConfBefore = fs.readFileSync(EVENT_CONF);
  refuseServiceActions();
  readme = readmeDebian();
  work = { root: fs.mkdtempSync(path.join(os.tmpdir(), 'banner-package-')) };
  fs.chmodSync(work.root, 0o755);  // the web user reaches the site and the banners
  work.apache = path.join(work.root, 'apache');
  work.site = path.join(work.root, 'site');
  work.banners = path.join(work.root, 'banners');
  fs.mkdirSync(work.banners, { mode: 0o755 });
  fs.copyFileSync(path.join(REPO, 'deploy', 'htdocs', 'banners', 'books.gif'), path.join(work.banners, 'books.gif'));
  work.build = process.env.PACKAGE_BUILD_DIR;
});

after(async () => {
  if (skip) return;
  try {
    await restoreMachine();
  } finally {
    putBackPolicy();
    if (!process.env.KEEP_E2E_SITE) fs.rmSync(work.root, { recursive: true, force: true });
  }
});

test('cpack builds the package from this tree', only, () => {
  const cmake = process.env.CMAKE_COMMAND || 'cmake';
  run(cmake, ['-S', REPO, '-B', work.build, '-DCMAKE_BUILD_TYPE=Release', '-DADS_TESTS=OFF', '-DADS_WERROR=ON',
              `-DADS_SITE_DIR=${work.site}`]);
  run(cmake, ['--build', work.build, '-j', String(os.availableParallelism())]);
  for (const f of fs.readdirSync(work.build)) if (f.endsWith('.deb')) fs.rmSync(path.join(work.build, f));
  run(process.env.CPACK_COMMAND, ['-G', 'DEB'], { cwd: work.build });
  const debs = fs.readdirSync(work.build).filter((f) => /^banner-rotation_.*\.deb$/.test(f));
  assert.equal(debs.length, 1, `one package: ${debs}`);
  deb = path.join(work.build, debs[0]);
  const fields = run('dpkg-deb', ['-f', deb, 'Package', 'Depends']);
  assert.match(fields, /^Package: banner-rotation$/m);
  assert.match(fields, /^Depends: apache2$/m);
});

// Every error and warning is a new fault of the package; so is an override
// that silences nothing (its reason no longer holds).
test('lintian finds nothing in the package but what its overrides explain', only, () => {
  assert.ok(deb, 'the package was built');
  assert.ok(fs.existsSync('/usr/bin/lintian'), 'lintian is installed (./test.sh installs it as root)');
  const r = spawnSync('lintian', ['--display-info', deb], { encoding: 'utf8' });
  const tags = r.stdout.split('\n').filter((l) => /^[EWI]: /.test(l));
  const faults = tags.filter((l) => /^[EW]: /.test(l) || / unused-override /.test(l));
  assert.deepEqual(faults, [], `lintian (exit ${r.status}):\n${r.stdout}${r.stderr}`);
  assert.ok(r.status === 0, `lintian exited with ${r.status}:\n${r.stdout}${r.stderr}`);
});

test("apt-get installs it beside a running Apache that the init policy may not restart", only, async () => {
  assert.ok(deb, 'the package was built');
  work.origin = await startApache();
  const pidBefore = apachePid();
  const output = aptGet('install', deb);
  assert.equal(packageState(), 'installed');
  const wwwData = `${run('id', ['-u', 'www-data']).trim()}:${run('id', ['-g', 'www-data']).trim()}`;
  const wwwGroup = wwwData.split(':')[1];
  assert.equal(owner(DATA_DIR), `700 ${wwwData}`, 'the data directory is the web user\'s alone');
  assert.equal(owner(BANNER_DIR), `755 ${wwwData}`, 'the banner directory is the web user\'s');
  assert.equal(owner(PROGRAM_DIR), `1775 0:${wwwGroup}`, 'the web user may add global.dat there');
  for (const p of ['zepra', 'vitrine', 'pictor', 'redirect', 'stats', 'halvik', 'morrel', 'quist', 'setup']) {
    assert.equal(owner(`${PROGRAM_DIR}/${p}.exe`), '755 0:0', p);
  }
  assert.equal(owner(`${ETC_DIR}/setup.conf`), `640 0:${wwwGroup}`, 'the wizard\'s settings');
  assert.equal(fs.readlinkSync(`${PROGRAM_DIR}/setup.conf`), `${ETC_DIR}/setup.conf`, 'read beside the programs');
  for (const image of ['qbsmall.gif', 'graphbar.gif', 'setup/next.png']) {
    assert.ok(fs.existsSync(`${SHARE_DIR}/images/${image}`), image);
  }
  assert.equal(owner(NEW_CODE), '755 0:0');
  assert.match(run(NEW_CODE, ['--help']), /^usage: new-verification-code DATA_DIRECTORY/);
  assert.ok(fs.existsSync('/usr/share/man/man8/new-verification-code.8.gz'), 'its manual page');
  for (const c of CONFS) {
    assert.equal(fs.readlinkSync(`/etc/apache2/conf-enabled/${c}.conf`), `../conf-available/${c}.conf`);
  }
  // Debian's stock event MPM became prefork, with mod_cgi; the restart that
  // needs went through apache2ctl.
  assert.deepEqual(choice(output), {
    mpm: 'prefork', cgi: 'cgi', sizing: true,
    says: `${PACKAGE}: the init policy (policy-rc.d) refused to restart Apache; ` +
          'apache2ctl stop and apache2ctl start restarted it',
  }, output);
  for (const m of ['include', 'env']) assert.equal(moduleState(m), 0, `${m} enabled`);
  assert.ok(await serving(work.origin, `/${PACKAGE}/images/qbsmall.gif`), 'Apache serves the package');
  assert.notEqual(apachePid(), pidBefore, 'Apache was restarted');
  assert.equal(loadedMpm(), 'mpm_prefork', 'on the prefork MPM');
  // The package's sizing is read after Debian's mpm_prefork.conf (5).
  const processes = await apacheChildren(32);
  assert.ok(processes >= 32, `prefork started its 32 processes: ${processes}`);
});

test("NEXT through the wizard's values gives a working site: the README's include and script show banners",
     only, async () => {
       assert.equal(packageState(), 'installed');
       const site = installation(work.origin, `/${PACKAGE}`, DATA_DIR);
       assert.equal(readme.wizard, `/${PACKAGE}/cgi-bin/`, "the README's address of the wizard");
       const code = await setUp(site);
       assert.equal(fs.readFileSync(`${PROGRAM_DIR}/global.dat`, 'latin1'),
                    `${DATA_DIR}/\n${site.origin}/${PACKAGE}/images/graphbar.gif\n` +
                    `${site.origin}/${PACKAGE}/images/qbsmall.gif\nunused variable\n` +
                    `/${PACKAGE}/cgi-bin/redirect.exe\n${BANNER_DIR}/\n${site.cgi}\n2\nContent-type:  text/html\n`,
                    'global.dat holds the offered values');
       // The administrator's own banner, in the banner directory the wizard offered.
       const books = path.join(BANNER_DIR, 'books.gif');
       fs.copyFileSync(path.join(work.banners, 'books.gif'), books);
       fs.chownSync(books, Number(run('id', ['-u', 'www-data'])), Number(run('id', ['-g', 'www-data'])));
       const page = await checkRotation(site, code, readme.include);
       await checkConnections(site, page);
       await checkNotServed(site, site.programDir);

       // A static page with the README's script shows a banner in a browser.
       const file = path.join(DOCROOT, `banner-test-${process.pid}.html`);
       pages.push(file);
       fs.writeFileSync(file, '<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>A static page</title></head>' +
                              `<body>\n<div id="by-script">${readme.script.replace('your-host', new URL(site.origin).host)}` +
                              '</div>\n</body></html>\n');
       const browser = await launch();
       try {
         await browser.tab.goto(`${site.origin}/${path.basename(file)}`);
         const img = browser.tab.locator('#by-script script + a img');
         await img.waitFor();
         assert.ok(await img.evaluate((i) => i.complete && i.naturalWidth > 0), 'the banner image loaded');
         assert.match(await img.getAttribute('src'), /AD=(Quenby|Harbour_Books)$/);
       } finally {
         await browser.close();
       }

       // The command for a lost code, run as the web user, lets the new one in.
       const newCode = 'Found-Again-2027';
       const asRoot = spawnSync(NEW_CODE, [`${DATA_DIR}/`], { input: `${newCode}\n`, encoding: 'utf8' });
       assert.equal(asRoot.status, 1, `run as root it refuses: ${asRoot.stderr}`);
       run('runuser', ['-u', 'www-data', '--', NEW_CODE, `${DATA_DIR}/`], { input: `${newCode}\n` });
       const main = await request(`${site.cgi}halvik.exe`, { cookie: await login(site, newCode) });
       assert.doesNotMatch(main.text, /You do not have authorization/, 'the new code logs in');
     });

test('apt-get remove: the site refuses at once, the data and the module changes stay', only, async () => {
  const page = `${work.origin}/banner-test-${process.pid}.shtml`;
  const output = aptGet('remove', PACKAGE);
  assert.equal(packageState(), 'config-files');
  assert.equal(said(output), `${PACKAGE}: the init policy (policy-rc.d) refused to reload Apache; ` +
                             'apache2ctl graceful reloaded it', output);
  for (let i = 0; i < 50 && (await request(`${work.origin}/${PACKAGE}/cgi-bin/zepra.exe`)).status !== 404; i++) {
    await new Promise((res) => setTimeout(res, 100));
  }
  for (const url of [`${work.origin}/${PACKAGE}/cgi-bin/setup.exe`, `${work.origin}/${PACKAGE}/images/qbsmall.gif`]) {
    assert.equal((await request(url)).status, 404, url);
  }
  const text = (await request(page)).text;
  assert.doesNotMatch(text, /GROUP=|pictor\.exe|<img/, `the page shows no banner:\n${text}`);

  const left = fs.existsSync(PROGRAM_DIR) ? fs.readdirSync(PROGRAM_DIR) : [];
  assert.deepEqual(left.filter((f) => f.endsWith('.exe')), [], 'no program left');
  for (const f of ['verify.dat', 'Harbour_Books.inf', 'banners/books.gif']) {
    assert.ok(fs.existsSync(`${DATA_DIR}/${f}`), `${f} kept`);
  }
  assert.ok(fs.existsSync(`${PROGRAM_DIR}/global.dat`) && fs.existsSync(`${ETC_DIR}/setup.conf`));
  for (const c of CONFS) {
    assert.ok(fs.existsSync(confPath(c)), `${c}.conf is kept`);
    assert.ok(!confEnabled(c), `and disabled: ${c}`);
  }
  assert.deepEqual(choice(''), { mpm: 'prefork', cgi: 'cgi', sizing: false, says: '' }, 'the modules stay');
  assert.equal(moduleState('include'), 0);
});

test("apt-get purge: everything goes, and /etc/apache2 is as before the installation", only, async () => {
  const output = aptGet('purge', PACKAGE);
  assert.equal(packageState(), 'not-installed');
  assert.equal(said(output),
               `${PACKAGE}: Apache's modules put back as the package found them: cgi disabled, include disabled, ` +
               'mpm_event instead of mpm_prefork\n' +
               `${PACKAGE}: the init policy (policy-rc.d) refused to restart Apache; ` +
               'apache2ctl stop and apache2ctl start restarted it', output);
  for (const p of [DATA_DIR, PROGRAM_DIR, ETC_DIR, SHARE_DIR, NEW_CODE, ...CONFS.map(confPath)]) {
    assert.ok(!fs.existsSync(p), `${p} removed`);
  }
  assert.deepEqual(withoutNewStateDirs(machineState(), beforeState), beforeState,
                   '/etc/apache2, /var/lib/apache2 and dpkg\'s overrides');
  assert.ok(await serving(work.origin), 'Apache runs again');
  assert.equal(loadedMpm(), 'mpm_event', 'on the event MPM');
  await stopApache();
});

test("the manual installation on Debian's Apache works the same", only, async () => {
  restoreModules();
  assert.equal(mpm(), 'event', "from Debian's stock event MPM");
  run(path.join(REPO, 'deploy', 'install-site.sh'), ['--programs', path.join(work.build, 'cgi-bin'), '--site', work.site]);
  fs.copyFileSync(path.join(work.build, 'banners.conf'), confPath('banners'));
  fs.copyFileSync(path.join(REPO, 'deploy', 'apache-prefork.conf'), confPath('banners-prefork'));
  run('a2dismod', ['-q', 'mpm_event']);
  run('a2enmod', ['-q', 'mpm_prefork']);
  run('a2enmod', ['-q', 'cgi', 'include', 'env']);
  run('a2enconf', ['-q', 'banners', 'banners-prefork']);
  assert.deepEqual([mpm(), moduleState('cgi')], ['prefork', 0], 'a2enmod cgi took mod_cgi under prefork');
  const site = installation(await startApache('/banners/images/logo.gif'), '/banners', path.join(work.site, 'data'),
                            path.join(work.site, 'cgi-bin'));
  const processes = await apacheChildren(32);
  assert.ok(processes >= 32, `prefork started its 32 processes: ${processes}`);
  const code = await setUp(site, {
    LOGS: `${site.dataDir}/`, ABS_ADD: site.cgi, LOGO: `${site.origin}/banners/images/logo.gif`,
    GRAPHBAR: `${site.origin}/banners/images/graph.gif`, REDIRECT: '/banners/cgi-bin/redirect.exe',
    ABS_BANNER: `${work.banners}/`,
  });
  const page = await checkRotation(site, code);
  await checkConnections(site, page);
  await checkNotServed(site, site.programDir);
  await stopApache();
});

// Each case starts from the modules as the test found them (Debian's stock
// ones), changes them as an administrator would, installs the package and
// purges it again.
const MPM_CASES = [
  { name: 'HTTP/2 enabled', setUp: [['a2enmod', '-q', 'http2']],
    mpm: 'event', cgi: 'cgid', says: /event MPM stays \(mod_http2 is enabled\)/, serve: true },
  { name: "the administrator's worker MPM", setUp: [['a2dismod', '-q', 'mpm_event'], ['a2enmod', '-q', 'mpm_worker']],
    mpm: 'worker', cgi: 'cgid', says: /worker MPM stays \(the administrator chose it\)/ },
  { name: 'the event MPM enabled by the administrator',
    setUp: [['a2dismod', '-q', 'mpm_event'], ['a2enmod', '-q', 'mpm_event']],
    mpm: 'event', cgi: 'cgid', says: /event MPM stays \(the administrator enabled it\)/ },
  { name: "Debian's event MPM with changed settings", edit: (text) => `${text}# tuned here\n`,
    mpm: 'event', cgi: 'cgid', says: /event MPM stays \(its settings in \S+mpm_event\.conf were changed\)/ },
  { name: 'mpm_prefork disabled by the administrator',
    setUp: [['a2dismod', '-q', 'mpm_event'], ['a2enmod', '-q', 'mpm_prefork'], ['a2dismod', '-q', 'mpm_prefork'],
            ['a2enmod', '-m', '-q', 'mpm_event']],
    mpm: 'event', cgi: 'cgid', says: /event MPM stays \(the administrator disabled mpm_prefork\)/ },
  { name: 'a prefork the package finds (its sizing stays the administrator\'s)',
    setUp: [['a2dismod', '-q', 'mpm_event'], ['a2enmod', '-q', 'mpm_prefork']],
    mpm: 'prefork', cgi: 'cgi', says: null },
];

test('the postinst keeps a threaded MPM with mod_cgid where something needs it, and says why; the purge puts ' +
     'the modules back', only, async (t) => {
  for (const c of MPM_CASES) {
    await t.test(c.name, async () => {
      restoreModules();
      for (const [cmd, ...args] of c.setUp ?? []) run(cmd, args);
      if (c.edit) fs.writeFileSync(EVENT_CONF, c.edit(fs.readFileSync(EVENT_CONF, 'utf8')));
      const marks = moduleMarks();
      try {
        const output = dpkg('-i', deb);
        const { says, ...modules } = choice(output);
        assert.deepEqual(modules, { mpm: c.mpm, cgi: c.cgi, sizing: false }, output);
        if (c.says) {
          assert.match(says, c.says, output);
          assert.match(says, /to switch: a2dismod mpm_\w+ && a2enmod mpm_prefork cgi/, 'how to switch');
          assert.equal(says.split('\n').length, 1, 'one line');
        } else {
          assert.equal(says, '', output);
        }
        assert.ok(confEnabled(PACKAGE));
        if (c.serve) {
          const site = installation(await startApache(`/${PACKAGE}/images/qbsmall.gif`), `/${PACKAGE}`, DATA_DIR);
          await checkConnections(site, writePage(site));
          await stopApache();
        }
      } finally {
        await stopApache();
        dpkg('--purge', PACKAGE);
      }
      assert.deepEqual(withoutNewStateDirs(moduleMarks(), marks), marks, 'the purge put the modules back');
    });
  }
});

test('the machine is left as the test found it', only, async () => {
  await restoreMachine();
  assert.deepEqual(machineState(), beforeState, '/etc/apache2, /var/lib/apache2 and dpkg\'s overrides');
});
