// Slow clients through the real web server: more connections than Apache
// has workers, each trickling its request in a byte every two seconds (most
// of them the header, some the body of a post to the account updater),
// must not freeze the site. Apache cuts every one of them off (mod_reqtimeout
// in deploy/httpd.conf) and answers an ordinary request meanwhile.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const net = require('node:net');
const { startSite } = require('../e2e/lib/site');
const { send } = require('./http_client');

// More than the 256 workers of deploy/httpd.conf. A trickled body keeps an
// updater process waiting for it, so only a few trickle a body.
const HEADER_TRICKLES = 280;
const BODY_TRICKLES = 24;
// The header must be whole within 20 seconds and the body begun within 10;
// a trickle is far below their 500 bytes a second. The connections beyond
// the workers wait in the listen queue until the first ones are cut, and
// are then cut in their turn: twice the header's time. The ordinary request
// waits for the first ones.
const ANSWERED_WITHIN_MS = 30000;
const CUT_WITHIN_MS = 60000;

let site;

before(async () => {
  site = await startSite();
});

after(async () => {
  if (!site) return;
  const reports = site.sanitizerReports();
  await site.stop();
  assert.deepEqual(reports, [], 'the programs ran without sanitizer reports');
});

// A connection that sends `head` whole and then `tail` a byte every two
// seconds; resolves with the time from its start until the server closed
// it, or Infinity when it was still open after CUT_WITHIN_MS.
function trickle(head, tail) {
  return new Promise((resolve) => {
    const started = Date.now();
    const socket = net.connect(site.port, '127.0.0.1');
    let timer, at = 0, giveUp;
    socket.on('connect', () => {
      socket.write(head);
      timer = setInterval(() => {
        if (at < tail.length && socket.writable) socket.write(tail[at++]);
      }, 2000);
    });
    socket.on('data', () => {});
    socket.on('error', () => {});  // a reset is a way of being cut off too
    socket.on('close', () => {
      clearInterval(timer);
      clearTimeout(giveUp);
      resolve(Date.now() - started);
    });
    giveUp = setTimeout(() => {
      clearInterval(timer);
      socket.destroy();
      resolve(Infinity);
    }, CUT_WITHIN_MS);
  });
}

test('trickling clients are cut off and an ordinary request is answered meanwhile', async () => {
  const header = 'POST /cgi-bin/morrel.exe HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ';
  const bodyHead = 'POST /cgi-bin/morrel.exe HTTP/1.1\r\nHost: 127.0.0.1\r\n' +
                   'Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 2000\r\n\r\n';
  const trickles = [];
  for (let i = 0; i < HEADER_TRICKLES; i++) trickles.push(trickle(header, 'x'.repeat(200)));
  for (let i = 0; i < BODY_TRICKLES; i++) trickles.push(trickle(bodyHead, 'USERNAME=' + 'x'.repeat(1990)));
  // Every worker is taken once the connections are in.
  await new Promise((r) => setTimeout(r, 3000));
  const asked = Date.now();
  const res = await send(`${site.cgi}halvik.exe?GETVERIFY=true`).catch((e) => ({ status: e.message }));
  const waited = Date.now() - asked;
  const cut = await Promise.all(trickles);
  console.log(`[figure] slow clients: ${trickles.length} trickling connections, the last cut off after ` +
              `${Math.max(...cut)} ms; an ordinary request waited ${waited} ms`);
  assert.equal(res.status, 200);
  assert.ok(waited <= ANSWERED_WITHIN_MS, `the ordinary request waited ${waited} ms`);
  assert.ok(Math.max(...cut) <= CUT_WITHIN_MS, `every trickle was cut off within ${CUT_WITHIN_MS} ms`);
});
