// The administration center as a site owner uses it, through Apache: the
// account form refuses what it cannot store and says why next to the field,
// keeping what was typed; removal and the statistics reset ask first, and
// RESTORE brings a removed account back; every change says what it did; the
// accounts table tells each account's status and sorts and filters; a banner
// image is uploaded and judged by its bytes; the statistics leave days to
// come empty.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startSite, finish } = require('../lib/site');
const { runWizard, login, accountForm, createAccount, post, accountRows } = require('../lib/admin');
const { demoAccount } = require('../lib/demo');
const { loggedInBrowser } = require('../lib/pages');
const { request, follow, textOf } = require('../lib/http');

let site, browser, main, code, cookie;

before(async () => {
  site = await startSite();
  ({ code } = await runWizard(site));
  cookie = await login(site, code);
  browser = await loggedInBrowser(site, code);
  main = browser.tab;
});

after(async () => {
  await finish(site, browser);
});

function field(fields, name, value) {
  return fields.map(([k, v]) => [k, k === name ? value : v]);
}

// A new account form with one field changed; the answer's text and
// whether anything was stored.
async function newAccountWith(name, changes) {
  let fields = accountForm({ name, password: 'pw', url: 'https://shop.example/', banner: 'https://shop.example/b.gif' });
  for (const [k, v] of Object.entries(changes)) fields = field(fields, k, v);
  const before = site.snapshot();
  const res = await request(site.cgi + 'morrel.exe', { method: 'POST', form: fields, cookie });
  return { res, text: textOf(res.text), unchanged: JSON.stringify(site.snapshot()) === JSON.stringify(before) };
}

test('each bad value is refused with its message next to the field, and nothing is stored', async () => {
  const cases = [
    { field: 'USERNAME', value: '', message: /Type a name for the new account/ },
    { field: 'USERNAME', value: 'a/b', message: /may not hold "\/"/ },
    { field: 'USERNAME', value: 'x'.repeat(40), message: /at most 39 characters/ },
    { field: 'USERNAME', value: 'Quenby', message: /exists already/ },
    { field: 'PASSWORD', value: '', message: /Type a password/ },
    { field: 'URL', value: 'not a url', message: /REDIRECT URL may not hold blanks/ },
    { field: 'URL', value: 'javascript:alert(1)', message: /begins with "javascript:"/ },
    { field: 'BANURL', value: 'https://a.example/x y.gif', message: /Banner URL may not hold blanks/ },
    { field: 'WIDTH', value: 'abc', message: /WIDTH takes a whole number/ },
    { field: 'HEIGHT', value: '-60', message: /HEIGHT takes a whole number/ },
    { field: 'MAXDIS', value: '-5', message: /MAX DISPLAYS takes a whole number/ },
    { field: 'MAXCLI', value: 'ten', message: /MAX CLICKS takes a whole number/ },
    { field: 'BEGYR', value: '27', message: /START DATE is not a date/ },
    { field: 'ENDYR', value: '2001', message: /ENDING DATE lies before the START DATE/ },
    { field: 'ALT', value: 'two\nlines', message: /ALT holds a line break/ },
  ];
  for (const c of cases) {
    const { res, text, unchanged } = await newAccountWith('Harbour Cafe', { [c.field]: c.value });
    assert.equal(res.status, 200, `${c.field}=${JSON.stringify(c.value)}`);
    assert.match(text, c.message, `${c.field}=${JSON.stringify(c.value)}`);
    assert.match(text, /Nothing was saved/, c.field);
    assert.ok(unchanged, `${c.field}=${JSON.stringify(c.value)} stored nothing`);
    // The typed values come back in their fields.
    for (const [name, typed] of [['USERNAME', 'Harbour Cafe'], ['URL', 'https://shop.example/']]) {
      const kept = c.field === name ? c.value : typed;
      assert.ok(res.text.includes(`name=${name} size=${name === 'URL' ? 40 : 20} value="${kept}"`),
                `${c.field}: ${name} keeps ${JSON.stringify(kept)}`);
    }
    const shownField = c.field.endsWith('YR') ? `${c.field.slice(0, 3)}` : c.field;
    if (!c.field.endsWith('YR')) {
      assert.match(res.text, new RegExp(`id="f-${shownField}"[^>]*aria-invalid="true"`), `${c.field} marked invalid`);
    }
  }
});

