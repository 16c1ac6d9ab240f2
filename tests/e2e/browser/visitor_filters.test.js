// What a visitor's browser meets of the cap, the robot filter and the audit
// log, through Apache: a visitor at an account's cap gets the other account
// of the rotation on every further page load, while a visitor without the
// cookie is capped by nothing; a robot's browser and a prefetch get the
// banner and count nothing, and the options page says how many were left
// out; the audit page lists the changes made through the forms, newest
// first, filtered by account and as a CSV.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startSite, finish } = require('../lib/site');
const { runWizard, login, setWeights } = require('../lib/admin');
const { launch, screenshots } = require('../lib/browser');
const { loggedInBrowser } = require('../lib/pages');
const { createDemoAccounts, loggedCounts } = require('../lib/demo');

let site, admin, main, visitor;
const shot = screenshots('visitor_filters');
const CAPPED = 'Fast_Bikes', OTHER = 'Match_Tickets';
const CAP = 2;
const ROBOT_AGENT = 'Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)';

before(async () => {
  site = await startSite();
  const { code } = await runWizard(site);
  const cookie = await login(site, code);
  await createDemoAccounts(site, cookie);
  // The capped account is nine picks in ten while the visitor may see it.
  await setWeights(site, cookie, 'defaultgp', { [CAPPED]: 9, [OTHER]: 1 });
  fs.writeFileSync(path.join(site.htdocs, 'one.shtml'),
                   '<html><body><div class="ad"><!--#include virtual="/cgi-bin/zepra.exe" --></div></body></html>\n');
  admin = await loggedInBrowser(site, code);
  main = admin.tab;
  visitor = await launch();
});

after(async () => {
  await finish(site, admin, visitor);
});

function displays(account) {
  return loggedCounts(site)[account]?.displays ?? 0;
}

function leftOut() {
  const file = site.dataFiles().find((f) => /^\d+_\d+_\d+_left_out\.cnt$/.test(f));
  return file ? site.readData(file).length : 0;
}

// Loads the page of one banner; the account it showed and whether the
// image came.
async function pageView(page) {
  await page.goto(site.origin + '/one.shtml', { waitUntil: 'load' });
  return page.$eval('.ad img', (i) => ({ src: i.src, ad: new URL(i.src).searchParams.get('AD'),
                                          loaded: i.complete && i.naturalWidth > 0 }));
}

async function openOptions() {
  await main.goto(site.cgi + 'halvik.exe');
  await Promise.all([main.waitForNavigation(), main.click('input[value=Options]')]);
}

test('a visitor at the cap gets the other account on every further page load', async () => {
  // The cap is typed into the account editor.
  const opened = main.waitForEvent('popup');
  await main.locator(`input[value=EDIT][onclick*="USERNAME=${CAPPED}'"]`).click();
  const editor = await opened;
  await editor.waitForLoadState();
  await editor.fill('input[name=DISPCAP]', String(CAP));
  await shot(editor, 'editor-with-cap');
  const closed = editor.waitForEvent('close');
  await editor.click('input[type=submit]');
  await closed;
  assert.equal(site.readData(`${CAPPED}.cap`)?.toString(), `${CAP}\n`);

  const tab = visitor.tab;
  const seen = [];
  for (let i = 0; i < 12; i++) {
    const view = await pageView(tab);
    assert.ok(view.loaded, `${view.src} loaded`);
    seen.push(view.ad);
  }
  await shot(tab, 'capped-visitor');
  const capped = seen.map((ad, i) => (ad === CAPPED ? i : -1)).filter((i) => i >= 0);
  assert.equal(capped.length, CAP, `the capped account shown ${CAP} times: ${seen.join(' ')}`);
  assert.ok(seen.slice(capped[CAP - 1] + 1).every((ad) => ad === OTHER), seen.join(' '));
  assert.equal(displays(CAPPED), CAP);
  assert.equal(displays(OTHER), seen.length - CAP);

  const [cookie] = (await visitor.cookies(site.origin)).filter((c) => c.name === 'VCAP');
  assert.ok(cookie, 'the counts live in the VCAP cookie');
  assert.equal(cookie.httpOnly, true);
  assert.equal(cookie.sameSite, 'Lax');
  assert.equal(cookie.path, '/');
  assert.ok(cookie.expires > Date.now() / 1000 && cookie.expires <= Date.now() / 1000 + 86400 + 60, 'a day at most');
  assert.ok(decodeURIComponent(cookie.value).includes(`/${CAPPED}/${CAP}`), cookie.value);

  // Without the cookie the visitor is capped by nothing again.
  await visitor.clearCookies();
  let again = false;
  for (let i = 0; i < 10 && !again; i++) again = (await pageView(tab)).ad === CAPPED;
  assert.ok(again, 'a visitor without the cookie sees the capped account');
});

