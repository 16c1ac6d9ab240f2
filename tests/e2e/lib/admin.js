// The administrator's requests of the end-to-end tests, made the way the
// pages make them: the setup wizard page by page, the login step, and the
// forms that post to the account updater.
'use strict';
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { request, follow, parseForms, setField, textOf } = require('./http');

// The values a site owner types into the wizard for this site.
function wizardValues(site) {
  return {
    LOGS: site.dataDir,
    ABS_ADD: site.cgi,
    LOGO: `${site.origin}/images/logo.gif`,
    GRAPHBAR: `${site.origin}/images/graph.gif`,
    REDIRECT: '/cgi-bin/redirect.exe',
    ABS_BANNER: site.htdocs + 'banners/',
  };
}

// Runs the setup wizard from its opening page to the closing page, typing
// `values` into the page that asks for each; returns the verification code
// shown on page 9 and every page's text.
async function runWizard(site, values = wizardValues(site)) {
  let res = await request(site.cgi + 'setup.exe');
  assert.equal(res.status, 200, 'setup.exe opening page');
  const pages = [res.text];
  let code = null;
  for (let step = 2; step <= 10; step++) {
    const [form] = parseForms(res.text);
    assert.ok(form, `setup page before step ${step} has a form:\n${textOf(res.text)}`);
    const fields = form.fields.slice();
    for (const [name, value] of Object.entries(values)) {
      if (fields.some(([k]) => k === name) && form.inputs.some((i) => i.name === name && i.type === 'text')) {
        setField(fields, name, value);
      }
    }
    res = await request(new URL(form.action, site.cgi).href, { method: form.method, form: fields });
    assert.equal(res.status, 200, `setup step ${step}`);
    pages.push(res.text);
    if (step === 9) {
      const m = /Your verification code is:[\s\S]*?<b>([\s\S]*?)<\/b>/.exec(res.text);
      assert.ok(m, `page 9 shows the verification code:\n${textOf(res.text)}`);
      code = textOf(m[1]);
    }
  }
  return { code, pages };
}

// A cookie that holds a session of the right shape that no installation
// made: what a browser keeps from another site, or after every session
// ended.
function foreignSession() {
  const now = Math.floor(Date.now() / 1000);
  return `X10X=${now}.${now}.${crypto.randomBytes(16).toString('hex')}.${crypto.randomBytes(16).toString('hex')}`;
}

// The shifts of the code (0 to 8: every byte lowered by that much, the
// scrambled form of earlier versions) that `text` holds, as it stands or
// percent-decoded: none may ever appear in a cookie, an address or a page.
function codeShiftsIn(text, code) {
  let decoded = text;
  try { decoded = decodeURIComponent(text.replace(/\+/g, ' ')); } catch { /* not an address */ }
  const held = [];
  for (let shift = 0; shift <= 8; shift++) {
    const form = Buffer.from([...Buffer.from(code, 'latin1')].map((b) => (b - shift + 256) % 256)).toString('latin1');
    if (text.includes(form) || decoded.includes(form)) held.push(shift);
  }
  return held;
}

// A session of the site issued and last renewed at the given times (seconds
// since 1970), signed as the programs sign one (common/sessions.h) with the
// site's session key: the way to an expired session without waiting hours.
function sessionToken(site, issued, renewed = issued) {
  const key = Buffer.from(site.readData('session.key').toString('latin1').split('\n')[0], 'hex');
  const codeLine = site.readData('verify.dat').toString('latin1').split('\n')[0];
  const tagKey = crypto.createHmac('sha256', key).update(Buffer.from(`X10X session\n${codeLine}`, 'latin1')).digest();
  const body = `${issued}.${renewed}.${crypto.randomBytes(16).toString('hex')}`;
  return `${body}.${crypto.createHmac('sha256', tagKey).update(body).digest().subarray(0, 16).toString('hex')}`;
}

// A session token as the cookie and the VERIFY field carry it.
const SESSION_TOKEN = /^\d+\.\d+\.[0-9a-f]{32}\.[0-9a-f]{32}$/;