test('accepted values are stored byte for byte: commas of the limits go, blanks of the name become _', async () => {
  const { res, unchanged } = await newAccountWith('Harbour Cafe', { MAXDIS: '1,000,000', WIDTH: '', HEIGHT: '',
                                                                     URL: 'mailto:cafe@example.com', BANURL: '/banners/books.gif' });
  assert.equal(unchanged, false);
  const inf = site.readData('Harbour_Cafe.inf').toString('latin1').split('\n');
  assert.equal(inf[0], '1000000');
  assert.equal(site.readData('Harbour_Cafe.url').toString('latin1'), 'mailto:cafe@example.com\n/banners/books.gif\n\n');
  // The next page says what the name became.
  const notice = res.setCookies.find((c) => c.startsWith('NOTICE='));
  assert.ok(notice, 'the change leaves a notice');
  const page = await request(site.cgi + 'halvik.exe', { cookie: `${cookie}; ${notice.split(';')[0]}` });
  assert.match(textOf(page.text), /The account "Harbour Cafe" was saved as "Harbour_Cafe"/);
  assert.ok(page.setCookies.some((c) => /^NOTICE=;.*Max-Age=0/.test(c)), 'the notice is shown once');
});

test('the refused form in the browser keeps what was typed and names the field', async () => {
  const opened = main.waitForEvent('popup');
  await main.click('input[value="New Account"]');
  const editor = await opened;
  await editor.waitForLoadState();
  await editor.fill('input[name=USERNAME]', 'Sea View');
  await editor.fill('input[name=PASSWORD]', 'sea');
  await editor.fill('input[name=URL]', 'https://sea.example/');
  await editor.fill('input[name=MAXCLI]', 'ten');
  await editor.evaluate(() => { document.querySelector('form[enctype]').noValidate = true; });
  await Promise.all([editor.waitForNavigation(), editor.click('input[value="Submit New Portfolio"]')]);
  assert.equal(await editor.inputValue('input[name=USERNAME]'), 'Sea View');
  assert.equal(await editor.inputValue('input[name=MAXCLI]'), 'ten');
  assert.match(await editor.innerText('#f-MAXCLI-message'), /MAX CLICKS takes a whole number/);
  assert.equal(site.readData('Sea_View.inf'), null);
  await editor.fill('input[name=MAXCLI]', '10');
  const closed = editor.waitForEvent('close');
  await editor.click('input[value="Submit New Portfolio"]');
  await closed;
  assert.equal(site.readData('Sea_View.inf').toString('latin1').split('\n')[1], '10');
});

test('Remove This Account and Initialize Stats ask once, and RESTORE brings the account back', async () => {
  await createAccount(site, cookie, demoAccount(site, 'Corner_Books', 'books', { defaultPool: true }));
  await follow(`${site.cgi}pictor.exe/1?AD=Corner_Books`);
  const listed = () => site.readData('quenby.dat').toString('latin1').split('\n').includes('Corner_Books');

  // Initialize Stats: the question, then the reset.
  let res = await request(site.cgi + 'halvik.exe', { method: 'POST', cookie,
                                                    form: { ACTION: 'confirmreset', USERNAME: 'Corner_Books' } });
  assert.match(textOf(res.text), /Reset the statistics of "Corner_Books" to zero\?/);
  assert.ok(site.dataFiles().some((f) => f.endsWith('Corner_Books.dly')), 'asking erased nothing');
  res = await request(site.cgi + 'quist.exe', { method: 'POST', cookie, form: { USERNAME: 'Corner_Books' } });
  assert.ok(!site.dataFiles().some((f) => f.endsWith('Corner_Books.dly')), 'the reset erased the logs');

  // Remove: the question names the account and its rotations.
  res = await request(site.cgi + 'halvik.exe', { method: 'POST', cookie,
                                                form: { ACTION: 'confirmremove', USERNAME: 'Corner_Books' } });
  const question = textOf(res.text);
  assert.match(question, /Remove the account "Corner_Books"\?/);
  assert.match(question, /the default rotation pool/);
  assert.ok(listed(), 'asking removed nothing');
  await post(site, cookie, { USERNAME: 'Corner_Books', PASSWORD: 'remove', URL: 'Anything' });
  assert.ok(!listed());

  // RESTORE lists it with its button.
  res = await request(site.cgi + 'halvik.exe?ACTION=restore', { cookie });
  assert.match(textOf(res.text), /Corner_Books/);
  await post(site, cookie, { USERNAME: 'Corner_Books', PASSWORD: 'restore', URL: 'Anything' });
  assert.ok(listed());
  res = await request(site.cgi + 'halvik.exe?ACTION=restore', { cookie });
  assert.doesNotMatch(textOf(res.text), /Corner_Books/);
});

