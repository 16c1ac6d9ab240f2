// Two front ends on one data directory of a real distributed file system:
// a GlusterFS volume of the test's own (volume.js) mounted twice, by two
// separate FUSE clients, and two private Apache instances on two loopback
// ports whose data directory is the same directory reached through the two
// mounts. The site is installed through the wizard on the first; the second
// gets a copy of its global.dat, as docs/scaling.md tells an operator to do.
//
// Every request a visitor makes goes to either front end, as a load
// balancer without sticky sessions sends it: the page from one, its banner
// from the other. Checked:
//   - a lock taken through one client holds the other back, and a writer
//     killed while it holds it holds no one back;
//   - each front end sees the other's changes on its next request;
//   - under load through both at once, with the administrator's saves and
//     group edits on one front end, list rewrites and log compaction through
//     the other, and log resets: every display and click counted exactly
//     once, every list entry kept, no account served without its record.
//
// The test runs only as root, with GlusterFS installed (it says "cluster
// test skipped: ..." otherwise), and one at a time on the machine (ctest
// starts it under a lock). It removes everything it made.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { asWebUser } = require('../e2e/lib/site');
const { encodeForm, textOf } = require('../e2e/lib/http');
const { accountForm, accountRows, weightsForm } = require('../e2e/lib/admin');
const { demoAccount, banner: bannerOf, loggedCounts } = require('../e2e/lib/demo');
const { send, stats } = require('../stress/http_client');
const { startVolume, installFrontEnds, reasonToSkip } = require('./volume');

const VISITORS = Number(process.env.CLUSTER_VISITORS || 12);
const VIEWS = Number(process.env.CLUSTER_VIEWS || 60);
const PAGES = ['/', '/sports/', '/sports/news/today.shtml', '/travel/'];
// The wait for a lock is bounded at 5 s (docs/data-files.md); a writer
// that waits for a dead one must go on far sooner.
const WELL_UNDER_THE_BOUND_MS = 1000;

const skip = reasonToSkip();
if (skip) console.log(`cluster test skipped: ${skip}`);
const only = skip ? { skip } : {};

let root, volume, cookie;
const fronts = [];
const accounts = {};

// `url` (absolute or relative) as sent to the front end `front`: the path
// and query are kept, the origin is the front end's.
function on(front, url) {
  const u = new URL(url, front.origin);
  return front.origin + u.pathname + u.search;
}

function adminSend(front, url, fields) {
  const body = fields === undefined ? undefined : encodeForm(fields);
  const headers = { cookie };
  if (body !== undefined) headers['content-type'] = 'application/x-www-form-urlencoded';
  return send(on(front, url), { method: body === undefined ? 'GET' : 'POST', body, headers });
}

// The administrator's form post to the account updater of `front`, and the
// page its answer leads to.
async function adminPost(front, fields) {
  const res = await adminSend(front, '/cgi-bin/morrel.exe', fields);
  assert.ok(res.status === 200 || res.status === 302, `morrel on ${front.origin}: ${res.status} ${res.text.slice(0, 300)}`);
  if (res.location) {
    const next = await adminSend(front, new URL(res.location, front.cgi).href);
    assert.equal(next.status, 200, `after morrel on ${front.origin}: ${next.text.slice(0, 300)}`);
  }
  return res;
}

function editForm(a, fields) {
  return accountForm({ ...a, ...fields }).map(([k, v]) => (k === 'ACTION' ? [k, 'EDIT'] : [k, v]));
}

async function createAccount(front, a) {
  await adminPost(front, accountForm(a));
  accounts[a.name] = a;
}

// The day log of an account for today, as the programs name it.
function dayLog(account) {
  const d = new Date();
  return `${d.getMonth() + 1}_${d.getDate()}_${String(d.getFullYear() % 100).padStart(2, '0')}_${account}.dly`;
}

function counts(account) {
  return loggedCounts(fronts[0])[account] ?? { displays: 0, clicks: 0 };
}

// A display of `account` through the image program of `front`.
async function display(front, account, number = 7) {
  const res = await send(`${front.cgi}pictor.exe/${number}?AD=${account}`);
  assert.ok(res.status === 200 || res.status === 302, `display of ${account} on ${front.origin}: ${res.status}`);
  return res;
}

