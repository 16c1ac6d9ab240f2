// A small HTTP client for the end-to-end tests: no redirect is followed, so
// every Location and Set-Cookie header of the programs can be looked at.
'use strict';

// Browser form encoding of [name, value] pairs (or an object). Values are
// strings of bytes: each character below 256 is one byte, as a page in a
// single-byte character set sends it.
function encodeForm(fields) {
  const pairs = Array.isArray(fields) ? fields : Object.entries(fields);
  const enc = (s) => {
    let out = '';
    for (const b of Buffer.from(String(s), 'latin1')) {
      const c = String.fromCharCode(b);
      if (/[A-Za-z0-9*\-._]/.test(c)) out += c;
      else if (c === ' ') out += '+';
      else out += '%' + b.toString(16).toUpperCase().padStart(2, '0');
    }
    return out;
  };
  return pairs.map(([k, v]) => `${enc(k)}=${enc(v)}`).join('&');
}

async function request(url, { method = 'GET', form, cookie, headers = {} } = {}) {
  const h = { ...headers };
  let body;
  if (form !== undefined) {
    const encoded = typeof form === 'string' ? form : encodeForm(form);
    if (method === 'GET') {
      url += (url.includes('?') ? '&' : '?') + encoded;
    } else {
      body = encoded;
      h['content-type'] = 'application/x-www-form-urlencoded';
    }
  }
  if (cookie) h.cookie = cookie;
  const res = await fetch(url, { method, headers: h, body, redirect: 'manual' });
  const bytes = Buffer.from(await res.arrayBuffer());
  return {
    status: res.status,
    headers: res.headers,
    location: res.headers.get('location'),
    setCookies: res.headers.getSetCookie(),
    contentType: res.headers.get('content-type') || '',
    bytes,
    text: bytes.toString('latin1'),
  };
}

// Follows Location headers (as a browser does after a form post) up to a
// few times; returns the last answer and the URLs visited.
async function follow(url, options = {}) {
  const visited = [url];
  let res = await request(url, options);
  for (let i = 0; i < 5 && res.location; i++) {
    url = new URL(res.location, url).href;
    visited.push(url);
    res = await request(url, { cookie: options.cookie });
  }
  return { ...res, url, visited };
}

function decodeEntities(s) {
  return s.replace(/&quot;/g, '"').replace(/&#39;|&#x27;/g, "'").replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>').replace(/&nbsp;?/g, ' ').replace(/&amp;/g, '&');
}

function attributes(tag) {
  const attrs = {};
  const re = /([A-Za-z_:][-A-Za-z0-9_:.]*)\s*(?:=\s*(?:"([^"]*)"|'([^']*)'|([^\s>"']+)))?/g;
  let m;
  tag = tag.replace(/^<\s*[A-Za-z]+/, '').replace(/\/?>$/, '');
  while ((m = re.exec(tag))) {
    const value = m[2] ?? m[3] ?? m[4];
    attrs[m[1].toLowerCase()] = value === undefined ? '' : decodeEntities(value);
  }
  return attrs;
}

// The forms of a page: action, method and the fields a browser would send
// without any change (text and hidden inputs, checked boxes and radios,
// selected options, text areas).
function parseForms(html) {
  const forms = [];
  const formRe = /<form\b[^>]*>([\s\S]*?)(?=<\/form>|<form\b|$)/gi;
  let m;
  while ((m = formRe.exec(html))) {
    const attrs = attributes(m[0].slice(0, m[0].indexOf('>') + 1));
    const inner = m[1];
    const fields = [];
    const inputs = [];
    const fieldRe = /<input\b[^>]*>|<select\b[^>]*>[\s\S]*?<\/select>|<textarea\b[^>]*>[\s\S]*?<\/textarea>/gi;
    let f;
    while ((f = fieldRe.exec(inner))) {
      const tag = f[0];
      if (/^<input/i.test(tag)) {
        const a = attributes(tag);
        const type = (a.type || 'text').toLowerCase();
        inputs.push({ ...a, type });
        if (!a.name) continue;
        if (['submit', 'image', 'button', 'reset'].includes(type)) continue;
        if ((type === 'checkbox' || type === 'radio') && !('checked' in a)) continue;
        fields.push([a.name, a.value ?? (type === 'checkbox' ? 'on' : '')]);
      } else if (/^<select/i.test(tag)) {
        const a = attributes(tag.slice(0, tag.indexOf('>') + 1));
        const options = [...tag.matchAll(/<option\b([^>]*)>([^<]*)/gi)].map((o) => {
          const oa = attributes('<option ' + o[1] + '>');
          return { value: oa.value ?? o[2].trim(), selected: 'selected' in oa };
        });
        const chosen = options.find((o) => o.selected) || options[0];
        inputs.push({ type: 'select', name: a.name, options });
        if (a.name && chosen) fields.push([a.name, chosen.value]);
      } else {
        const a = attributes(tag.slice(0, tag.indexOf('>') + 1));
        const text = tag.slice(tag.indexOf('>') + 1, tag.lastIndexOf('<'));
        inputs.push({ type: 'textarea', name: a.name });
        if (a.name) fields.push([a.name, decodeEntities(text)]);
      }
    }
    forms.push({ action: attrs.action || '', method: (attrs.method || 'GET').toUpperCase(), fields, inputs });
  }
  return forms;
}

// Replaces (or adds) a field of a form's field list.
function setField(fields, name, value) {
  const i = fields.findIndex(([k]) => k === name);
  if (i >= 0) fields[i] = [name, value];
  else fields.push([name, value]);
  return fields;
}

function textOf(html) {
  return decodeEntities(html.replace(/<[^>]*>/g, ' ')).replace(/\s+/g, ' ').trim();
}

module.exports = { encodeForm, request, follow, parseForms, setField, textOf, decodeEntities };
