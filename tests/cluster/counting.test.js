// Exact counts through two front ends on one GlusterFS volume, once on a
// volume with GlusterFS's default options and once with the recipe of
// docs/scaling.md: 16 visitors per front end on one account, each page
// from one front end, its banner from the other and every third click from
// the first. Every display and click answered is in the day logs once, and
// none was reported as not recorded.
//
// Like cluster.test.js it runs only as root with GlusterFS installed (it
// says "cluster test skipped: ..." otherwise), one at a time on the machine.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { encodeForm } = require('../e2e/lib/http');
const { accountForm, weightsForm } = require('../e2e/lib/admin');
const { demoAccount, banner: bannerOf } = require('../e2e/lib/demo');
const { send } = require('../stress/http_client');
const { startVolume, installFrontEnds, reasonToSkip, VOLUME_OPTIONS, MOUNT_OPTIONS } = require('./volume');

const VISITORS_PER_FRONT_END = 16;
const DISPLAYS = Number(process.env.CLUSTER_DISPLAYS || 2400);
const ACCOUNT = 'Shoes';

const skip = reasonToSkip();
if (skip) console.log(`cluster test skipped: ${skip}`);
const only = skip ? { skip } : {};


// Two front ends on a volume made with `options`, installed through the
// wizard on the first, with ACCOUNT alone in the default group.
async function twoFrontEnds(root, options) {
  const volume = await startVolume(path.join(root, 'volume'), options);
  const fronts = [];
  try {
    const cookie = await installFrontEnds(volume, fronts);
    const [a] = fronts;
    for (const fields of [accountForm(demoAccount(a, ACCOUNT, 'bikes', { defaultPool: true })),
                          weightsForm('defaultgp', { [ACCOUNT]: 1 })]) {
      const res = await send(a.cgi + 'morrel.exe', {
        method: 'POST', body: encodeForm(fields), headers: { cookie, 'content-type': 'application/x-www-form-urlencoded' },
      });
      assert.ok(res.status === 200 || res.status === 302, `morrel: ${res.status} ${res.text.slice(0, 300)}`);
    }
    return { volume, fronts };
  } catch (e) {
    for (const f of fronts) await f.stop();
    await volume.stop();
    throw e;
  }
}

// The displays and clicks of ACCOUNT in the day logs as the brick holds
// them: what the server has, whatever a client's caches still show.
function countedOnTheServer(volume) {
  const dir = path.join(volume.brick, 'data');
  const counts = { displays: 0, clicks: 0 };
  const units = { B: [1, 0], T: [10, 0], H: [100, 0], K: [1000, 0], M: [10000, 0],
                  C: [0, 1], t: [0, 10], h: [0, 100], k: [0, 1000], m: [0, 10000] };
  for (const f of fs.readdirSync(dir)) {
    if (!new RegExp(`^\\d+_\\d+_\\d+_${ACCOUNT}\\.dly$`).test(f)) continue;
    for (const ch of fs.readFileSync(path.join(dir, f), 'latin1')) {
      const v = units[ch];
      if (v) { counts.displays += v[0]; counts.clicks += v[1]; }
    }
  }
  return counts;
}

// `url` (absolute or relative) on the front end `front`.
function on(front, url) {
  const u = new URL(url, front.origin);
  return front.origin + u.pathname + u.search;
}

async function countingPass(options) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'banner-counting-'));
  fs.chmodSync(root, 0o755);
  const { volume, fronts } = await twoFrontEnds(root, options);
  const problems = [];
  try {
    const before = countedOnTheServer(volume);
    const sent = { displays: 0, clicks: 0 };
    const failures = [];
    const visitors = VISITORS_PER_FRONT_END * fronts.length;
    const views = Math.ceil(DISPLAYS / visitors);
    const visitor = async (id) => {
      const agents = fronts.map(() => new http.Agent({ keepAlive: true, maxSockets: 1 }));
      const first = id % 2, second = 1 - first;
      for (let i = 0; i < views; i++) {
        try {
          const page = await send(fronts[first].origin + '/', {}, agents[first]);
          const ad = bannerOf(page.text, fronts[first].origin);
          if (page.status !== 200 || ad.ad !== ACCOUNT) {
            failures.push(`page on front end ${first + 1}: ${page.status} ${ad.ad}`);
            continue;
          }
          const img = await send(on(fronts[second], ad.img), {}, agents[second]);
          if (img.status === 200 || img.status === 302) sent.displays++;
          else failures.push(`image on front end ${second + 1}: ${img.status}`);
          if (i % 3 === 0) {
            const click = await send(on(fronts[first], ad.link), {}, agents[first]);
            if (click.status === 302) sent.clicks++;
            else failures.push(`click on front end ${first + 1}: ${click.status}`);
          }
        } catch (e) {
          failures.push(e.message);
        }
      }
      for (const agent of agents) agent.destroy();
    };
    const start = Date.now();
    await Promise.all(Array.from({ length: visitors }, (_, id) => visitor(id)));
    const after = countedOnTheServer(volume);
    const counted = { displays: after.displays - before.displays, clicks: after.clicks - before.clicks };
    console.log(`[figure] ${options.name}: ${visitors} visitors, ${sent.displays} displays and ${sent.clicks} clicks ` +
                `answered in ${((Date.now() - start) / 1000).toFixed(1)} s, counted ${counted.displays} and ${counted.clicks}`);
    assert.deepEqual(failures, [], 'every request was answered');
    assert.deepEqual(counted, sent, 'every display and click answered is counted once');
  } finally {
    for (const front of fronts) {
      problems.push(...front.sanitizerReports());
      problems.push(...front.errorLog().split('\n')
        .filter((l) => /Premature end|End of script output|segfault|AH01215|not recorded|not counted/.test(l)));
      await front.stop();
    }
    await volume.stop();
    if (!process.env.KEEP_E2E_SITE) fs.rmSync(root, { recursive: true, force: true });
  }
  assert.deepEqual(problems, [], 'no sanitizer report, failure or count reported as not recorded');
}

test('two front ends count every display and click once on a volume with the default options', only,
     () => countingPass({ name: 'default options', volumeOptions: {}, mountOptions: [] }));

test('two front ends count every display and click once on a volume made by the recipe', only,
     () => countingPass({ name: 'the recipe', volumeOptions: VOLUME_OPTIONS, mountOptions: MOUNT_OPTIONS }));