test('the editor\'s buttons lead to the questions in the pop-up', async () => {
  const opened = main.waitForEvent('popup');
  await main.locator('input[value=EDIT][onclick*="USERNAME=Sea_View\'"]').click();
  const editor = await opened;
  await editor.waitForLoadState();
  await Promise.all([editor.waitForNavigation(), editor.click('input[value="Remove This Account"]')]);
  assert.match(await editor.innerText('body'), /Remove the account "Sea_View"\?/);
  await Promise.all([editor.waitForNavigation(), editor.click('input[value=Cancel]')]);
  assert.equal(await editor.inputValue('input[name=PASSWORD]'), 'sea');
  await editor.close();
});

test('each account shows its status with the date or figure that decides it', async () => {
  const year = new Date().getFullYear();
  const make = (name, changes) => {
    let fields = accountForm({ name, password: 'pw', url: 'https://x.example/', banner: 'https://x.example/b.gif' });
    for (const [k, v] of Object.entries(changes)) fields = field(fields, k, v);
    return post(site, cookie, fields);
  };
  await make('Next_Year', { BEGYR: String(year + 1), ENDYR: String(year + 2) });
  await make('Long_Gone', { BEGYR: '2020', ENDYR: '2021' });
  await make('Two_Shows', { MAXDIS: '2' });
  await make('One_Click', { MAXCLI: '1' });
  await make('Open_Shop', {});
  // Counted by the image and click programs; their redirects lead off this
  // machine and are not followed.
  for (const n of [1, 2]) await request(`${site.cgi}pictor.exe/${n}?AD=Two_Shows`);
  await request(`${site.cgi}redirect.exe/1?AD=One_Click`);
  const rows = accountRows((await request(site.cgi + 'halvik.exe', { cookie })).text);
  const status = (name) => rows[name][8];
  assert.match(status('Next_Year'), /^scheduled from 1\/\d+\/\d\d$/);
  assert.match(status('Long_Gone'), /^ended on 1\/\d+\/21$/);
  assert.match(status('Two_Shows'), /^at its display limit 2 of 2$/);
  assert.match(status('One_Click'), /^at its click limit 1 of 1$/);
  assert.match(status('Open_Shop'), /^running until /);
});

test('the table sorts by a column and filters by name without scripts', async () => {
  const names = async (query) => Object.keys(accountRows((await request(`${site.cgi}halvik.exe${query}`, { cookie })).text));
  const byName = await names('?ACTION=accounts&SORT=name&ORDER=desc');
  assert.deepEqual(byName, [...byName].sort().reverse());
  const displays = accountRows((await request(`${site.cgi}halvik.exe?ACTION=accounts&SORT=displays&ORDER=desc`, { cookie })).text);
  const counts = Object.values(displays).map((c) => Number(c[1]));
  assert.deepEqual(counts, [...counts].sort((a, b) => b - a));
  assert.deepEqual(await names('?ACTION=accounts&FILTER=shop'), ['Open_Shop']);
  assert.deepEqual(await names('?ACTION=accounts&FILTER=SHOWS'), ['Two_Shows'], 'the filter ignores case');
});

// The smallest files of each kind with a width and height.
const IMAGES = {
  png: Buffer.concat([Buffer.from('89504e470d0a1a0a0000000d49484452', 'hex'), Buffer.from([0, 0, 1, 0xd4, 0, 0, 0, 60]),
                      Buffer.from('0806000000', 'hex')]),
  gif: Buffer.concat([Buffer.from('GIF89a'), Buffer.from([0xd4, 0x01, 60, 0]), Buffer.alloc(8)]),
  jpg: Buffer.from('ffd8ffe000104a46494600010100000100010000ffc0000b08003c01d40111', 'hex'),
  webp: Buffer.concat([Buffer.from('RIFF'), Buffer.from([22, 0, 0, 0]), Buffer.from('WEBPVP8X'), Buffer.from([10, 0, 0, 0]),
                       Buffer.alloc(4), Buffer.from([0xd3, 0x01, 0x00, 59, 0x00, 0x00])]),
};

