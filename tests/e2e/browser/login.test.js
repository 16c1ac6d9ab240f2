// The administrator's login in a real browser, in both scripting modes, and
// with the browser's pop-up blocker on as in an everyday browser.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startSite, finish } = require('../lib/site');
const { runWizard, login, post, sessionToken, codeShiftsIn, SESSION_TOKEN } = require('../lib/admin');
const { launch, screenshots } = require('../lib/browser');
const { loginWithPopup, loginInMainWindow } = require('../lib/pages');

let site, code;
const shot = screenshots('login');

before(async () => {
  site = await startSite();
  ({ code } = await runWizard(site));
});

after(() => finish(site));

test('with scripting on, the code is typed into the VerifyWindow pop-up', async () => {
  const browser = await launch();
  try {
    const page = browser.tab;
    await loginWithPopup(page, site, code, shot);
    assert.equal(await page.evaluate(() => window.name), 'main');
    assert.equal(browser.pages().length, 1, 'the pop-up closed itself');
    const cookie = (await browser.cookies(site.origin)).find((c) => c.name === 'X10X');
    assert.ok(cookie, 'the login step set the cookie');
    assert.equal(cookie.sameSite, 'Strict');
    assert.ok(cookie.httpOnly);
    assert.equal(cookie.path, '/');
    // The cookie holds a session, no form of the code.
    assert.match(cookie.value, SESSION_TOKEN);
    assert.deepEqual(codeShiftsIn(cookie.value, code), []);
    await shot(page, 'main-table');
  } finally {
    await browser.close();
  }
});

test('the login page fits its 280x80 pop-up window', async () => {
  const browser = await launch();
  try {
    const page = browser.tab;
    const popupOpened = page.waitForEvent('popup');
    await page.goto(site.cgi + 'halvik.exe');
    const popup = await popupOpened;
    await popup.waitForLoadState();
    const size = await popup.evaluate(() => {
      const form = document.querySelector('form').getBoundingClientRect();
      const root = document.scrollingElement || document.documentElement;
      return { inner: [innerWidth, innerHeight], scroll: [root.scrollWidth, root.scrollHeight],
               form: [Math.ceil(form.right), Math.ceil(form.bottom)] };
    });
    await shot(popup, 'verify-window-size');
    assert.deepEqual(size.inner, [280, 80], 'the window has the features\' size');
    for (const [what, [w, h]] of [['scroll size', size.scroll], ['form', size.form]]) {
      assert.ok(w <= size.inner[0] && h <= size.inner[1], `${what} ${w}x${h} fits the window`);
    }
    assert.equal(await popup.locator('input[name=PASSWORD]').count(), 1);
    assert.ok((await popup.textContent('body')).includes('PASSWORD'));
  } finally {
    await browser.close();
  }
});

test('with the pop-up blocker on, the plain login link still lets the administrator in', async () => {
  const browser = await launch({ popupBlocker: true });
  try {
    const page = browser.tab;
    let popups = 0;
    page.on('popup', () => { popups += 1; });
    await page.goto(site.cgi + 'halvik.exe');
    // The blocked window's form comes in the page itself, never an ERROR.
    await page.waitForSelector('input[name=PASSWORD]');
    await shot(page, 'blocked-popup');
    assert.equal(popups, 0, 'the browser blocked the pop-up opened on load');
    assert.equal(await page.locator('text=You do not have authorization for this command.').isVisible(), false);
    await page.fill('input[name=PASSWORD]', code);
    await page.click('input[type=submit]');
    await page.waitForSelector('text=TOTALS');
    assert.equal(page.url(), site.cgi + 'halvik.exe');
    await shot(page, 'main-table-after-link');
  } finally {
    await browser.close();
  }
});

test('a wrong code is said so, with the login form again', async () => {
  const browser = await launch({ popupBlocker: true });
  try {
    const page = browser.tab;
    await page.goto(site.cgi + 'halvik.exe');
    await page.fill('input[name=PASSWORD]', code + 'x');
    await page.click('input[type=submit]');
    await page.waitForSelector('text=This code was not accepted');
    assert.equal(await page.locator('input[name=PASSWORD]').count(), 1, 'the form comes again');
    assert.equal(await page.locator('text=TOTALS').count(), 0);
  } finally {
    await browser.close();
  }
});