test('a robot and a prefetch get the banner and count nothing', async () => {
  const robot = await visitor.newPage();
  const cdp = await visitor.newCDPSession(robot);
  await cdp.send('Network.setUserAgentOverride', { userAgent: ROBOT_AGENT });
  const before = loggedCounts(site);
  const leftBefore = leftOut();
  const view = await pageView(robot);
  assert.ok(view.loaded, 'the robot gets the image');
  assert.deepEqual(loggedCounts(site), before, 'the robot counts nothing');
  assert.equal(leftOut(), leftBefore + 1);

  // The browser's own prefetch of a banner address.
  const prefetching = await visitor.newPage();
  fs.writeFileSync(path.join(site.htdocs, 'prefetch.html'),
                   `<html><head><link rel="prefetch" href="${view.src}"></head><body>later</body></html>\n`);
  const prefetched = new Promise((resolve) => {
    prefetching.on('requestfinished', (r) => { if (r.url() === view.src) resolve(r); });
  });
  await prefetching.goto(site.origin + '/prefetch.html', { waitUntil: 'load' });
  for (let i = 0; i < 50 && leftOut() === leftBefore + 1; i++) await new Promise((r) => setTimeout(r, 100));
  assert.equal(leftOut(), leftBefore + 2, 'the prefetch is left out');
  const response = await (await Promise.race([prefetched, new Promise((r) => setTimeout(() => r(null), 2000))]))
    ?.response();
  if (response) assert.ok(response.status() < 400, `the prefetch is answered: ${response.status()}`);
  assert.deepEqual(loggedCounts(site), before, 'the prefetch counts nothing');

  await openOptions();
  const robotSection = main.locator('section:has(select[name=ROBOTS])');
  assert.match(await robotSection.innerText(), new RegExp(`Requests left out today: ${leftBefore + 2}\\b`));
  await shot(main, 'options-robot-filter');

  // Switched off, the robot's page view counts; a prefetch would not.
  await main.selectOption('select[name=ROBOTS]', 'Disabled');
  await Promise.all([main.waitForNavigation(), robotSection.locator('input[type=submit]').click()]);
  assert.match(site.readData('robots.dat').toString(), /^Disabled\n/);
  const shown = (await pageView(robot)).ad;
  assert.equal(displays(shown), (before[shown]?.displays ?? 0) + 1);
  assert.equal(leftOut(), leftBefore + 2);
  await robot.close();
  await prefetching.close();
});

// The rows of the audit page's table: [time, address, program, action,
// subject, fields].
function auditRows(page) {
  return page.$$eval('table tr', (rows) => rows.map((r) => [...r.querySelectorAll('td')].map((c) => c.textContent))
    .filter((cells) => cells.length === 6));
}

test('the audit page lists the changes of the forms newest first, by account and as a CSV', async () => {
  await openOptions();
  await Promise.all([main.waitForNavigation(), main.click('text=Every administrative change, newest first')]);
  const rows = await auditRows(main);
  await shot(main, 'audit-page');
  const actions = rows.map((r) => `${r[3]}|${r[4]}|${r[5]}`);
  const robots = actions.indexOf('options saved||robots.dat');
  const capSaved = actions.indexOf(`account saved|${CAPPED}|DISPCAP`);
  const created = actions.findIndex((a) => a.startsWith(`account created|${CAPPED}|`));
  assert.ok(robots >= 0 && capSaved > robots, actions.join(' / '));
  assert.match(actions[created], /\|PASSWORD, /, 'a new password is named, never shown');
  assert.ok(created > capSaved, 'the account was created before its cap was saved');
  for (const r of rows) {
    assert.match(r[0], /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$/);
    assert.equal(r[1], '127.0.0.1');
  }
  const times = rows.map((r) => Date.parse(r[0]));
  assert.deepEqual(times, [...times].sort((a, b) => b - a), 'newest first');
  assert.ok(!(await main.content()).includes(`pw-${CAPPED}`), 'no password on the page');

  await main.fill('input[name=ACCOUNT]', CAPPED);
  await Promise.all([main.waitForNavigation(), main.click('input[value=Show]')]);
  const mine = await auditRows(main);
  assert.deepEqual(mine.map((r) => r[3]), ['account saved', 'account created']);
  assert.ok(mine.every((r) => r[4] === CAPPED));

  const href = await main.getAttribute('a:text("CSV")', 'href');
  const csv = await main.context().request.get(new URL(href, main.url()).href);
  assert.equal(csv.status(), 200);
  assert.match(csv.headers()['content-type'], /^text\/csv/);
  const lines = (await csv.text()).trim().split(/\r?\n/);
  assert.equal(lines.length, 1 + mine.length, lines.join('\n'));
  assert.match(lines[1], /account saved/);
  assert.match(lines[2], /account created/);
});
