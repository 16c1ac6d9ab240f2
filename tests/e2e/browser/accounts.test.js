// Creating and editing an account in the EditWindow pop-up: what the
// administrator types is what the account's files hold and what the editor
// shows again, whatever characters it holds.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startSite, finish } = require('../lib/site');
const { runWizard } = require('../lib/admin');
const { screenshots } = require('../lib/browser');
const { loggedInBrowser, formValues } = require('../lib/pages');
const { follow } = require('../lib/http');

let site, browser, main;
const shot = screenshots('accounts');
const NAME = 'Harbour_Cafe';

before(async () => {
  site = await startSite();
  const { code } = await runWizard(site);
  browser = await loggedInBrowser(site, code);
  main = browser.tab;
});

after(async () => {
  await finish(site, browser);
});

// The EDIT button of an account's row in the main table (pop-up mode).
function editButton(name) {
  return main.locator(`input[value=EDIT][onclick*="USERNAME=${name}'"]`);
}

// Opens the editor of an account from its row and waits for the pop-up.
async function openEditor(name) {
  const opened = main.waitForEvent('popup');
  await editButton(name).click();
  const editor = await opened;
  await editor.waitForLoadState();
  assert.equal(await editor.evaluate(() => window.name), 'EditWindow');
  return editor;
}

// Bytes as the browser sends a typed text from a page in `charset`.
function bytesIn(charset, text) {
  return /utf-?8/i.test(charset) ? Buffer.from(text, 'utf8') : Buffer.from(text, 'latin1');
}

function lines(buffer) {
  return buffer.toString('latin1').split('\n');
}

test('a new account is created in the EditWindow pop-up and listed in the main table', async () => {
  const opened = main.waitForEvent('popup');
  await main.click('input[value="New Account"]');
  const editor = await opened;
  await editor.waitForLoadState();
  assert.equal(await editor.evaluate(() => window.name), 'EditWindow');
  await editor.fill('input[name=USERNAME]', NAME);
  await editor.fill('input[name=PASSWORD]', 'cafe');
  await editor.fill('input[name=URL]', `${site.origin}/advertisers/books.html`);
  await editor.fill('input[name=BANURL]', `${site.origin}/banners/books.gif`);
  await shot(editor, 'new-account-form');
  const closed = editor.waitForEvent('close');
  const reloaded = main.waitForEvent('load');
  await editor.click('input[type=submit]');
  await closed;
  await reloaded;
  await editButton(NAME).waitFor();
  await shot(main, 'main-table-with-new-account');
  assert.ok(site.readData('quenby.dat').toString('latin1').split('\n').includes(NAME));
  assert.equal(site.readData(`${NAME}.pas`).toString('latin1'), 'cafe\n');
});

test('values with quotes, ampersands, brackets, spaces and accents come back unchanged', async () => {
  const tricky = (word) => `${word} "q" & <b> 'a' é ü`;
  const typed = {
    PASSWORD: tricky('pw'),
    // An address holds no blank (the save refuses one), every other
    // character as typed; the sizes and limits are numbers.
    URL: `${site.origin}/advertisers/books.html?x="1"&y=<2>'z'é`,
    ALT: tricky('alt'),
    BANURL: `${site.origin}/banners/books.gif?v="1"&w=<2>'x'ü`,
    TEXTUNDER: tricky('under'),
    TARGET: tricky('tg'),
    WIDTH: '468',
    HEIGHT: '60',
    IMGSRCTAG: tricky('img'),
    HREFTAG: tricky('href'),
    MAXDIS: '2500',
    MAXCLI: '40',
  };
  const notes = [tricky('first note'), tricky('second note')];

  let editor = await openEditor(NAME);
  const charset = await editor.evaluate(() => document.characterSet);
  for (const [field, value] of Object.entries(typed)) await editor.fill(`[name=${field}]`, value);
  await editor.fill('textarea[name=ADMINNOTES]', notes.join('\n'));
  await shot(editor, 'editor-typed');
  const closed = editor.waitForEvent('close');
  await editor.click('input[value="Submit Modified Portfolio"]');
  await closed;

  // The editor shows them again.
  editor = await openEditor(NAME);
  const shown = await formValues(editor, 'input[name=PASSWORD]');
  await shot(editor, 'editor-reopened');
  for (const [field, value] of Object.entries(typed)) assert.equal(shown[field], value, field);
  assert.equal(shown.ADMINNOTES.replace(/\s+$/, ''), notes.join('\n'));
  await editor.close();

  // The files hold the typed bytes, line by line.
  const b = (text) => bytesIn(charset, text).toString('latin1');
  assert.deepEqual(lines(site.readData(`${NAME}.pas`)), [b(typed.PASSWORD), '']);
  assert.deepEqual(lines(site.readData(`${NAME}.alt`)), [b(typed.ALT), '']);
  assert.deepEqual(lines(site.readData(`${NAME}.url`)), [b(typed.URL), b(typed.BANURL), '', '']);
  const inf = lines(site.readData(`${NAME}.inf`));
  assert.deepEqual([inf[0], inf[1], ...inf.slice(4, 7), inf[8], inf[9], inf[10]],
                   [typed.MAXDIS, typed.MAXCLI, typed.WIDTH, typed.HEIGHT, typed.TEXTUNDER, typed.TARGET,
                    typed.IMGSRCTAG, typed.HREFTAG].map(b));
  assert.deepEqual(inf.slice(11, 13), notes.map(b), 'the notes, one line each, without carriage returns');
});

