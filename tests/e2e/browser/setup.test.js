// The setup wizard on a fresh installation, page by page in a browser, to
// the closing page's link into the administration center.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { startSite, finish } = require('../lib/site');
const { wizardValues } = require('../lib/admin');
const { launch, screenshots } = require('../lib/browser');

let site, browser;
const shot = screenshots('setup');

before(async () => {
  site = await startSite();
  browser = await launch();
});

after(async () => {
  await finish(site, browser);
});

// The images of the page's banner box, with their loaded width (0: broken).
function bannerImages(page) {
  return page.$$eval('.ad img', (list) => list.map((i) => ({ src: i.src, width: i.complete ? i.naturalWidth : 0 })));
}

test('before the wizard has run, the demo page and the administration center point to it', async () => {
  const page = browser.tab;
  await page.goto(site.origin + '/', { waitUntil: 'load' });
  assert.match(await page.textContent('.ad'), /run the setup wizard/);
  assert.deepEqual(await bannerImages(page), [], 'no banner image that could not load');
  await shot(page, 'demo-before-setup');

  await page.goto(site.cgi + 'halvik.exe');
  assert.match(await page.textContent('body'), /not set up yet/);
  assert.equal(browser.pages().length, 1, 'no login pop-up');
  await shot(page, 'center-before-setup');
  await Promise.all([page.waitForNavigation(), page.click('a[href="setup.exe"]')]);
  assert.equal(page.url(), site.cgi + 'setup.exe');
  assert.equal(await page.locator('input[type=image][value=NEXT]').count(), 1, "the wizard's opening page");
});

test('the wizard installs the system from its pages', async () => {
  const values = wizardValues(site);
  const page = browser.tab;
  const next = async () => {
    await Promise.all([page.waitForNavigation(), page.click('input[type=image][value=NEXT]')]);
  };
  await page.goto(site.cgi + 'setup.exe');
  await shot(page, 'page1-opening');
  await next();
  // Pages 2 to 7 each ask for one setting.
  for (const [n, field] of [[2, 'LOGS'], [3, 'ABS_ADD'], [4, 'LOGO'], [5, 'GRAPHBAR'], [6, 'REDIRECT'], [7, 'ABS_BANNER']]) {
    const input = page.locator(`input[type=text][name=${field}]`);
    assert.equal(await input.count(), 1, `page ${n} asks for ${field}`);
    await input.fill(values[field]);
    await shot(page, `page${n}-${field}`);
    await next();
  }
  const summary = await page.textContent('body');
  assert.match(summary, /SUMMARY:/);
  for (const v of Object.values(values)) assert.ok(summary.includes(v), `the summary shows ${v}`);
  await shot(page, 'page8-summary');
  await next();

  const result = await page.textContent('body');
  assert.match(result, /Global\.dat file successfully created\./);
  const code = (await page.locator('.code-shown b').first().textContent()).trim();
  assert.ok(code.length >= 8, `a verification code is shown: ${code}`);
  await shot(page, 'page9-verification-code');
  await next();

  const link = page.locator(`a[href="${site.cgi}halvik.exe"]`);
  assert.equal(await link.textContent(), `${site.cgi}halvik.exe`);
  await shot(page, 'page10-closing');

  // What step 9 wrote.
  const global = fs.readFileSync(site.cgiDir + 'global.dat', 'latin1').split('\n');
  assert.deepEqual(global.slice(0, 9), [values.LOGS, values.GRAPHBAR, values.LOGO, 'unused variable', values.REDIRECT,
                                        values.ABS_BANNER, values.ABS_ADD, '2', 'Content-type:  text/html']);
  for (const f of ['verify.dat', 'quenby.dat', 'quengrp.dat', 'defaultgp.grp', 'date_str.dat', 'java.dat',
                   'blank.inf', 'Quenby.inf']) {
    assert.ok(site.readData(f), `${f} created`);
  }

  // The link leads to the login, and the code shown opens the accounts table.
  const popupOpened = page.waitForEvent('popup');
  await link.click();
  const popup = await popupOpened;
  await popup.waitForLoadState();
  await popup.fill('input[name=PASSWORD]', code);
  const closed = popup.waitForEvent('close');
  await popup.click('input[type=submit]');
  await closed;
  await page.waitForSelector('text=TOTALS');
  await shot(page, 'administration-center');

  // From now on the wizard asks for the code.
  const other = await launch();
  try {
    await other.tab.goto(site.cgi + 'setup.exe?ACTION=2');
    assert.match(await other.tab.textContent('body'), /You do not have authorization for this command/);
  } finally {
    await other.close();
  }
});

test('the fresh installation shows the sample banner on every demo page', async () => {
  const page = browser.tab;
  for (const path of ['/', '/sports/', '/sports/news/today.shtml', '/travel/']) {
    await page.goto(site.origin + path, { waitUntil: 'load' });
    const images = await bannerImages(page);
    assert.equal(images.length, 1, `${path} shows one banner`);
    assert.equal(new URL(images[0].src).searchParams.get('AD'), 'Quenby', path);
    assert.ok(images[0].width > 0, `the banner of ${path} loaded`);
  }
  await shot(page, 'demo-after-setup');
});
