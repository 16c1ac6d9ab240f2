// A walk of every page the programs serve, as Apache serves them, in one
// window mode (WALK_MODE: "popups", pop-up windows and the cookie; "plain",
// the main window alone and the cookieless mode): each page is checked by
// the Nu Html Checker (vnu.jar) and by axe-core at 1280x800 and at a
// phone's 390x844, where it must also fit the width and keep its controls
// at least 24 pixels. Screenshots of every page at both sizes go to
// WALK_SHOTS (default: artifacts/walk-<mode>/).
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startSite, finish } = require('../lib/site');
const { runWizard, login, createAccount, createGroup, setWeights, post } = require('../lib/admin');
const { demoAccount } = require('../lib/demo');
const { launch } = require('../lib/browser');
const { request } = require('../lib/http');

const MODE = process.env.WALK_MODE === 'plain' ? 'plain' : 'popups';
const SIZES = [{ name: 'desktop', width: 1280, height: 800 }, { name: 'phone', width: 390, height: 844 }];
const SHOTS = process.env.WALK_SHOTS ? path.join(process.env.WALK_SHOTS, MODE)
  : path.join(process.env.E2E_ARTIFACTS || path.join(__dirname, '..', 'artifacts'), `walk-${MODE}`);

let site, browser, code, cookie;
const served = [];     // {name, bytes} of every page, for vnu
const problems = [];   // what axe and the layout checks found

function vnuJar() {
  return require.resolve('vnu-jar/build/dist/vnu.jar');
}

before(async () => {
  fs.rmSync(SHOTS, { recursive: true, force: true });
  fs.mkdirSync(SHOTS, { recursive: true });
  site = await startSite();
  browser = await launch({ popupBlocker: true });
});

after(async () => {
  await finish(site, browser);
});

// Checks the page the tab shows: axe at both sizes, the phone's width and
// control sizes, and a screenshot at each size.
async function check(page, name) {
  const AxeBuilder = require('@axe-core/playwright').default;
  for (const size of SIZES) {
    await page.setViewportSize({ width: size.width, height: size.height });
    await page.waitForTimeout(50);
    const result = await new AxeBuilder({ page }).analyze();
    for (const v of result.violations) {
      if (v.impact === 'critical' || v.impact === 'serious') {
        problems.push(`${name} (${size.name}): axe ${v.impact} ${v.id}: ${v.help} ` +
                      v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(' | '));
      }
    }
    if (size.name === 'phone') {
      const layout = await page.evaluate(() => {
        const wide = document.documentElement.scrollWidth;
        const small = [];
        for (const el of document.querySelectorAll('input, select, textarea, button')) {
          if (el.type === 'hidden') continue;
          const r = el.getBoundingClientRect();
          if (r.width === 0 && r.height === 0) continue;  // not shown
          if (r.width < 24 || r.height < 24) small.push(`${el.tagName.toLowerCase()}[name=${el.name}] ${r.width}x${r.height}`);
        }
        return { wide, small };
      });
      if (layout.wide > size.width + 1) problems.push(`${name} (phone): the page is ${layout.wide} px wide`);
      for (const s of layout.small) problems.push(`${name} (phone): control under 24 px: ${s}`);
    }
    await page.screenshot({ path: path.join(SHOTS, `${name}-${size.name}.png`), fullPage: true });
  }
  await page.setViewportSize({ width: 1280, height: 800 });
}

// Opens `url` in the tab (GET) and checks the page as served.
async function visit(name, url) {
  const page = browser.tab;
  const res = await page.goto(url);
  served.push({ name, bytes: await res.body() });
  await check(page, name);
}

// Posts `fields` from a page of the site, as a form of the site does, and
// checks the answer.
async function submit(name, action, fields, { multipart = false } = {}) {
  const page = browser.tab;
  await page.goto(site.origin + '/elsewhere.html');
  const waited = page.waitForResponse((r) => r.url().startsWith(action) && r.request().method() === 'POST');
  await page.evaluate(({ action, fields, multipart }) => {
    const form = document.createElement('form');
    form.method = 'post';
    form.action = action;
    if (multipart) form.enctype = 'multipart/form-data';
    for (const [k, v] of fields) {
      const input = document.createElement('input');
      input.type = 'hidden';
      input.name = k;
      input.value = v;
      form.appendChild(input);
    }
    document.body.appendChild(form);
    form.submit();
  }, { action, fields, multipart });
  const res = await waited;
  // Read before the page's own script can navigate away (the login's
  // entry page loads the accounts table at once).
  served.push({ name, bytes: await res.body() });
  await page.waitForLoadState();
  await check(page, name);
}

// A page served that a browser closes or leaves at once (the pop-up
// answers): vnu alone.
async function fetched(name, url, options) {
  const res = await request(url, options);
  served.push({ name, bytes: res.bytes });
}

