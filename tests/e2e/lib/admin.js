// The administrator's requests of the end-to-end tests, made the way the
// pages make them: the setup wizard page by page, the login step, and the
// forms that post to the account updater.
'use strict';
const assert = require('node:assert/strict');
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

// The login step of the administration center; returns the Cookie header
// value that the browser would send from then on.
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

module.exports = { wizardValues, runWizard, login, accountForm, createAccount, createGroup, weightsForm, setWeights,
                   post, accountRows, dateFields };
