// The road of a page view and of a click through the real Apache: the
// server-side include on a page, the image and click addresses of its
// banner, and the counts that the administration center and the
// advertiser's statistics page then show.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { startSite, finish } = require('./lib/site');
const { request, follow, textOf } = require('./lib/http');
const { runWizard, login, createAccount, createGroup, setWeights, accountRows } = require('./lib/admin');
const { demoAccount, createDemoAccounts, banner: bannerOf, loggedCounts } = require('./lib/demo');

let site, cookie;
const accounts = {};

function account(name, b, extra) { return demoAccount(site, name, b, extra); }

// Displays and clicks in the account's day logs, from the tally letters.
function counts(name) { return loggedCounts(site)[name] ?? { displays: 0, clicks: 0 }; }

function banner(html) { return bannerOf(html, site.origin); }

before(async () => {
  site = await startSite();
  const { code } = await runWizard(site);
  cookie = await login(site, code);
  Object.assign(accounts, await createDemoAccounts(site, cookie));
  for (const g of ['sports', 'sports_news', 'travel']) await createGroup(site, cookie, g);
  await setWeights(site, cookie, 'sports', { Fast_Bikes: 2 });
  await setWeights(site, cookie, 'sports_news', { Match_Tickets: 1 });
  await setWeights(site, cookie, 'travel', { Sunrise_Travel: 1 });
});

after(() => finish(site));

test('the program directory serves the programs and nothing else', async () => {
  for (const [url, status] of [
    ['/cgi-bin/global.dat', 403],
    ['/cgi-bin/setup.conf', 403],
    ['/cgi-bin/', 403],
    ['/cgi-bin/zepra.exe.txt', 403],
    ['/data/verify.dat', 404],
    ['/verify.dat', 404],
  ]) {
    const res = await request(site.origin + url);
    assert.equal(res.status, status, url);
  }
  assert.ok(fs.existsSync(site.cgiDir + 'global.dat'), 'setup wrote global.dat beside the programs');
  assert.ok(site.readData('verify.dat'), 'setup wrote verify.dat into the data directory');
});

test('each page shows a banner of the group its path maps to', async () => {
  const defaultPool = site.readData('defaultgp.grp').toString('latin1').split('\n').filter(Boolean);
  for (const [page, group, allowed] of [
    ['/sports/', 'sports', ['Fast_Bikes']],
    ['/sports/index.shtml', 'sports', ['Fast_Bikes']],
    ['/sports/news/today.shtml', 'sports_news', ['Match_Tickets']],
    ['/travel/index.shtml', 'travel', ['Sunrise_Travel']],
    ['/index.shtml', 'defaultgp', defaultPool],
  ]) {
    const res = await request(site.origin + page);
    assert.equal(res.status, 200, page);
    assert.match(res.contentType, /^text\/html/, page);
    const b = banner(res.text);
    assert.equal(b.group, group, `${page} resolves to its group`);
    assert.ok(allowed.includes(b.ad), `${page} shows ${b.ad}, one of ${allowed}`);
    assert.ok(b.link, `${page} links the banner to the click address`);
    assert.equal(new URL(b.link).searchParams.get('AD'), b.ad, `${page}: one account in both addresses`);
    assert.doesNotMatch(res.text, /\[an error occurred/, `${page}: the include ran`);
  }
  assert.ok(defaultPool.includes('Corner_Books'), 'the default pool holds the account saved into it');
});

test('the image address counts one display and returns the banner', async () => {
  const b = banner((await request(site.origin + '/sports/index.shtml')).text);
  const before = counts(b.ad);
  const res = await follow(b.img);
  assert.equal(res.status, 200, `image of ${b.ad}: ${res.visited.join(' -> ')}`);
  assert.match(res.contentType, /^image\/gif/);
  assert.deepEqual(res.bytes, fs.readFileSync(accounts[b.ad].bannerPath), 'the banner of the account');
  assert.deepEqual(counts(b.ad), { displays: before.displays + 1, clicks: before.clicks });
});

test('the click address counts one click and lands on the account\'s URL', async () => {
  const b = banner((await request(site.origin + '/travel/')).text);
  const before = counts(b.ad);
  const res = await follow(b.link);
  assert.equal(res.url, accounts[b.ad].url, `lands on the click-through URL: ${res.visited.join(' -> ')}`);
  assert.equal(res.status, 200);
  assert.match(res.text, /You came here through a banner click/);
  assert.deepEqual(counts(b.ad), { displays: before.displays, clicks: before.clicks + 1 });
});

test('the previews of the administration pages count nothing', async () => {
  const name = 'Corner_Books';
  const before = counts(name);
  const img = await follow(`${site.cgi}pictor.exe?AD=${name}&LOG=OFF`);
  assert.equal(img.status, 200);
  assert.deepEqual(img.bytes, fs.readFileSync(accounts[name].bannerPath));
  const click = await follow(`${site.cgi}redirect.exe?AD=${name}&LOG=OFF`);
  assert.equal(click.url, accounts[name].url);
  assert.deepEqual(counts(name), before);
});

test('the administration center and the statistics page show the counts', async () => {
  // A fresh account with a known number of displays and clicks.
  const a = account('Green_Grocer', 'grocer');
  accounts[a.name] = a;
  await createAccount(site, cookie, a);
  for (let i = 1; i <= 3; i++) await follow(`${site.cgi}pictor.exe/${i}?AD=${a.name}`);
  await follow(`${site.cgi}redirect.exe/1?AD=${a.name}`);
  assert.deepEqual(counts(a.name), { displays: 3, clicks: 1 });

  const table = await request(site.cgi + 'halvik.exe', { cookie });
  assert.equal(table.status, 200);
  const row = accountRows(table.text)[a.name];
  assert.ok(row, `the main table lists ${a.name}:\n${textOf(table.text)}`);
  assert.deepEqual(row.slice(1, 6).map((c) => c.trim()), ['3', 'N/A', '1', 'N/A', '33.33 %']);

  const stats = await request(site.cgi + 'stats.exe', { method: 'POST', form: { USERNAME: a.name, PASSWORD: a.password } });
  assert.equal(stats.status, 200);
  const text = textOf(stats.text);
  assert.match(text, new RegExp(a.name));
  assert.match(text, /\b3 1 33\.33 %/, `displays, clicks and rate on the statistics page:\n${text}`);

  const refused = await request(site.cgi + 'stats.exe', { method: 'POST', form: { USERNAME: a.name, PASSWORD: 'wrong' } });
  assert.doesNotMatch(textOf(refused.text), /\b33\.33\b/, 'a wrong password shows no statistics');
});
