// The group editor's weights and shares, the options page (statistics
// period, scripting off), the log reset, and the cookieless mode in which
// the session travels on every link and form.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { startSite, finish } = require('../lib/site');
const { runWizard, login, createAccount, codeShiftsIn, SESSION_TOKEN } = require('../lib/admin');
const { follow } = require('../lib/http');
const { launch, screenshots } = require('../lib/browser');
const { loggedInBrowser, loginInMainWindow } = require('../lib/pages');

let site, code, browser, main;
const shot = screenshots('options');

before(async () => {
  site = await startSite();
  ({ code } = await runWizard(site));
  const cookie = await login(site, code);
  for (const name of ['Corner_Books', 'Fast_Bikes']) {
    await createAccount(site, cookie, { name, password: `pw-${name}`, url: `${site.origin}/`,
                                        banner: `${site.origin}/banners/books.gif` });
  }
  browser = await loggedInBrowser(site, code);
  main = browser.tab;
});

after(async () => {
  await finish(site, browser);
});

async function clickAndWait(page, selector) {
  await Promise.all([page.waitForNavigation(), page.click(selector)]);
}

async function popupFrom(page, selector) {
  const opened = page.waitForEvent('popup');
  await page.click(selector);
  const popup = await opened;
  await popup.waitForLoadState();
  return popup;
}

// The share and the ticked boxes of an account in an open group editor.
async function weightOf(editor, account) {
  const boxes = await Promise.all([1, 2, 3].map((i) => editor.isChecked(`input[name=${account}_${i}]`)));
  const cell = await editor.locator('fieldset', { has: editor.locator('b', { hasText: new RegExp(`^${account}$`) }) })
    .last().textContent();
  return { boxes, share: /\[\s*(\d+)%\]/.exec(cell)[1] };
}

test('the group editor sets weights and shows each account\'s share', async () => {
  await clickAndWait(main, 'input[value=Groupings]');
  let popup = await popupFrom(main, 'input[value="New Group"]');
  assert.equal(await popup.evaluate(() => window.name), 'GroupWindow');
  await popup.fill('input[name=USERNAME]', 'sports');
  let closed = popup.waitForEvent('close');
  await popup.click('input[value="Create this Group"]');
  await closed;
  await main.waitForSelector('b:text-is("sports")');
  await shot(main, 'groupings');

  let editor = await popupFrom(main, 'input[onclick*="GROUP=sports\'"]');
  await editor.check('input[name=Fast_Bikes_1]');
  await editor.check('input[name=Fast_Bikes_2]');
  await editor.check('input[name=Corner_Books_3]');
  closed = editor.waitForEvent('close');
  await editor.click('input[value="Save Changes"]');
  await closed;
  assert.deepEqual(site.readData('sports.grp').toString().split('\n').filter(Boolean).sort(),
                   ['Corner_Books', 'Fast_Bikes', 'Fast_Bikes']);

  editor = await popupFrom(main, 'input[onclick*="GROUP=sports\'"]');
  assert.deepEqual(await weightOf(editor, 'Fast_Bikes'), { boxes: [true, true, false], share: '67' });
  assert.deepEqual(await weightOf(editor, 'Corner_Books'), { boxes: [true, false, false], share: '33' });
  assert.deepEqual(await weightOf(editor, 'Quenby'), { boxes: [false, false, false], share: '0' });
  await shot(editor, 'group-editor-shares');
  await editor.close();
  await clickAndWait(main, 'input[value="Main Menu"]');
});

test('the statistics period is set on the options page', async () => {
  await clickAndWait(main, 'input[value=Options]');
  const year = String(new Date().getFullYear());
  await main.selectOption('select[name=ENDMO]', '1');
  await main.selectOption('select[name=ENDDAY]', '12');
  await main.selectOption('select[name=ENDYR]', year);
  await main.check('input[name=CURRENT][value="1"]');
  await shot(main, 'options-page');
  await clickAndWait(main, 'form:has(select[name=ENDMO]) input[type=submit]');
  assert.equal(site.readData('date_str.dat').toString(), `1/12/${year.slice(2)}\nNONE\n`);
  assert.match(await main.textContent('body'), new RegExp(`Stats from 1/12/${year.slice(2)} to current`));
});