// The account the ad server of `front` shows for the group `group`.
async function shown(front, group) {
  const res = await send(`${front.cgi}zepra.exe/${group}`);
  assert.equal(res.status, 200);
  return bannerOf(res.text, front.origin);
}

async function mainTableRow(front, account) {
  const res = await adminSend(front, '/cgi-bin/halvik.exe');
  assert.equal(res.status, 200);
  const row = accountRows(res.text)[account];
  assert.ok(row, `the main table of ${front.origin} lists ${account}:\n${textOf(res.text).slice(0, 500)}`);
  return { displays: Number(row[1].replace(/,/g, '')), clicks: Number(row[3].replace(/,/g, '')) };
}

before(async () => {
  if (skip) return;
  root = fs.mkdtempSync(path.join(os.tmpdir(), 'banner-cluster-'));
  fs.chmodSync(root, 0o755);  // the web user reaches the mounts
  volume = await startVolume(path.join(root, 'volume'));
  cookie = await installFrontEnds(volume, fronts);
  const [a, b] = fronts;

  for (const [name, file, extra] of [['Fast_Bikes', 'bikes'], ['Match_Tickets', 'tickets'], ['Sunrise_Travel', 'travel'],
                                     ['Corner_Books', 'books', { defaultPool: true }], ['Reset_Shop', 'books']]) {
    await createAccount(a, demoAccount(a, name, file, extra));
  }
  for (const g of ['sports', 'travel', 'solo']) await adminPost(a, { USERNAME: g, PASSWORD: 'newgroup', URL: 'somewhere' });
  await adminPost(a, weightsForm('sports', { Fast_Bikes: 1, Match_Tickets: 1 }));
  await adminPost(b, weightsForm('travel', { Sunrise_Travel: 1 }));
  // Without the error account in the default group, a page that shows it
  // shows a failure.
  await adminPost(b, weightsForm('defaultgp', { Quenby: 1, Corner_Books: 1 }));
});

after(async () => {
  if (skip) return;
  const problems = [];
  for (const front of fronts) {
    problems.push(...front.sanitizerReports());
    problems.push(...front.errorLog().split('\n')
      .filter((l) => /Premature end|End of script output|segfault|AH01215|not recorded/.test(l)));
    await front.stop();
  }
  if (volume) await volume.stop();
  const leftovers = volume ? volume.leftovers() : [];
  if (!process.env.KEEP_E2E_SITE) fs.rmSync(root, { recursive: true, force: true });
  assert.deepEqual(problems, [], 'the programs ran without sanitizer reports, failures or unrecorded counts');
  assert.deepEqual(leftovers, [], 'GlusterFS\'s directories of the machine are as the test found them');
});

// A rewrite of `file` started through the mount of `front`, by a writer
// that then holds the file's lock until it is killed.
async function lockHolder(front, file) {
  const writer = asWebUser(process.env.STRESS_WRITER);
  const child = spawn(writer.file, ['hold-lock', front.dataDir + file], { ...writer.options, stdio: 'pipe' });
  let said = '';
  await new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => {
      said += d;
      if (said.includes('holding')) resolve();
    });
    child.once('exit', (status) => reject(new Error(`the lock holder ended (${status}): ${said}`)));
  });
  return child;
}

test('a lock taken through one client holds the other back; a writer killed holding it holds no one back', only,
     async () => {
       const cases = [
         { what: 'a display', file: () => dayLog('Fast_Bikes'), change: (front) => display(front, 'Fast_Bikes'),
           done: (before) => assert.equal(counts('Fast_Bikes').displays, before.displays + 1) },
         { what: 'a group edit', file: () => 'solo.grp',
           change: (front, n) => adminPost(front, weightsForm('solo', { Match_Tickets: n })),
           done: (before, n) => assert.equal(fronts[0].readData('solo.grp').toString(), 'Match_Tickets\n'.repeat(n)) },
       ];
       await display(fronts[0], 'Fast_Bikes');  // today's log exists: a lock to take
       await adminPost(fronts[0], weightsForm('solo', { Fast_Bikes: 1 }));
       for (const c of cases) {
         for (const [holding, serving] of [[0, 1], [1, 0]]) {
           const where = `${c.what} on front end ${serving + 1}, the lock held through front end ${holding + 1}`;
           const before = counts('Fast_Bikes');
           const holder = await lockHolder(fronts[holding], c.file());
           let answered = null;
           const request = c.change(fronts[serving], serving + 2).then(() => { answered = Date.now(); });
           await new Promise((r) => setTimeout(r, 1500));
           assert.equal(answered, null, `${where}: waits while the writer lives`);
           const exited = new Promise((r) => holder.once('exit', r));
           const killed = Date.now();
           holder.kill('SIGKILL');
           await exited;
           await request;
           const waited = answered - killed;
           console.log(`[figure] ${where}: done ${waited} ms after the holder's SIGKILL`);
           assert.ok(waited < WELL_UNDER_THE_BOUND_MS, `${where}: went on ${waited} ms after the kill`);
           c.done(before, serving + 2);
           assert.deepEqual(fronts[0].dataFiles().filter((f) => /\.tmp$/.test(f)), [], `${where}: no temporary file`);
         }
       }
     });

