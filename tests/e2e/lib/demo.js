// The demo advertisers and the readings that the end-to-end and load tests
// share: an account of the site's own banners, the demo accounts created
// through the account updater, the banner markup of a page and the counts
// of the day logs.
'use strict';
const path = require('node:path');
const { createAccount } = require('./admin');

// An advertiser whose banner and landing page are the site's own files.
function demoAccount(site, name, banner, extra = {}) {
  return { name, password: `pw-${name}`, banner: `${site.origin}/banners/${banner}.gif`, bannerFile: `${banner}.gif`,
           url: `${site.origin}/advertisers/${banner}.html`, bannerPath: path.join(site.htdocs, 'banners', `${banner}.gif`),
           ...extra };
}

// Creates the four demo advertisers; returns them by name.
async function createDemoAccounts(site, cookie) {
  const accounts = {};
  for (const a of [demoAccount(site, 'Fast_Bikes', 'bikes'), demoAccount(site, 'Match_Tickets', 'tickets'),
                   demoAccount(site, 'Sunrise_Travel', 'travel'),
                   demoAccount(site, 'Corner_Books', 'books', { defaultPool: true })]) {
    accounts[a.name] = a;
    await createAccount(site, cookie, a);
  }
  return accounts;
}

// The banner markup of a page: group comment, image and click addresses.
function banner(html, origin) {
  const group = /<!-- GROUP=(.*?)-->/.exec(html);
  const img = /<img src="([^"]*pictor\.exe[^"]*)"/.exec(html);
  const link = /<a href="([^"]*redirect\.exe[^"]*)"/.exec(html);
  return { group: group && group[1], img: img && img[1], link: link && link[1],
           ad: img && new URL(img[1], origin).searchParams.get('AD') };
}

const TALLY = { B: [1, 0], T: [10, 0], H: [100, 0], K: [1000, 0], M: [10000, 0],
                C: [0, 1], t: [0, 10], h: [0, 100], k: [0, 1000], m: [0, 10000] };

// Displays and clicks of every account, summed over all its day logs.
function loggedCounts(site) {
  const counts = {};
  for (const f of site.dataFiles()) {
    const m = /^\d+_\d+_\d+_(.+)\.dly$/.exec(f);
    if (!m) continue;
    const c = counts[m[1]] ??= { displays: 0, clicks: 0 };
    for (const ch of site.readData(f).toString('latin1')) {
      const v = TALLY[ch];
      if (v) { c.displays += v[0]; c.clicks += v[1]; }
    }
  }
  return counts;
}

module.exports = { demoAccount, createDemoAccounts, banner, loggedCounts };
