// Guessing leaves a trace: every typed guess of a code or password of the
// administrative programs and of the statistics page is one line in
// Apache's error log, which the fail2ban filter of deploy/fail2ban reads
// (run with Debian's fail2ban-regex against the lines the programs really
// wrote here). A cookie that fails (a session that expired or ended, one of
// another site) is no guess: it is cleared and logged once as a session,
// which the filter does not count. The codes and passwords tried never
// reach the log.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startSite, finish, REPO } = require('./lib/site');
const { request } = require('./lib/http');
const { runWizard, login, foreignSession, createAccount } = require('./lib/admin');

const FILTER = path.join(REPO, 'deploy', 'fail2ban', 'filter.d', 'banner-admin.conf');
let site, cookie;

before(async () => {
  site = await startSite();
  const { code } = await runWizard(site);
  cookie = await login(site, code);
  await createAccount(site, cookie, { name: 'Shop', password: 'Shop-Password-1', url: 'http://shop.test/',
                                      banner: 'http://shop.test/b.gif', defaultPool: true });
});

after(() => finish(site));

// The matches of the filter in the error log: one address per line.
function bannedAddresses() {
  const out = execFileSync('fail2ban-regex', ['-o', 'ip', path.join(site.root, 'site', 'apache', 'logs', 'error.log'),
                                              FILTER], { encoding: 'utf8' });
  return out.split('\n').map((l) => l.trim()).filter((l) => /^[0-9a-f.:]+$/i.test(l));
}

// Turns the cookieless mode on or off by hand in global.dat (line 4).
function setCookieless(on) {
  const file = site.cgiDir + 'global.dat';
  const global = fs.readFileSync(file, 'latin1').split('\n');
  global[3] = on ? 'no cookie' : 'unused variable';
  fs.writeFileSync(file, global.join('\n'));
}

async function matchesSettled(count) {
  // Apache writes a CGI program's standard error as it comes; give it a moment.
  let found = [];
  for (let i = 0; i < 50 && found.length < count; i++) {
    found = bannedAddresses();
    await new Promise((r) => setTimeout(r, 100));
  }
  await new Promise((r) => setTimeout(r, 300));
  return bannedAddresses();
}

test('every typed guess is one line that the fail2ban filter reads, and only those', async () => {
  const login_ = (program, n) => request(`${site.cgi}${program}.exe`, { method: 'POST',
                                                                       form: { PASSWORD: `Guess-${n}`, SETVERIFY: 'true' } });
  const guesses = [
    ['halvik', () => login_('halvik', 1)],
    ['setup', () => login_('setup', 2)],
    ['stats', () => request(site.cgi + 'stats.exe', { method: 'POST', form: { USERNAME: 'Shop', PASSWORD: 'Guess-3' } })],
  ];
  // A code typed into VERIFY by hand, in the cookieless mode.
  const typed = [
    ['halvik', () => request(site.cgi + 'halvik.exe?ACTION=options&VERIFY=Guess-4')],
    ['morrel', () => request(site.cgi + 'morrel.exe', { method: 'POST',
                                                        form: { USERNAME: 'thing', URL: 'x', PASSWORD: 'java', JAVA: 'Disabled', VERIFY: 'Guess-5' } })],
    ['quist', () => request(site.cgi + 'quist.exe', { method: 'POST', form: { USERNAME: 'Shop', VERIFY: 'Guess-6' } })],
  ];
  // No guess: a session that is not this site's, sent once and then, as a
  // browser does after the answer cleared it, no more.
  const sessions = [
    ['halvik', (c) => request(site.cgi + 'halvik.exe?ACTION=options', { cookie: c })],
    ['morrel', (c) => request(site.cgi + 'morrel.exe', { method: 'POST', cookie: c,
                                                         form: { USERNAME: 'thing', URL: 'x', PASSWORD: 'java', JAVA: 'Disabled' } })],
    ['quist', (c) => request(site.cgi + 'quist.exe', { method: 'POST', cookie: c, form: { USERNAME: 'Shop' } })],
    ['setup', (c) => request(site.cgi + 'setup.exe?ACTION=2', { cookie: c })],
  ];
  // What is no guess either: the right session, no code at all, the right password.
  const allowed = [
    () => request(site.cgi + 'halvik.exe', { cookie }),
    () => request(site.cgi + 'halvik.exe?ACTION=options'),
    () => request(site.cgi + 'stats.exe', { method: 'POST', form: { USERNAME: 'Shop', PASSWORD: 'Shop-Password-1' } }),
    () => request(site.cgi + 'stats.exe', { method: 'POST', cookie, form: { USERNAME: 'Shop' } }),
  ];
  const before = bannedAddresses().length;
  const logFrom = site.errorLog().length;
  for (const r of allowed) await r();
  for (const [program, guess] of guesses) {
    const res = await guess();
    assert.ok([200, 302, 403].includes(res.status), `${program} answered ${res.status}`);
    assert.deepEqual(res.setCookies.filter((c) => !c.includes('Max-Age=0')), [], `a failed login of ${program} sets no cookie`);
  }
  setCookieless(true);
  try {
    for (const [program, guess] of typed) {
      const res = await guess();
      assert.ok([200, 302].includes(res.status), `${program} answered ${res.status}`);
    }
  } finally {
    setCookieless(false);
  }
  for (const [program, send] of sessions) {
    const res = await send(foreignSession());
    assert.ok(res.text.includes('You do not have authorization for this command'), `${program} refused it`);
    assert.ok(res.setCookies.includes('X10X=; path=/; Max-Age=0; HttpOnly; SameSite=Strict'),
              `${program} cleared it: ${JSON.stringify(res.setCookies)}`);
    for (let i = 0; i < 3; i++) await send(undefined);
  }
  for (const r of allowed) await r();
  const all = [...guesses, ...typed];
  const found = await matchesSettled(before + all.length);
  assert.deepEqual(found.slice(before), all.map(() => '127.0.0.1'));
  const log = site.errorLog().slice(logFrom);
  for (const [program] of all) {
    assert.match(log, new RegExp(`banner-admin: refused credential from 127\\.0\\.0\\.1 to ${program}\\b`));
  }
  for (const [program] of sessions) {
    const lines = log.split('\n').filter((l) => l.endsWith(`banner-admin: expired or foreign session from 127.0.0.1 to ${program}`));
    assert.equal(lines.length, 1, `one line for the session sent to ${program}:\n${log}`);
  }
  for (let n = 1; n <= 6; n++) assert.doesNotMatch(log, new RegExp(`Guess-${n}`), 'no tried code in the log');
  assert.doesNotMatch(log, /Shop-Password-1/);
});
