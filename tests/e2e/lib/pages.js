// Steps of the browser tests that several of them take: the login through
// the pages, in either scripting mode, and reading a page's fields.
'use strict';
const assert = require('node:assert/strict');

// Opens the administration center in `page` and logs in as a user does.
// With scripting on, the unauthorised page opens the VerifyWindow pop-up;
// the code is typed there, the pop-up loads the accounts table into the
// main window and closes. With scripting off, the login form comes in the
// same window, then the "CLICK to ENTER" link.
async function loginWithPopup(page, site, code, shot) {
  const popupOpened = page.waitForEvent('popup');
  await page.goto(site.cgi + 'halvik.exe');
  const popup = await popupOpened;
  await popup.waitForLoadState();
  assert.equal(await popup.evaluate(() => window.name), 'VerifyWindow');
  if (shot) await shot(popup, 'verify-window');
  await popup.fill('input[name=PASSWORD]', code);
  const closed = popup.waitForEvent('close');
  const tableLoaded = page.waitForURL((u) => u.href === site.cgi + 'halvik.exe', { waitUntil: 'load' });
  await popup.click('input[type=submit]');
  await closed;
  await tableLoaded;
  await page.waitForSelector('text=TOTALS');
}

async function loginInMainWindow(page, site, code, shot) {
  await page.goto(site.cgi + 'halvik.exe');
  await page.waitForSelector('input[name=PASSWORD]');
  assert.match(page.url(), /GETVERIFY=true/);
  if (shot) await shot(page, 'login-form');
  await page.fill('input[name=PASSWORD]', code);
  await page.click('input[type=submit]');
  await page.waitForSelector('text=CLICK to ENTER');
  if (shot) await shot(page, 'enter-link');
  await page.click('text=CLICK to ENTER');
  await page.waitForSelector('text=TOTALS');
}

// A browser whose tab is logged in to the administration center (pop-up
// flow, scripting on).
async function loggedInBrowser(site, code) {
  const { launch } = require('./browser');
  const browser = await launch();
  await loginWithPopup(browser.tab, site, code);
  return browser;
}

// The value of every named field of the first form holding `selector`.
async function formValues(page, selector) {
  return page.$eval(selector, (el) => {
    const out = {};
    for (const f of el.form.elements) {
      if (!f.name) continue;
      if ((f.type === 'checkbox' || f.type === 'radio') && !f.checked) continue;
      if (['submit', 'button', 'image'].includes(f.type)) continue;
      out[f.name] = f.value;
    }
    return out;
  });
}

module.exports = { loginWithPopup, loginInMainWindow, loggedInBrowser, formValues };