test('with scripting off, the login form and the entry link come in the main window', async () => {
  const cookie = await login(site, code);
  await post(site, cookie, { USERNAME: 'thing', PASSWORD: 'java', URL: 'Anything', JAVA: 'Disabled' });
  assert.equal(site.readData('java.dat').toString(), 'Disabled\n');
  const browser = await launch({ popupBlocker: true });
  try {
    const page = browser.tab;
    await loginInMainWindow(page, site, code, shot);
    assert.equal(browser.pages().length, 1);
    assert.equal(await page.locator('text=Edit Default Grouping').count(), 1, 'the default grouping panel');
    await shot(page, 'main-table-without-scripting');
  } finally {
    await browser.close();
  }
});

// The number of lines of `what` in the error log from `from` on.
function logLines(from, what) {
  return site.errorLog().slice(from).split('\n').filter((l) => l.includes(what)).length;
}

async function settledLog() {
  // Apache writes a CGI program's standard error as it comes; give it a moment.
  await new Promise((r) => setTimeout(r, 300));
  return site.errorLog().length;
}

// The tests below run with scripting off, as the test before left the site:
// an unauthorised page is the login form itself.

test('a typo sets no cookie and is one guess, however often the page is reloaded', async () => {
  const browser = await launch({ popupBlocker: true });
  try {
    const page = browser.tab;
    await page.goto(site.cgi + 'halvik.exe');
    await page.waitForSelector('input[name=PASSWORD]');
    const from = await settledLog();
    await page.fill('input[name=PASSWORD]', code + 'x');
    await page.click('input[type=submit]');
    await page.waitForSelector('text=This code was not accepted');
    assert.deepEqual((await browser.cookies(site.origin)).filter((c) => c.name === 'X10X'), [], 'no cookie');
    for (let i = 0; i < 3; i++) await page.goto(site.cgi + 'halvik.exe?ACTION=options');
    await settledLog();
    assert.equal(logLines(from, 'banner-admin: refused credential from 127.0.0.1 to halvik'), 1, site.errorLog().slice(from));
    assert.equal(logLines(from, 'banner-admin:'), 1, site.errorLog().slice(from));
  } finally {
    await browser.close();
  }
});

test('a session idle for too long is cleared and logged once, and the login opens the center again', async () => {
  const browser = await launch({ popupBlocker: true });
  try {
    const page = browser.tab;
    const threeHoursAgo = Math.floor(Date.now() / 1000) - 3 * 3600;
    await browser.addCookies([{ name: 'X10X', value: sessionToken(site, threeHoursAgo), url: site.origin }]);
    const from = await settledLog();
    for (let i = 0; i < 3; i++) {
      await page.goto(site.cgi + 'halvik.exe');
      await page.waitForSelector('input[name=PASSWORD]');
    }
    assert.deepEqual((await browser.cookies(site.origin)).filter((c) => c.name === 'X10X'), [], 'cleared');
    await settledLog();
    assert.equal(logLines(from, 'banner-admin: expired or foreign session from 127.0.0.1 to halvik'), 1,
                 site.errorLog().slice(from));
    assert.equal(logLines(from, 'refused credential'), 0);
    await loginInMainWindow(page, site, code);
  } finally {
    await browser.close();
  }
});

test('Log out ends the session of every browser', async () => {
  const [one, other] = [await launch({ popupBlocker: true }), await launch({ popupBlocker: true })];
  try {
    for (const b of [one, other]) await loginInMainWindow(b.tab, site, code);
    assert.equal((await other.cookies(site.origin)).filter((c) => c.name === 'X10X').length, 1);
    await one.tab.click('input[value="Log out"]');
    await one.tab.waitForSelector('input[name=PASSWORD]');
    await shot(one.tab, 'logged-out');
    assert.deepEqual((await one.cookies(site.origin)).filter((c) => c.name === 'X10X'), [], 'the cookie is cleared');
    await other.tab.reload();
    await other.tab.waitForSelector('input[name=PASSWORD]');
    assert.equal(await other.tab.locator('text=TOTALS').count(), 0);
  } finally {
    await one.close();
    await other.close();
  }
});
