// Pages of other origins cannot make the logged-in administrator's browser
// change anything: a page on another site (the cookie is SameSite=Strict
// and stays home) and a page on another port of 127.0.0.1 (the same site for
// a browser, so the cookie goes along, and the updater refuses the request
// because it comes from another origin).
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const { startSite, finish } = require('../lib/site');
const { runWizard } = require('../lib/admin');
const { screenshots } = require('../lib/browser');
const { loggedInBrowser } = require('../lib/pages');

let site, browser, main, attacker, attackerPort;
const shot = screenshots('forgery');

// A page that posts a form to the updater as soon as it loads, and asks for
// a change by GET through an image as well.
function forgingPage(target) {
  const field = (n, v) => `<input type=hidden name="${n}" value="${v}">`;
  return `<!DOCTYPE html><html><body><h1>Cheap watches</h1>
<img src="${target}?USERNAME=Evil_Get&PASSWORD=pw&URL=http://evil.test/&ACTION=NEW&DEFPOOL=1">
<form id=f method=post action="${target}">
${field('USERNAME', 'forged-code')}${field('PASSWORD', 'verify')}${field('URL', 'Anything')}
</form>
<form id=g method=post action="${target}" target=second>
${field('USERNAME', 'Evil_Post')}${field('PASSWORD', 'pw')}${field('URL', 'http://evil.test/')}
${field('ACTION', 'NEW')}${field('DEFPOOL', '1')}
</form><iframe name=second></iframe>
<script>document.getElementById('g').submit(); setTimeout(() => document.getElementById('f').submit(), 300);</script>
</body></html>`;
}

before(async () => {
  site = await startSite();
  const { code } = await runWizard(site);
  attacker = http.createServer((req, res) => {
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end(forgingPage(site.cgi + 'morrel.exe'));
  });
  await new Promise((r) => attacker.listen(0, '127.0.0.1', r));
  attackerPort = attacker.address().port;
  browser = await loggedInBrowser(site, code);
  main = browser.tab;
});

after(async () => {
  if (attacker) attacker.close();
  await finish(site, browser);
});

// The cookie goes along only to the same site; the updater must refuse both.
for (const [what, host, cookieSent] of [['another site', 'localhost', false],
                                        ['another port of 127.0.0.1', '127.0.0.1', true]]) {
  test(`a page on ${what} that posts to the updater changes nothing`, async () => {
    const before = site.snapshot();
    const page = await browser.newPage();
    const answers = [];
    const posts = [];
    page.on('response', (r) => { if (r.url().startsWith(site.cgi)) answers.push(r); });
    page.on('request', (r) => { if (r.method() === 'POST' && r.url().startsWith(site.cgi)) posts.push(r.allHeaders()); });
    await page.goto(`http://${host}:${attackerPort}/`);
    await page.waitForURL((u) => u.href.startsWith(site.cgi + 'morrel.exe'), { waitUntil: 'load' });
    await shot(page, `answer-to-${host}`);
    assert.ok(answers.length >= 2, 'the forged requests reached the updater');
    for (const headers of await Promise.all(posts)) {
      assert.equal(/X10X=/.test(headers.cookie || ''), cookieSent, `cookie of a post from ${host}`);
    }
    assert.deepEqual(site.snapshot(), before, 'the data directory and global.dat are unchanged');
    await page.close();

    // The administrator's own pages still work with the same cookie.
    await main.reload();
    await main.waitForSelector('text=TOTALS');
  });
}