test("each front end sees the other's changes on its next request", only, async () => {
  // Each change goes from values[k - 1] to values[k], made on one front end
  // and read on the other, which has just read values[k - 1] itself; the
  // direction alternates.
  const changes = [
    { what: 'the weights of a group', values: ['Fast_Bikes', 'Match_Tickets', 'Sunrise_Travel', 'Fast_Bikes', 'Corner_Books'],
      change: (front, account) => adminPost(front, weightsForm('solo', { [account]: 1 })),
      seen: async (front, account) => assert.equal((await shown(front, 'solo')).ad, account) },
    { what: "an account's alternative text", values: ['first', 'second', 'third', 'fourth', 'fifth'],
      change: (front, alt) => adminPost(front, editForm(accounts.Corner_Books, { alt, defaultPool: true })),
      seen: async (front, alt) => {
        const res = await send(`${front.cgi}zepra.exe/solo`);
        assert.match(res.text, new RegExp(`alt="${alt}"`));
      } },
    { what: 'a display', values: [1, 2, 3, 4, 5],
      change: (front) => display(front, 'Sunrise_Travel'),
      seen: async (front) => assert.equal((await mainTableRow(front, 'Sunrise_Travel')).displays,
                                          counts('Sunrise_Travel').displays) },
    { what: 'a log reset, and a display after it', values: [0, 1, 0, 1, 0],
      change: (front, n) => (n ? display(front, 'Reset_Shop')
                               : adminSend(front, '/cgi-bin/quist.exe', { USERNAME: 'Reset_Shop' })),
      seen: async (front, n) => assert.equal((await mainTableRow(front, 'Reset_Shop')).displays, n) },
    { what: 'a new account', values: ['New_Arrival_1', 'New_Arrival_2', 'New_Arrival_3', 'New_Arrival_4', 'New_Arrival_5'],
      change: (front, name) => createAccount(front, demoAccount(front, name, 'books')),
      seen: async (front, name) => {
        await mainTableRow(front, name);
        const before = counts(name).displays;
        await display(front, name);
        assert.equal(counts(name).displays, before + 1, `${name} is known to the image program`);
      } },
  ];
  for (const c of changes) {
    await c.change(fronts[0], c.values[0]);
    for (let k = 1; k < c.values.length; k++) {
      const from = k % 2, to = 1 - from;
      const where = `${c.what} (${c.values[k]}), made on front end ${from + 1}, read on ${to + 1}`;
      await c.seen(fronts[to], c.values[k - 1]).catch((e) => { throw new Error(`before ${where}: ${e.message}`); });
      await c.change(fronts[from], c.values[k]);
      await c.seen(fronts[to], c.values[k]).catch((e) => { throw new Error(`${where}: ${e.message}`); });
    }
  }
});

// A helper of the shared runtime (stress_writer) working through the mount
// of `front` as the web user until it is told to stop.
function helper(front, args, stopFile) {
  const writer = asWebUser(process.env.STRESS_WRITER);
  const child = spawn(writer.file, [...args, stopFile], { ...writer.options, stdio: 'pipe' });
  let out = '';
  let err = '';
  child.stdout.on('data', (d) => { out += d; });
  child.stderr.on('data', (d) => { err += d; });
  const done = new Promise((r) => child.once('exit', (status) => r({ status, out: out.trim(), err })));
  return { done };
}