function verify(sep = '?') {
  return MODE === 'plain' ? `${sep}VERIFY=${encodeURIComponent(code)}` : '';
}

test(`every page passes vnu and axe in the ${MODE} mode`, { timeout: 280000 }, async () => {
  const cgi = site.cgi;
  await visit('halvik-not-set-up', cgi + 'halvik.exe');
  // The wizard, as a site owner goes through it.
  const wizard = await runWizard(site);
  code = wizard.code;
  cookie = await login(site, code);
  if (MODE === 'plain') {
    await post(site, cookie, { USERNAME: 'thing', PASSWORD: 'java', URL: 'Anything', JAVA: 'Disabled' });
    const global = fs.readFileSync(site.cgiDir + 'global.dat', 'latin1').split('\n');
    global[3] = 'no cookie';
    fs.writeFileSync(site.cgiDir + 'global.dat', global.join('\n'));
  }
  await visit('setup-authorization', cgi + 'setup.exe?ACTION=2');
  await submit('setup-enter', cgi + 'setup.exe', [['SETVERIFY', 'true'], ['PASSWORD', code]]);
  // The browser now holds the code as its cookie: the wizard's pages again.
  const values = { LOGS: site.dataDir, ABS_ADD: site.cgi, LOGO: `${site.origin}/images/logo.gif`,
                   GRAPHBAR: `${site.origin}/images/graph.gif`, REDIRECT: '/cgi-bin/redirect.exe',
                   ABS_BANNER: site.htdocs + 'banners/' };
  const carried = Object.entries(values).map(([k, v]) => `${k}=${encodeURIComponent(v)}`).join('&');
  await visit('setup-1', cgi + 'setup.exe');
  for (let n = 2; n <= 10; n++) {
    if (n === 9) continue;  // step 9 writes the installation; its page comes from the wizard run
    await visit(`setup-${n}`, `${cgi}setup.exe?ACTION=${n}&${carried}`);
  }
  served.push({ name: 'setup-9', bytes: Buffer.from(wizard.pages[8], 'latin1') });
  await visit('setup-unknown-page', `${cgi}setup.exe?ACTION=11`);
  if (MODE === 'plain') {
    // The setup cookie stays; the administration center takes the code in
    // its addresses from here on.
    await browser.clearCookies();
  }

  // Some accounts of every kind, a group and weights.
  const shop = demoAccount(site, 'Fast_Bikes', 'bikes', { defaultPool: true });
  await createAccount(site, cookie, shop);
  await createAccount(site, cookie, demoAccount(site, 'Old_Books', 'books'));
  await createGroup(site, cookie, 'sports');
  await setWeights(site, cookie, 'sports', { Fast_Bikes: 2 });
  await post(site, cookie, { USERNAME: 'Old_Books', PASSWORD: 'remove', URL: 'Anything' });

  // The login.
  await visit('halvik-login', cgi + 'halvik.exe?GETVERIFY=true');
  await submit('halvik-login-wrong-code', cgi + 'halvik.exe', [['SETVERIFY', 'true'], ['PASSWORD', 'not the code']]);
  if (MODE === 'popups') {
    await browser.clearCookies();
    await visit('halvik-unauthorised', cgi + 'halvik.exe');
  }
  // The entry page leaves at once for the accounts table: vnu reads it as
  // fetched, the browser goes on to the table.
  await fetched('halvik-login-entry', cgi + 'halvik.exe', { method: 'POST', form: { SETVERIFY: 'true', PASSWORD: code } });
  await browser.tab.goto(site.origin + '/elsewhere.html');
  const entered = browser.tab.waitForResponse((r) => r.url().startsWith(cgi + 'halvik.exe') && r.request().method() === 'POST');
  await browser.tab.evaluate(({ action, code }) => {
    const form = document.createElement('form');
    form.method = 'post';
    form.action = action;
    form.innerHTML = '<input name=SETVERIFY value=true><input name=PASSWORD>';
    form.elements.PASSWORD.value = code;
    document.body.appendChild(form);
    form.submit();
  }, { action: cgi + 'halvik.exe', code });
  await entered;
  // With pop-ups on, the entry page's script then loads the accounts table.
  await browser.tab.waitForLoadState('load');
  await browser.tab.waitForTimeout(500);
  await browser.tab.waitForLoadState('load');

  // The administration center.
  const halvik = cgi + 'halvik.exe';
  await visit('main-table', halvik + verify());
  assert.equal(await browser.tab.locator('text=TOTALS').count(), 1, 'the walk is logged in');
  await visit('main-table-sorted-filtered', `${halvik}?ACTION=accounts&SORT=displays&ORDER=desc&FILTER=bike${verify('&')}`);
  for (const [name, query] of [
    ['banners', 'ACTION=banners'], ['options', 'ACTION=options'], ['groupings', 'ACTION=groupings'],
    ['group-editor-default', 'ACTION=EDITGROUP&USERNAME=defaultgp&GROUP=defaultgp'],
    ['group-editor-sports', 'ACTION=EDITGROUP&USERNAME=sports&GROUP=sports'], ['new-group', 'ACTION=newgroup'],
    ['new-account', 'ACTION=newaccount'], ['account-editor', 'ACTION=EDIT&USERNAME=Fast_Bikes'],
    ['account-view', 'ACTION=VIEW&USERNAME=Fast_Bikes'], ['confirm-remove', 'ACTION=confirmremove&USERNAME=Fast_Bikes'],
    ['confirm-reset', 'ACTION=confirmreset&USERNAME=Fast_Bikes'], ['restore-list', 'ACTION=restore'],
    ['invalid-account-name', 'ACTION=EDIT&USERNAME=a/b'], ['audit', 'ACTION=audit'],
    ['audit-filtered', 'ACTION=audit&ACCOUNT=Fast_Bikes'],
  ]) {
    await visit(name, `${halvik}?${query}${verify('&')}`);
  }

  // The account updater's answers.
  const morrel = cgi + 'morrel.exe';
  const withCode = (fields) => (MODE === 'plain' ? [...fields, ['VERIFY', code]] : fields);
  await submit('morrel-refused-new-account', morrel, withCode([
    ['USERNAME', 'Harbour Cafe/2'], ['PASSWORD', ''], ['ACTION', 'NEW'], ['URL', 'not a url'], ['ALT', 'x'],
    ['BANURL', ''], ['BANFILE', ''], ['WIDTH', 'abc'], ['HEIGHT', '60'], ['MAXDIS', '-5'], ['MAXCLI', 'ten'],
    ['BEGMO', '5'], ['BEGDAY', '1'], ['BEGYR', '2027'], ['ENDMO', '4'], ['ENDDAY', '1'], ['ENDYR', '2027'],
    ['DEFPOOL', '1'], ['ADMINNOTES', ''],
  ]), { multipart: true });
  await submit('morrel-refused-group', morrel, withCode([['USERNAME', '/'], ['PASSWORD', 'newgroup'], ['URL', 'x']]));
  // The refusals come to a browser without the administrator's cookie.
  await browser.clearCookies();
  await submit('morrel-not-authorised', morrel, [['USERNAME', 'x'], ['PASSWORD', 'remove'], ['URL', 'x'],
                                                 ['VERIFY', 'wrong']]);
  const auth = MODE === 'plain' ? {} : { cookie };
  const codeField = MODE === 'plain' ? { VERIFY: code } : {};
  if (MODE === 'popups') {
    await fetched('morrel-close-page', morrel, { method: 'POST', ...auth, form: { ...codeField,
      USERNAME: 'any', URL: 'Any', PASSWORD: 'sports', ACTION: 'editgroup', Fast_Bikes_1: 'on' } });
    await fetched('morrel-reload-page', morrel, { method: 'POST', ...auth, form: { ...codeField,
      USERNAME: 'news', PASSWORD: 'newgroup', URL: 'somewhere' } });
    await fetched('quist-reload-page', cgi + 'quist.exe', { method: 'POST', ...auth,
                                                          form: { ...codeField, USERNAME: 'Fast_Bikes' } });
  }
  await submit('quist-not-authorised', cgi + 'quist.exe', [['USERNAME', 'Fast_Bikes'], ['VERIFY', 'wrong']]);

  // The advertiser's statistics.
  await visit('stats-login', cgi + 'stats.exe');
  await submit('stats-page', cgi + 'stats.exe', [['USERNAME', shop.name], ['PASSWORD', shop.password]]);
  await submit('stats-period', cgi + 'stats.exe', [['USERNAME', shop.name], ['PASSWORD', shop.password],
                                                   ['FROM', '2027-01-01'], ['TO', '2027-02-15']]);
  await submit('stats-refused', cgi + 'stats.exe', [['USERNAME', shop.name], ['PASSWORD', 'wrong']]);

  // Every page through the Nu Html Checker, in one run.
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'banner-vnu-'));
  for (const p of served) fs.writeFileSync(path.join(dir, `${p.name}.html`), p.bytes);
  const out = execFileSync('java', ['-jar', vnuJar(), '--format', 'json', '--exit-zero-always',
                                    ...served.map((p) => path.join(dir, `${p.name}.html`))],
                           { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 64 << 20 });
  fs.rmSync(dir, { recursive: true, force: true });
  const messages = JSON.parse(out || '{"messages":[]}').messages || [];
  for (const m of messages) {
    if (m.type === 'error' || m.type === 'non-document-error') {
      problems.push(`${path.basename(m.url || '')}: vnu: ${m.message} (line ${m.lastLine}) ${m.extract || ''}`);
    }
  }
  console.log(`${served.length} pages checked by vnu, ${served.length - 5} by axe at two sizes; screenshots in ${SHOTS}`);
  assert.deepEqual(problems, []);
});