async function upload(name, file, filename) {
  const form = new FormData();
  for (const [k, v] of accountForm({ name, password: 'pw', url: 'https://up.example/', banner: '' })) {
    if (k !== 'WIDTH' && k !== 'HEIGHT') form.append(k, v);
  }
  form.append('WIDTH', '');
  form.append('HEIGHT', '');
  form.append('BANNERFILE', new Blob([file]), filename);
  const res = await fetch(site.cgi + 'morrel.exe', { method: 'POST', body: form, headers: { cookie }, redirect: 'manual' });
  return { status: res.status, text: textOf(Buffer.from(await res.arrayBuffer()).toString('latin1')) };
}

test('a banner image is uploaded into the banner directory, judged by its bytes', async () => {
  for (const [ext, bytes] of Object.entries(IMAGES)) {
    const name = `Up_${ext}`;
    const res = await upload(name, bytes, `../../etc/whatever.${ext === 'png' ? 'gif' : 'png'}`);
    // A redirect to the table, or with pop-ups the page that closes the editor.
    assert.ok(res.status === 302 || /The account "Up_\w+" was saved/.test(res.text), `${ext}: ${res.status} ${res.text}`);
    const url = site.readData(`${name}.url`).toString('latin1').split('\n');
    assert.equal(url[2], `${name}.${ext}`, `${ext}: the banner file is named after the account`);
    assert.equal(url[1], `/banners/${name}.${ext}`, `${ext}: the banner URL`);
    const inf = site.readData(`${name}.inf`).toString('latin1').split('\n');
    assert.deepEqual([inf[4], inf[5]], ['468', '60'], `${ext}: width and height from the file`);
    const served = await request(`${site.cgi}pictor.exe?AD=${name}&LOG=OFF`);
    assert.deepEqual(served.bytes, bytes, `${ext}: the image program serves it`);
  }
  const refusals = [
    ['svg', Buffer.from('<svg xmlns="http://www.w3.org/2000/svg" onload="alert(1)"/>'), 'logo.svg', /SVG drawings/],
    ['renamed text', Buffer.from('hello, this is no picture'), 'banner.gif', /not an image/],
    ['too large', Buffer.concat([IMAGES.gif, Buffer.alloc(1024 * 1024)]), 'big.gif', /larger than 1024 KB/],
  ];
  for (const [what, bytes, filename, message] of refusals) {
    const before = site.snapshot();
    const res = await upload('Up_bad', bytes, filename);
    assert.match(res.text, message, what);
    assert.deepEqual(site.snapshot(), before, `${what}: nothing stored`);
  }
});

test('the statistics leave days to come empty, and a chosen period has its CSV', async () => {
  const today = new Date();
  const iso = (d) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  const later = new Date(today.getTime() + 3 * 86400000);
  const csv = await request(site.cgi + 'stats.exe', { method: 'POST', form: {
    USERNAME: 'Two_Shows', PASSWORD: 'pw', FROM: iso(today), TO: iso(later), CSV: '1' } });
  const lines = csv.text.trim().split('\r\n');
  assert.equal(lines.length, 5, csv.text);
  assert.equal(lines[1], `${iso(today)},2,0,0.00`);
  assert.equal(lines[4], `${iso(later)},,,`, 'a day to come is empty, not 0');
  const page = await request(site.cgi + 'stats.exe', { method: 'POST', form: {
    USERNAME: 'Two_Shows', PASSWORD: 'pw', FROM: iso(today), TO: iso(later) } });
  assert.match(page.text, /<text[^>]*>0<\/text>[\s\S]*<text[^>]*>1<\/text>/, 'the chart has a scale');
});

test('a wrong code says so at the login', async () => {
  const res = await request(site.cgi + 'halvik.exe', { method: 'POST', form: { SETVERIFY: 'true', PASSWORD: 'nope' } });
  assert.match(textOf(res.text), /This code was not accepted/);
  assert.doesNotMatch(textOf(res.text), /CLICK to ENTER/);
});