test('with scripting switched off the center works in the main window', async () => {
  await clickAndWait(main, 'input[value=Options]');
  await main.selectOption('select[name=JAVA]', 'Disabled');
  await clickAndWait(main, 'form:has(select[name=JAVA]) input[type=submit]');
  assert.equal(site.readData('java.dat').toString(), 'Disabled\n');
  await main.waitForSelector('text=Edit Default Grouping');
  assert.equal(await main.locator('select[name=GROUP]').count(), 0, 'no EDIT GROUP list');
  await shot(main, 'main-table-scripting-off');
});

test('Initialize Stats erases the account\'s logs', async () => {
  for (let i = 1; i <= 3; i++) await follow(`${site.cgi}pictor.exe/${i}?AD=Fast_Bikes`);
  const logs = () => site.dataFiles().filter((f) => /_Fast_Bikes\.(dly|log)$/.test(f));
  assert.equal(logs().length, 1);
  await main.reload();
  await clickAndWait(main, 'form:has(input[name=USERNAME][value=Fast_Bikes]) input[type=submit][value=EDIT]');
  await shot(main, 'editor-in-main-window');
  // The button asks first, on a page that names the account; only its
  // own button erases.
  await clickAndWait(main, 'input[value="Initialize Stats"]');
  assert.match(await main.textContent('body'), /Reset the statistics of "Fast_Bikes" to zero\?/);
  assert.equal(logs().length, 1, 'nothing is erased before the answer');
  await shot(main, 'initialize-stats-confirmation');
  await clickAndWait(main, 'form[action$="quist.exe"] input[value="Initialize Stats"]');
  await main.waitForSelector('text=TOTALS');
  assert.deepEqual(logs(), []);
  // The name is the row's header cell; the displays are its first data cell.
  const cells = await main.locator('tr', { has: main.locator('b:text-is("Fast_Bikes")') }).last()
    .locator('td').allTextContents();
  assert.equal(cells[0].trim(), '0', 'no displays left');
  assert.ok(site.readData('Fast_Bikes.inf'), 'the account itself stays');
});

test('in the cookieless mode every link and form carries the session, never the code', async () => {
  // The operator turns the cookie off by hand in global.dat (line 4).
  const global = fs.readFileSync(site.cgiDir + 'global.dat', 'latin1').split('\n');
  global[3] = 'no cookie';
  fs.writeFileSync(site.cgiDir + 'global.dat', global.join('\n'));

  const fresh = await launch({ popupBlocker: true });
  try {
    const page = fresh.tab;
    await loginInMainWindow(page, site, code);
    const token = new URL(page.url()).searchParams.get('VERIFY');
    assert.match(token || '', SESSION_TOKEN, page.url());
    assert.deepEqual(codeShiftsIn(page.url(), code), [], page.url());
    assert.deepEqual((await fresh.cookies(site.origin)).filter((c) => c.name === 'X10X'), []);
    for (const button of [null, 'Options', 'Groupings', 'All Banners']) {
      if (button) {
        await clickAndWait(page, `input[value="${button}"]`);
        assert.doesNotMatch(await page.textContent('body'), /do not have authorization/, button);
      }
      const carried = await page.$$eval('form', (forms) => forms
        .filter((f) => /(halvik|morrel|quist)\.exe/.test(f.getAttribute('action') || ''))
        .map((f) => (f.elements.VERIFY ? f.elements.VERIFY.value : null)));
      assert.ok(carried.length > 0, `forms on ${button || 'the main table'}`);
      assert.deepEqual([...new Set(carried)], [token], `every form on ${button || 'the main table'} carries VERIFY`);
      const links = await page.$$eval('a[href*="halvik.exe"]', (as) => as.map((a) => a.href));
      for (const href of links) assert.ok(href.includes(`VERIFY=${token}`), href);
      assert.deepEqual(codeShiftsIn(await page.content(), code), [], `no form of the code on ${button || 'the main table'}`);
      for (const href of links) assert.deepEqual(codeShiftsIn(href, code), [], href);
      await shot(page, `cookieless-${(button || 'main table').replace(' ', '-').toLowerCase()}`);
      if (button) await page.goBack();
    }
  } finally {
    await fresh.close();
  }
});
