// Load through the real web server: many visitors at once view pages with
// the ad server's include, fetch their banners and follow some of them,
// while the administrator edits an account and a group's weights and a
// helper compacts the day logs. Afterwards every display and click that
// got an answer stands exactly once in the day logs, no group file was ever
// seen short, and no request failed.
//
//   STRESS_VISITORS (default 24) visitors, STRESS_VIEWS (default 120) page
//   views each; every third view also follows the banner.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { startSite, asWebUser } = require('../e2e/lib/site');
const { encodeForm } = require('../e2e/lib/http');
const { send, stats } = require('./http_client');
const { runWizard, login, createGroup, setWeights, accountForm } = require('../e2e/lib/admin');
const { createDemoAccounts, banner: bannerOf, loggedCounts: countsOf } = require('../e2e/lib/demo');

const VISITORS = Number(process.env.STRESS_VISITORS || 24);
const VIEWS = Number(process.env.STRESS_VIEWS || 120);
const ADMIN_EDITS = 80;
const PAGES = ['/', '/sports/', '/sports/news/today.shtml', '/travel/'];

let site, cookie;
const accounts = {};

function banner(html) { return bannerOf(html, site.origin); }

// The account form of an existing account, as its editor posts it.
function editForm(a, variant) {
  return accountForm({ ...a, alt: `Visit ${a.name} (${variant})`, defaultPool: variant % 2 === 1 })
    .map(([k, v]) => (k === 'ACTION' ? [k, 'EDIT'] : [k, v]));
}

const WEIGHTS = [{ Fast_Bikes: 2, Match_Tickets: 1 }, { Fast_Bikes: 1, Match_Tickets: 3 }];

before(async () => {
  site = await startSite();
  const { code } = await runWizard(site);
  cookie = await login(site, code);
  Object.assign(accounts, await createDemoAccounts(site, cookie));
  for (const g of ['sports', 'travel']) await createGroup(site, cookie, g);
  await setWeights(site, cookie, 'travel', { Sunrise_Travel: 1 });
});

after(async () => {
  if (!site) return;
  const reports = site.sanitizerReports();
  const errors = site.errorLog().split('\n').filter((l) => /Premature end|End of script output|segfault|AH01215/.test(l));
  await site.stop();
  assert.deepEqual(reports, [], 'the programs ran without sanitizer reports');
  assert.deepEqual(errors, [], 'Apache saw every program answer');
});

// The contents a group file may have while the administrator flips it
// between two versions: found by applying each version once.
async function versionsOf(file, apply) {
  const seen = new Set();
  for (const v of [0, 1]) {
    await apply(v);
    seen.add(site.readData(file).toString('latin1'));
  }
  assert.equal(seen.size, 2, `${file} has two versions`);
  return seen;
}

// The administrator's form post to the account updater, and the page its
// answer leads to, each on a connection of its own (a visitor keeps one
// keep-alive connection, like a browser).
async function adminPost(fields) {
  const body = encodeForm(fields);
  const res = await send(site.cgi + 'morrel.exe', {
    method: 'POST', body, headers: { cookie, 'content-type': 'application/x-www-form-urlencoded' } });
  if (!res.location) return res;
  return send(new URL(res.location, site.cgi).href, { headers: { cookie } });
}

// The group editor's form for the weights {account: n}.
function weightsForm(group, weights) {
  const fields = [['USERNAME', 'any'], ['URL', 'Any'], ['PASSWORD', group]];
  for (const [account, n] of Object.entries(weights)) {
    for (let i = 1; i <= n; i++) fields.push([`${account}_${i}`, 'on']);
  }
  return [...fields, ['ACTION', 'editgroup']];
}

async function visitor(sent, failures) {
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  for (let i = 0; i < VIEWS; i++) {
    const page = PAGES[(i + sent.id) % PAGES.length];
    try {
      const res = await send(site.origin + page, {}, agent);
      sent.requests++;
      const b = banner(res.text);
      if (res.status !== 200 || !b.img || !b.link) {
        failures.push(`${page}: ${res.status} ${res.text.slice(0, 200)}`);
        continue;
      }
      const img = await send(new URL(b.img, site.origin).href, {}, agent);
      sent.requests++;
      if (img.status !== 200 && img.status !== 302) failures.push(`${b.img}: ${img.status}`);
      else (sent.displays[b.ad] = (sent.displays[b.ad] || 0) + 1);
      if (i % 3 === 0) {
        const click = await send(new URL(b.link, site.origin).href, {}, agent);
        sent.requests++;
        if (click.status !== 302 || !click.location) failures.push(`${b.link}: ${click.status}`);
        else (sent.clicks[b.ad] = (sent.clicks[b.ad] || 0) + 1);
      }
    } catch (e) {
      failures.push(`${page}: ${e.message}`);
    }
  }
  agent.destroy();
}

