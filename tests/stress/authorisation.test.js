// Authorisation through the real web server: every request of the account
// updater, the log reset and the installed setup wizard that changes
// something is refused, and changes nothing in the data directory or
// global.dat, when it comes without the code, with a wrong code, from an
// address the address check refuses, or marked by the browser as sent from
// another site. Each request is then sent once with the right code, to
// prove that it is a change the refusals kept out.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { startSite } = require('../e2e/lib/site');
const { encodeForm } = require('../e2e/lib/http');
const { runWizard, login, foreignSession, createAccount, createGroup, setWeights, wizardValues } = require('../e2e/lib/admin');
const { send } = require('./http_client');

let site, code, cookie;

before(async () => {
  site = await startSite();
  ({ code } = await runWizard(site));
  cookie = await login(site, code);
  await createAccount(site, cookie, { name: 'Fast_Bikes', password: 'pw', banner: `${site.origin}/banners/bikes.gif`,
                                      bannerFile: 'bikes.gif', url: `${site.origin}/advertisers/bikes.html` });
  for (const g of ['sports', 'travel']) await createGroup(site, cookie, g);
  await setWeights(site, cookie, 'sports', { Fast_Bikes: 1 });
  const shown = await send(`${site.cgi}pictor.exe/7?AD=Fast_Bikes`);  // a day log for the log reset
  assert.ok([200, 302].includes(shown.status));
});

after(async () => {
  if (!site) return;
  const reports = site.sanitizerReports();
  await site.stop();
  assert.deepEqual(reports, [], 'the programs ran without sanitizer reports');
});

const today = new Date();
const year = String(today.getFullYear());

// One request of every kind that changes something, in an order in which
// each, sent with the right code, changes the state the ones before left.
// The code change comes last: after it the old code is wrong.
function changes() {
  const setupValues = { ...wizardValues(site), ABS_ADD: `${site.origin}/other-cgi/` };
  const step9 = encodeForm({ ACTION: '9', ...setupValues });
  const morrel = (fields) => ({ program: 'morrel', method: 'POST', body: encodeForm(fields) });
  return [
    morrel({ USERNAME: 'thing', URL: 'x', PASSWORD: 'java', JAVA: 'Disabled' }),
    morrel({ USERNAME: 'thing', URL: 'x', PASSWORD: 'header', CONTENT: 'none' }),
    morrel({ USERNAME: 'thing', URL: 'x', PASSWORD: 'cookie', COOKIE: '0' }),
    morrel({ USERNAME: 'thing', URL: 'x', PASSWORD: 'datestr', ENDMO: '1', ENDDAY: '1', ENDYR: '2001', CURRENT: '1' }),
    morrel({ USERNAME: '127.0.', PASSWORD: 'IPcheck', URL: 'x', STATUS: 'OFF' }),
    morrel({ USERNAME: 'news', PASSWORD: 'newgroup', URL: 'x' }),
    morrel({ USERNAME: 'Fast_Bikes', PASSWORD: 'addtogroup', URL: 'travel' }),
    morrel({ USERNAME: 'Fast_Bikes', PASSWORD: 'removefromgroup', URL: 'sports' }),
    morrel({ USERNAME: 'travel', PASSWORD: 'removegroup', URL: 'x' }),
    morrel({ USERNAME: 'travel', PASSWORD: 'restoregroup', URL: 'x' }),
    morrel([['USERNAME', 'any'], ['URL', 'Any'], ['PASSWORD', 'sports'], ['Fast_Bikes_1', 'on'], ['Fast_Bikes_2', 'on'],
            ['ACTION', 'editgroup']]),
    morrel([['USERNAME', 'any'], ['URL', 'Any'], ['PASSWORD', 'defaultgp'], ['Fast_Bikes_1', 'on'],
            ['ACTION', 'editdefaultgroup']]),
    morrel({ USERNAME: 'Fast_Bikes', PASSWORD: 'remove', URL: 'x' }),
    morrel({ USERNAME: 'Fast_Bikes', PASSWORD: 'restore', URL: 'x' }),
    morrel({ USERNAME: 'New_Shop', PASSWORD: 'pw', URL: 'http://shop.example/', ACTION: 'NEW', ALT: 'Shop',
             BEGMO: '1', BEGDAY: '1', BEGYR: year, ENDMO: '12', ENDDAY: '31', ENDYR: year, DEFPOOL: '1' }),
    { program: 'quist', method: 'POST', body: encodeForm({ USERNAME: 'Fast_Bikes' }) },
    { program: 'setup', method: 'GET', query: step9 },
    morrel({ USERNAME: 'a-new-code', PASSWORD: 'verify', URL: 'x' }),
  ];
}