test('under load through both front ends every count, list entry and record holds', only, async () => {
  const [a, b] = fronts;
  const SPORTS = [{ Fast_Bikes: 2, Match_Tickets: 1 }, { Fast_Bikes: 1, Match_Tickets: 3 }];
  const TRAVEL = [{ Sunrise_Travel: 1, Fast_Bikes: 1 }, { Sunrise_Travel: 2 }];
  // The versions of the group files that the edits flip between.
  const versions = {};
  for (const [file, group, weights, front] of [['sports.grp', 'sports', SPORTS, a], ['travel.grp', 'travel', TRAVEL, b]]) {
    versions[file] = new Set();
    for (const w of weights) {
      await adminPost(front, weightsForm(group, w));
      versions[file].add(a.readData(file).toString('latin1'));
    }
  }
  const countsBefore = loggedCounts(a);

  const stopFile = path.join(root, 'stop-helpers');
  const compactor = helper(b, ['compact-logs', b.dataDir, '100000', '5'], stopFile);
  const rewriter = helper(b, ['list-rewrite', b.dataDir + 'quenby.dat', 'Spare_Entry'], stopFile);

  let running = true;
  const failures = [];
  const shortReads = [];
  // Readers through the second mount of the files the first one rewrites.
  const reader = (async () => {
    while (running) {
      for (const file of ['sports.grp', 'travel.grp']) {
        const now = b.readData(file);
        if (!now || !versions[file].has(now.toString('latin1'))) shortReads.push(`${file}: ${JSON.stringify(String(now))}`);
      }
      const list = b.readData('defaultgp.grp');
      if (!list || !/^Quenby$/m.test(list.toString('latin1')) || !list.toString('latin1').endsWith('\n')) {
        shortReads.push(`defaultgp.grp: ${JSON.stringify(String(list))}`);
      }
      await new Promise((r) => setTimeout(r, 2));
    }
  })();

  // The administrator on the first front end: account saves (the default
  // group changes with them), the sports weights, new accounts.
  const created = [];
  let cornerInDefault = true;
  let sportsVersion = 1;
  const adminA = (async () => {
    for (let i = 0; running; i++) {
      try {
        if (i % 3 === 0) {
          cornerInDefault = i % 2 === 1;
          await adminPost(a, editForm(accounts.Corner_Books, { alt: `Books ${i}`, defaultPool: cornerInDefault }));
        } else if (i % 3 === 1) {
          sportsVersion = (sportsVersion + 1) % 2;
          await adminPost(a, weightsForm('sports', SPORTS[sportsVersion]));
        } else if (created.length < 6) {
          const name = `New_Shop_${created.length + 1}`;
          await createAccount(a, demoAccount(a, name, 'tickets', { defaultPool: true }));
          created.push(name);
        }
      } catch (e) {
        failures.push(`administrator on front end 1, edit ${i}: ${e.message}`);
      }
    }
  })();
  // Meanwhile on the second: the travel weights and new groups.
  const groups = [];
  let travelVersion = 1;
  const adminB = (async () => {
    for (let i = 0; running; i++) {
      try {
        if (i % 2 === 0 || groups.length >= 6) {
          travelVersion = (travelVersion + 1) % 2;
          await adminPost(b, weightsForm('travel', TRAVEL[travelVersion]));
        } else {
          const g = `zone_${groups.length + 1}`;
          await adminPost(b, { USERNAME: g, PASSWORD: 'newgroup', URL: 'somewhere' });
          groups.push(g);
        }
      } catch (e) {
        failures.push(`administrator on front end 2, edit ${i}: ${e.message}`);
      }
    }
  })();
  // Displays of an account that is in no group, with log resets between
  // them, from either front end: what the last reset erased stays erased.
  // Thirteen displays between two resets make a log that the compactor
  // rewrites, so resets meet compactions in flight.
  let sinceReset = 0;
  let resets = 0;
  const resetter = (async () => {
    for (let i = 0; running; i++) {
      try {
        if (i % 14 === 13) {
          await adminSend(fronts[resets % 2], '/cgi-bin/quist.exe', { USERNAME: 'Reset_Shop' });
          resets++;
          sinceReset = 0;
        } else {
          await display(fronts[i % 2], 'Reset_Shop', 1 + (i % 500));
          sinceReset++;
        }
      } catch (e) {
        failures.push(`log reset ${i}: ${e.message}`);
      }
    }
  })();

  const sent = { displays: {}, clicks: {} };
  const tally = (kind, ad) => { sent[kind][ad] = (sent[kind][ad] || 0) + 1; };
  let requests = 0;
  const visitor = async (id) => {
    const agents = fronts.map(() => new http.Agent({ keepAlive: true, maxSockets: 1 }));
    for (let i = 0; i < VIEWS; i++) {
      const page = PAGES[(i + id) % PAGES.length];
      const first = (i + id) % 2, second = 1 - first;
      try {
        const res = await send(fronts[first].origin + page, {}, agents[first]);
        requests++;
        const ad = bannerOf(res.text, fronts[first].origin);
        if (res.status !== 200 || !ad.img || !ad.link) {
          failures.push(`${page} on front end ${first + 1}: ${res.status} ${res.text.slice(0, 200)}`);
          continue;
        }
        if (ad.ad === 'blank') failures.push(`${page} on front end ${first + 1} showed the error account`);
        const img = await send(on(fronts[second], ad.img), {}, agents[second]);
        requests++;
        if (img.status !== 200 && img.status !== 302) failures.push(`${ad.img} on front end ${second + 1}: ${img.status}`);
        else tally('displays', ad.ad);
        if (i % 3 === 0) {
          const click = await send(on(fronts[first], ad.link), {}, agents[first]);
          requests++;
          if (click.status !== 302 || !click.location) failures.push(`${ad.link} on front end ${first + 1}: ${click.status}`);
          else tally('clicks', ad.ad);
        }
      } catch (e) {
        failures.push(`${page}: ${e.message}`);
      }
    }
    for (const agent of agents) agent.destroy();
  };

  const start = Date.now();
  try {
    await Promise.all(Array.from({ length: VISITORS }, (_, id) => visitor(id)));
  } finally {
    running = false;
    await Promise.all([adminA, adminB, resetter, reader]);
    fs.writeFileSync(stopFile, '');
  }
  const [compacted, rewritten] = await Promise.all([compactor.done, rewriter.done]);
  const seconds = (Date.now() - start) / 1000;
  const total = (o) => Object.values(o).reduce((x, y) => x + y, 0);
  console.log(`[figure] two front ends: ${requests} visitor requests in ${seconds.toFixed(1)} s over ${VISITORS} ` +
              `visitors, ${total(sent.displays)} displays, ${total(sent.clicks)} clicks, ${created.length} new accounts ` +
              `and ${groups.length} new groups, ${resets} log resets, ${compacted.out}, list rewrites ${rewritten.out}, ` +
              `${stats.resent} requests sent again after a closed keep-alive connection`);

  assert.equal(compacted.status, 0, `the compactor ended by itself: ${compacted.err}`);
  assert.equal(rewritten.status, 0, `the list rewriter ended by itself: ${rewritten.err}`);
  assert.deepEqual(failures, [], 'no request failed and no page showed the error account');
  assert.deepEqual(shortReads, [], 'no list was seen short through the other mount');

  // Every display and click answered is in the day logs once, whichever
  // front end served the page and whichever the banner.
  const logged = loggedCounts(a);
  for (const ad of new Set([...Object.keys(sent.displays), ...Object.keys(sent.clicks)])) {
    const was = countsBefore[ad] ?? { displays: 0, clicks: 0 };
    assert.deepEqual({ displays: logged[ad].displays - was.displays, clicks: logged[ad].clicks - was.clicks },
                     { displays: sent.displays[ad] ?? 0, clicks: sent.clicks[ad] ?? 0 }, `counts of ${ad}`);
  }
  assert.deepEqual(logged.Reset_Shop ?? { displays: 0, clicks: 0 }, { displays: sinceReset, clicks: 0 },
                   'the displays since the last log reset, and none before it');

  // Every entry either side added is there once.
  const lines = (file) => a.readData(file).toString('latin1').split('\n').filter(Boolean);
  const once = (list, names, what) => {
    for (const n of names) assert.equal(list.filter((l) => l === n).length, 1, `${n} once in ${what}: ${list}`);
  };
  const everyAccount = ['Quenby', 'blank', ...Object.keys(accounts), 'Spare_Entry'];
  once(lines('quenby.dat'), everyAccount, 'quenby.dat');
  assert.equal(lines('quenby.dat').length, everyAccount.length, `quenby.dat: ${lines('quenby.dat')}`);
  assert.deepEqual([...lines('quenby.dat')].sort(), lines('quenby.dat'), 'quenby.dat is sorted');
  once(lines('quengrp.dat'), ['sports', 'travel', 'solo', ...groups], 'quengrp.dat');
  once(lines('defaultgp.grp'), ['Quenby', ...created], 'defaultgp.grp');
  assert.equal(lines('defaultgp.grp').includes('Corner_Books'), cornerInDefault, 'Corner_Books as its last save says');
  assert.equal(a.readData('sports.grp').toString('latin1'), [...versions['sports.grp']][sportsVersion]);
  assert.equal(a.readData('travel.grp').toString('latin1'), [...versions['travel.grp']][travelVersion]);
  assert.deepEqual(a.dataFiles().filter((f) => /\.(lck|brk|tmp|old)$/.test(f)), [], 'no lock or temporary file left');
});