test('every answered display and click is counted exactly once under load', async () => {
  const sportsVersions = await versionsOf('sports.grp', (v) => adminPost(weightsForm('sports', WEIGHTS[v])));
  const defaultVersions = await versionsOf('defaultgp.grp',
    (v) => adminPost(editForm(accounts.Corner_Books, v)));

  // The log compactor runs as the programs' user, as a compaction by one of
  // them would, so that the logs it rewrites stay theirs.
  const stopFile = path.join(site.root, 'stop-compacting');
  const compactorTool = asWebUser(process.env.STRESS_WRITER);
  const compactor = spawn(compactorTool.file, ['compact-logs', site.dataDir, '100000', '5', stopFile],
                          { ...compactorTool.options, stdio: 'pipe' });
  let compactorSaid = '';
  let compactorErrors = '';
  compactor.stdout.on('data', (d) => { compactorSaid += d; });
  compactor.stderr.on('data', (d) => { compactorErrors += d; });
  const compactorDone = new Promise((r) => compactor.once('exit', r));

  let loadRunning = true;
  const failures = [];
  const shortReads = [];
  let groupReads = 0;
  const reader = (async () => {
    while (loadRunning) {
      for (const [file, versions] of [['sports.grp', sportsVersions], ['defaultgp.grp', defaultVersions]]) {
        const now = site.readData(file);
        groupReads++;
        if (!now || !versions.has(now.toString('latin1'))) shortReads.push(`${file}: ${JSON.stringify(String(now))}`);
      }
      await new Promise((r) => setImmediate(r));
    }
  })();

  let adminEdits = 0;
  const admin = (async () => {
    for (let i = 0; i < ADMIN_EDITS && loadRunning; i++) {
      try {
        const res = await adminPost(i % 2 ? weightsForm('sports', WEIGHTS[i % 4 === 1 ? 0 : 1])
                                          : editForm(accounts.Corner_Books, i / 2));
        adminEdits++;
        if (res.status !== 200) failures.push(`administrator's edit ${i}: ${res.status}`);
      } catch (e) {
        failures.push(`administrator's edit ${i}: ${e.message}`);
      }
    }
  })();

  const start = Date.now();
  const tallies = [];
  for (let id = 0; id < VISITORS; id++) tallies.push({ id, requests: 0, displays: {}, clicks: {} });
  let compactorStatus;
  try {
    await Promise.all(tallies.map((t) => visitor(t, failures)));
  } finally {
    loadRunning = false;
    await admin;
    await reader;
    fs.writeFileSync(stopFile, '');
    compactorStatus = await compactorDone;
  }
  const seconds = (Date.now() - start) / 1000;

  const sent = { displays: {}, clicks: {} };
  let requests = 0;
  for (const t of tallies) {
    requests += t.requests;
    for (const kind of ['displays', 'clicks']) {
      for (const [ad, n] of Object.entries(t[kind])) sent[kind][ad] = (sent[kind][ad] || 0) + n;
    }
  }
  const logged = countsOf(site);
  const total = (o) => Object.values(o).reduce((a, b) => a + b, 0);
  console.log(`[figure] load: ${requests} visitor requests in ${seconds.toFixed(1)} s over ${VISITORS} connections, ` +
              `${total(sent.displays)} displays, ${total(sent.clicks)} clicks, ${adminEdits} administrator edits, ` +
              `${groupReads} group file reads, ${compactorSaid.trim()}, ${stats.resent} requests sent again after a closed ` +
              `keep-alive connection; failures ${failures.length}, ` +
              `short reads ${shortReads.length}`);

  assert.equal(compactorStatus, 0, `the log compactor ended by itself: ${compactorErrors}`);
  assert.deepEqual(failures, [], 'no request failed');
  assert.deepEqual(shortReads, [], 'no group file was seen short');
  for (const ad of new Set([...Object.keys(sent.displays), ...Object.keys(logged)])) {
    assert.deepEqual({ displays: logged[ad]?.displays ?? 0, clicks: logged[ad]?.clicks ?? 0 },
                     { displays: sent.displays[ad] ?? 0, clicks: sent.clicks[ad] ?? 0 }, `counts of ${ad}`);
  }
  const leftovers = site.dataFiles().filter((f) => /\.(lck|brk|tmp|old)$/.test(f));
  assert.deepEqual(leftovers, [], 'no writer left a lock or a temporary file');
});
