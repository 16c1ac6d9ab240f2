// HTTP requests of the stress tests through node:http: no redirect is
// followed, every header can be set (Origin, Sec-Fetch-Site), and each
// request is bounded in time.
'use strict';
const http = require('node:http');

// A request that takes longer than this fails, so that every run ends.
const REQUEST_TIMEOUT_MS = 30000;

// Apache closes idle keep-alive connections when all its workers are busy;
// a request sent on such a connection at that moment gets no answer at all
// and is sent again on a new connection, as a browser does. stats.resent
// counts those.
const stats = { resent: 0 };

function once(url, agent, { method = 'GET', body, headers = {} }) {
  return new Promise((resolve, reject) => {
    const h = { ...headers };
    if (body !== undefined) h['content-length'] = Buffer.byteLength(body, 'latin1');
    const req = http.request(url, { agent, method, headers: h, timeout: REQUEST_TIMEOUT_MS }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, location: res.headers.location, headers: res.headers,
                                    text: Buffer.concat(chunks).toString('latin1') }));
      res.on('error', reject);
    });
    req.on('timeout', () => req.destroy(new Error(`no answer in ${REQUEST_TIMEOUT_MS} ms`)));
    req.on('error', (e) => reject(Object.assign(e, { reused: req.reusedSocket })));
    req.end(body === undefined ? undefined : Buffer.from(body, 'latin1'));
  });
}

// Sends one request on `agent` (false: a connection of its own); returns
// {status, location, headers, text}.
async function send(url, options = {}, agent = false) {
  try {
    return await once(url, agent, options);
  } catch (e) {
    if (!e.reused || e.code !== 'ECONNRESET') throw e;
    stats.resent++;
    return once(url, false, options);
  }
}

module.exports = { send, stats };
