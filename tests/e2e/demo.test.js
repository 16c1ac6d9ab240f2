// The README's demo command as a newcomer runs it: ./run.sh lays out a
// site, installs the system through its own wizard, creates the demo
// advertisers and serves pages with rotating banners and the
// administration center until it is stopped; a second run reuses the
// installation. It is given the programs of this build (--programs), a
// site of its own and a free port.
'use strict';
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { freePort, REPO, IS_ROOT } = require('./lib/site');
const { request, decodeEntities } = require('./lib/http');
const { banner, loggedCounts } = require('./lib/demo');

const READY = 'Press Ctrl-C to stop Apache.';
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'banner-demo-'));
fs.chmodSync(root, 0o755);  // the web server's user must reach the site
after(() => fs.rmSync(root, { recursive: true, force: true }));

// Runs ./run.sh with ARGS until it is serving (its last line) or ends;
// resolves with its output and the child, still running when it serves.
function runDemo(args) {
  const child = spawn(path.join(REPO, 'run.sh'), ['--programs', process.env.CGI_BIN_DIR, ...args],
                      { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  return new Promise((resolve) => {
    const seen = (chunk) => {
      output += chunk;
      if (output.includes(READY)) resolve({ child, output, serving: true });
    };
    child.stdout.on('data', seen);
    child.stderr.on('data', seen);
    child.on('exit', (status) => resolve({ child, output, serving: false, status }));
  });
}

// Stops a serving run as Ctrl-C would (it stops its Apache on TERM too).
function stop(child) {
  if (child.exitCode !== null) return Promise.resolve(child.exitCode);
  return new Promise((resolve) => {
    child.once('exit', (status) => resolve(status));
    child.kill('SIGTERM');
  });
}

function dataOf(site) {
  const dir = path.join(site, 'data') + '/';
  return { dataFiles: () => fs.readdirSync(dir), readData: (name) => fs.readFileSync(dir + name) };
}

test('run.sh serves a working demo, and a second run reuses it', async (t) => {
  const site = path.join(root, 'site');
  const port = await freePort();
  const origin = `http://127.0.0.1:${port}`;
  const first = await runDemo(['--site', site, '--port', String(port)]);
  t.after(() => stop(first.child));
  assert.ok(first.serving, first.output);
  const code = /verification code: +(\S+)/.exec(first.output)?.[1];
  assert.ok(code, `no verification code printed:\n${first.output}`);

  // The demo page shows a banner of one of the demo advertisers, and its
  // image counts one display.
  const page = await request(`${origin}/`);
  assert.equal(page.status, 200);
  const shown = banner(page.text, origin);
  assert.ok(shown.img && shown.ad, page.text);
  // The demo signs its addresses: the page writes them with &amp;.
  const image = await request(new URL(decodeEntities(shown.img), origin).href);
  assert.equal(image.status, 200);
  assert.match(image.contentType, /^image\//);
  assert.equal(loggedCounts(dataOf(site))[shown.ad]?.displays, 1);

  // The printed code logs in to the administration center.
  const login = await request(`${origin}/cgi-bin/halvik.exe`, {
    method: 'POST', form: { PASSWORD: code, SETVERIFY: 'true' }, headers: { origin },
  });
  assert.ok(login.setCookies.some((c) => c.startsWith('X10X=')), login.text);
  assert.equal(await stop(first.child), 0);

  const second = await runDemo(['--site', site]);
  t.after(() => stop(second.child));
  assert.ok(second.serving, second.output);
  assert.match(second.output, /reusing the installation/);
  assert.match(second.output, new RegExp(`verification code: +${code}`));
  assert.equal((await request(`${origin}/`)).status, 200);
  assert.equal(await stop(second.child), 0);
});

test('run.sh refuses a site that the web server\'s user cannot enter', { skip: !IS_ROOT && 'only as root' }, async () => {
  const closed = path.join(root, 'closed');
  fs.mkdirSync(closed, { mode: 0o700 });
  const run = await runDemo(['--site', path.join(closed, 'site'), '--port', String(await freePort())]);
  assert.ok(!run.serving);
  assert.notEqual(run.status, 0);
  assert.match(run.output, /www-data, the user Apache runs the programs as, cannot enter/);
  assert.ok(!fs.existsSync(path.join(closed, 'site')));
});