// The signed addresses of a page of `front`, as a browser would request
// them (the markup writes "&" as "&amp;").
async function signedBanner(front, page) {
  const res = await send(front.origin + page);
  assert.equal(res.status, 200, `${page} on ${front.origin}`);
  const ad = bannerOf(res.text, front.origin);
  const unescape = (u) => u.replace(/&amp;/g, '&');
  assert.match(ad.img ?? '', /SIG=/, `${page} on ${front.origin} prints signed addresses`);
  return { ad: ad.ad, img: unescape(ad.img), link: unescape(ad.link) };
}

test('signed addresses count once across both front ends; a new key made on one voids them on the other', only,
     async () => {
       const [a, b] = fronts;
       const switchOn = { USERNAME: 'thing', URL: 'Anything', PASSWORD: 'signing', SIGNING: 'Enabled' };
       // Switched on through the second front end: the key is made there,
       // in the shared data directory, and read by both.
       await adminPost(b, switchOn);
       const key = a.readData('signing.key').toString();
       assert.match(key, /^[0-9a-f]{64}\n$/);
       assert.equal(b.readData('signing.key').toString(), key, 'one key, whichever mount reads it');

       // Pages from either front end; every address is then requested
       // three times through each front end at once: each counts once.
       const printed = [];
       for (let i = 0; i < 8; i++) printed.push(await signedBanner(fronts[i % 2], PAGES[i % PAGES.length]));
       const before = loggedCounts(a);
       const expected = {};
       for (const p of printed) {
         const e = expected[p.ad] ??= { displays: 0, clicks: 0 };
         e.displays++;
         e.clicks++;
       }
       const replays = [];
       for (const p of printed) {
         for (let k = 0; k < 3; k++) {
           for (const front of fronts) {
             replays.push(send(on(front, p.img)), send(on(front, p.link)));
           }
         }
       }
       for (const res of await Promise.all(replays)) assert.ok(res.status === 200 || res.status === 302, `${res.status}`);
       const after = loggedCounts(a);
       for (const [ad, e] of Object.entries(expected)) {
         const was = before[ad] ?? { displays: 0, clicks: 0 };
         assert.deepEqual({ displays: after[ad].displays - was.displays, clicks: after[ad].clicks - was.clicks }, e,
                          `${ad}: each printed address counted once over six requests through two front ends`);
       }

       // Addresses printed before a new key count nothing on either front
       // end; one printed after it on the second counts on the first.
       const old = await signedBanner(b, '/');
       await adminPost(a, { USERNAME: 'thing', URL: 'Anything', PASSWORD: 'newkey' });
       assert.notEqual(b.readData('signing.key').toString(), key, 'the new key, seen through the other mount');
       const fresh = await signedBanner(b, '/');
       const beforeKey = loggedCounts(a);
       for (const front of fronts) await send(on(front, old.img));
       await send(on(a, fresh.img));
       const afterKey = loggedCounts(a);
       const gained = (ad) => afterKey[ad].displays - (beforeKey[ad]?.displays ?? 0);
       if (old.ad === fresh.ad) {
         assert.equal(gained(old.ad), 1, 'only the address signed with the new key counted');
       } else {
         assert.equal(gained(old.ad), 0, 'an address of the old key counts nothing');
         assert.equal(gained(fresh.ad), 1, 'an address of the new key counts');
       }
     });