// The ways a request can fail to be the administrator's own.
const FORGED = [
  { name: 'no code', headers: () => ({}) },
  { name: 'a session that is not this site\'s', headers: () => ({ cookie: foreignSession() }) },
  { name: 'the code in the cookie', headers: () => ({ cookie: `X10X=${encodeURIComponent(code)}` }) },
  { name: 'a session that was logged out', headers: () => ({ cookie: loggedOut }) },
  { name: 'a wrong code in VERIFY', headers: () => ({}), verify: 'not-the-code' },
  { name: 'a refused address', headers: () => ({ cookie }), refusedAddress: true },
  { name: 'a foreign Origin', headers: () => ({ cookie, origin: 'http://pages.example' }) },
  { name: 'Sec-Fetch-Site cross-site', headers: () => ({ cookie, 'sec-fetch-site': 'cross-site' }) },
  { name: 'Sec-Fetch-Site same-site', headers: () => ({ cookie, 'sec-fetch-site': 'same-site' }) },
];
let loggedOut;

function sendChange(change, headers, verify) {
  const extra = verify ? `&VERIFY=${encodeURIComponent(verify)}` : '';
  const h = { ...headers };
  if (change.method === 'POST') h['content-type'] = 'application/x-www-form-urlencoded';
  const url = `${site.cgi}${change.program}.exe${change.query !== undefined ? `?${change.query}${extra}` : ''}`;
  return send(url, { method: change.method, headers: h, body: change.body !== undefined ? change.body + extra : undefined });
}

const REFUSALS = ['You do not have authorization for this command', 'was sent by a page of another site',
                  'did not come from the setup pages'];

// verify.dat with the address check on and a prefix that 127.0.0.1 does
// not hold, for the length of `run`.
async function withRefusedAddress(run) {
  const file = site.dataDir + 'verify.dat';
  const saved = fs.readFileSync(file);
  const st = fs.statSync(file);
  const lines = saved.toString('latin1').split('\n');
  fs.writeFileSync(file, `${lines[0]}\nENABLED\n10.99.\n`, 'latin1');
  fs.chownSync(file, st.uid, st.gid);
  try {
    return await run();
  } finally {
    fs.writeFileSync(file, saved);
    fs.chownSync(file, st.uid, st.gid);
  }
}

test('requests that are not the administrator\'s own change nothing', async () => {
  // A session of its own, ended by the Log out button.
  loggedOut = await login(site, code);
  const out = await send(`${site.cgi}morrel.exe`, {
    method: 'POST', headers: { cookie: loggedOut, 'content-type': 'application/x-www-form-urlencoded' },
    body: encodeForm({ USERNAME: 'any', URL: 'Any', PASSWORD: 'logout' }) });
  assert.equal(out.status, 302);
  cookie = await login(site, code);
  let tried = 0;
  for (const forged of FORGED) {
    const attempt = async () => {
      for (const change of changes()) {
        const before = site.snapshot();
        const res = await sendChange(change, forged.headers(), forged.verify);
        tried++;
        const what = `${change.program} ${change.body ?? change.query} with ${forged.name}`;
        assert.equal(res.status, 200, what);
        assert.equal(res.location, undefined, what);
        assert.ok(REFUSALS.some((r) => res.text.includes(r)), `${what}: refused\n${res.text}`);
        if (forged.refusedAddress) {
          // verify.dat itself is this test's own change.
          delete before['verify.dat'];
          const after = site.snapshot();
          delete after['verify.dat'];
          assert.deepEqual(after, before, `${what} changed nothing`);
        } else {
          assert.deepEqual(site.snapshot(), before, `${what} changed nothing`);
        }
      }
    };
    if (forged.refusedAddress) await withRefusedAddress(attempt);
    else await attempt();
  }
  console.log(`[figure] authorisation: ${tried} forged requests (${changes().length} changes x ${FORGED.length} ` +
              'forgeries), all refused, nothing changed');

  // The same requests with the right code do change something.
  for (const change of changes()) {
    const before = site.snapshot();
    const res = await sendChange(change, { cookie });
    assert.ok(!REFUSALS.some((r) => res.text.includes(r)), `${change.program} ${change.body ?? change.query}: ${res.text}`);
    assert.notDeepEqual(site.snapshot(), before, `${change.program} ${change.body ?? change.query} changes the state`);
  }
});