// The login step of the administration center; returns the Cookie header
// value that the browser would send from then on (a session of the code).
async function login(site, code) {
  const res = await request(site.cgi + 'halvik.exe', { method: 'POST', form: { PASSWORD: code, SETVERIFY: 'true' } });
  assert.equal(res.status, 200, 'login step');
  const line = res.setCookies.find((c) => c.startsWith('X10X='));
  assert.ok(line, `the login step sets X10X: ${JSON.stringify(res.setCookies)}`);
  return line.split(';')[0];
}

function dateFields(prefix, date) {
  return [[`${prefix}MO`, String(date.getMonth() + 1)], [`${prefix}DAY`, String(date.getDate())],
          [`${prefix}YR`, String(date.getFullYear())]];
}

// The fields of the new-account form for an account that runs from today
// for a year.
function accountForm(a) {
  const today = new Date();
  const end = new Date(today.getFullYear() + 1, today.getMonth(), today.getDate());
  return [
    ['USERNAME', a.name], ['PASSWORD', a.password], ['ACTION', 'NEW'], ['URL', a.url],
    ['ALT', a.alt ?? `Visit ${a.name}`], ['BANURL', a.banner], ['BANFILE', a.bannerFile ?? ''],
    ['TEXTUNDER', a.textUnder ?? ''], ['BORDER', '0'], ['TARGET', '_top'],
    ['WIDTH', '468'], ['HEIGHT', '60'], ['IMGSRCTAG', ''], ['HREFTAG', ''],
    ['MAXDIS', ''], ['MAXCLI', ''], ...dateFields('BEG', today), ...dateFields('END', end),
    ['DEFPOOL', a.defaultPool ? '1' : '0'], ['ADMINNOTES', a.notes ?? ''],
  ];
}

async function post(site, cookie, fields) {
  return follow(site.cgi + 'morrel.exe', { method: 'POST', form: fields, cookie });
}

async function createAccount(site, cookie, account) {
  const res = await post(site, cookie, accountForm(account));
  assert.equal(res.status, 200, `creating ${account.name}`);
  assert.ok(site.readData(`${account.name}.inf`), `${account.name}.inf written`);
  return res;
}

async function createGroup(site, cookie, group) {
  return post(site, cookie, { USERNAME: group, PASSWORD: 'newgroup', URL: 'somewhere' });
}

// The group editor's form that sets the weights of a group as its boxes
// do: {account: n}.
function weightsForm(group, weights) {
  const fields = [['USERNAME', 'any'], ['URL', 'Any'], ['PASSWORD', group]];
  for (const [account, n] of Object.entries(weights)) {
    for (let i = 1; i <= n; i++) fields.push([`${account}_${i}`, 'on']);
  }
  fields.push(['ACTION', group === 'defaultgp' ? 'editdefaultgroup' : 'editgroup']);
  return fields;
}

// Sets the weights of a group as the group editor's boxes do: {account: n}.
async function setWeights(site, cookie, group, weights) {
  return post(site, cookie, weightsForm(group, weights));
}

// The account rows of the main accounts table: {name: [cell texts]}.
function accountRows(html) {
  const rows = {};
  for (const m of html.matchAll(/<tr[^>]*>([\s\S]*?)<\/tr>/gi)) {
    // The name stands in the row's header cell, the figures in its data cells.
    const cells = [...m[1].matchAll(/<t[dh][^>]*>([\s\S]*?)(?=<t[dh]|<\/tr>|$)/gi)].map((c) => textOf(c[1]));
    if (cells.length >= 8 && /<b>/i.test(m[1])) rows[cells[0]] = cells;
  }
  return rows;
}

module.exports = { wizardValues, runWizard, login, foreignSession, sessionToken, codeShiftsIn, SESSION_TOKEN, accountForm, createAccount, createGroup, weightsForm, setWeights,
                   post, accountRows, dateFields };