test('saving the reopened editor without a change leaves every file byte-identical', async () => {
  const files = [`${NAME}.pas`, `${NAME}.alt`, `${NAME}.url`, `${NAME}.inf`];
  const before = files.map((f) => site.readData(f));
  const editor = await openEditor(NAME);
  const closed = editor.waitForEvent('close');
  await editor.click('input[value="Submit Modified Portfolio"]');
  await closed;
  assert.deepEqual(files.map((f) => site.readData(f)), before);
});

// The password of an account is the account's, whatever word it is: the
// words that select actions in the other forms are stored as typed, for a
// new account and for an existing one.
test('an account saved with the password "remove" (or "verify") is saved, not removed', async () => {
  const verifyBefore = site.readData('verify.dat');
  const opened = main.waitForEvent('popup');
  await main.click('input[value="New Account"]');
  const editor = await opened;
  await editor.waitForLoadState();
  await editor.fill('input[name=USERNAME]', 'Acme Corp');
  await editor.fill('input[name=PASSWORD]', 'verify');
  await editor.fill('input[name=URL]', `${site.origin}/advertisers/tickets.html`);
  let closed = editor.waitForEvent('close');
  const reloaded = main.waitForEvent('load');
  await editor.click('input[type=submit]');
  await closed;
  await reloaded;
  await editButton('Acme_Corp').waitFor();
  assert.equal(site.readData('Acme_Corp.pas').toString('latin1'), 'verify\n');
  assert.deepEqual(site.readData('verify.dat'), verifyBefore, 'the verification code is untouched');

  const existing = await openEditor(NAME);
  await existing.fill('input[name=PASSWORD]', 'remove');
  closed = existing.waitForEvent('close');
  await existing.click('input[value="Submit Modified Portfolio"]');
  await closed;
  await main.reload();
  await editButton(NAME).waitFor();
  await shot(main, 'main-table-after-password-remove');
  assert.equal(site.readData(`${NAME}.pas`).toString('latin1'), 'remove\n');
  assert.ok(site.readData('quenby.dat').toString('latin1').split('\n').includes(NAME), 'still listed');
  assert.ok(site.readData('defaultgp.grp').toString('latin1').split('\n').includes(NAME), 'still served');
});

test('the STATS button opens the advertiser\'s statistics page with its counts', async () => {
  for (let i = 1; i <= 2; i++) await follow(`${site.cgi}pictor.exe/${i}?AD=${NAME}`);
  await follow(`${site.cgi}redirect.exe/1?AD=${NAME}`);
  await main.reload();
  await main.waitForSelector('text=TOTALS');
  await shot(main, 'main-table-with-counts');
  await Promise.all([main.waitForNavigation(),
                     main.click(`form:has(input[name=USERNAME][value=${NAME}]) input[value=STATS]`)]);
  assert.match(await main.innerText('body'), /\b2\s+1\s+50\.00 %/);
  await shot(main, 'statistics-page');
});
