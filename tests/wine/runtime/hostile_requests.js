'use strict';
// node hostile_requests.js <port> <server pid> [seed] [seconds]
// node hostile_requests.js <port> <server pid> flood <kind> [name=value...]
//
// Sends the books server malformed and hostile requests, a fixed list first
// and then pseudo-random ones from the seed, each on a connection of its own.
// After each one the page must still answer and the server's process must
// live; no answer may be a 5xx, and a write that carries a foreign origin
// must never succeed. Ends after the list and the random requests, or at the
// time limit, whichever comes first. Runs under any Node.js; plain sockets.
//
// The flood mode runs one flood of floods.js beside an ordinary client and
// fails when the server's memory or the ordinary client's wait passes its
// limit: connections, depth (pipelined requests each), path, seconds, rss
// (growth in MiB), latency (ms) and renew (new stalled connections a second).

const net = require('node:net');

const [port, serverPid] = [Number(process.argv[2]), Number(process.argv[3])];
const seed = Number(process.argv[4] ?? 12);
const seconds = Number(process.argv[5] ?? 40);
const RANDOM_REQUESTS = 400;
const HOST = `localhost:${port}`;

// mulberry32: small, seeded, the same sequence on every run.
function prng(a) {
  return () => {
    a = (a + 0x6d2b79f5) | 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const rand = prng(seed);
const pick = (list) => list[Math.floor(rand() * list.length)];
const int = (n) => Math.floor(rand() * n);

const good = { date: '2024-03-01', description: 'Hostile test', debit: 'Cash', credit: 'Sales', amount: '1.00' };

function request(method, target, headers, body = '') {
  const lines = [`${method} ${target} HTTP/1.1`, ...headers];
  return Buffer.concat([Buffer.from(`${lines.join('\r\n')}\r\n\r\n`, 'latin1'), Buffer.from(body)]);
}
const json = (value) => (typeof value === 'string' ? value : JSON.stringify(value));
const post = (target, body, extra = [], type = 'application/json') =>
  request('POST', target, [`Host: ${HOST}`, `Content-Type: ${type}`, `Content-Length: ${Buffer.byteLength(body)}`, ...extra], body);
const chunked = (target, chunks, extra = []) =>
  request('POST', target, [`Host: ${HOST}`, 'Content-Type: application/json', 'Transfer-Encoding: chunked', ...extra],
    chunks);

// Requests known to have ended servers of this kind, or close to them.
const FIXED = [
  ['GET //', request('GET', '//', [`Host: ${HOST}`])],
  ['GET ///', request('GET', '///', [`Host: ${HOST}`])],
  ['GET //evil.example/', request('GET', '//evil.example/x?y', [`Host: ${HOST}`])],
  ['GET //api/entries', request('GET', '//api/entries', [`Host: ${HOST}`])],
  ['POST //', post('//', json(good))],
  ['GET absolute ours', request('GET', `http://${HOST}/api/accounts`, [`Host: ${HOST}`])],
  ['GET absolute foreign', request('GET', 'http://evil.example/', [`Host: ${HOST}`])],
  ['GET absolute bare', request('GET', 'http://', [`Host: ${HOST}`])],
  ['OPTIONS *', request('OPTIONS', '*', [`Host: ${HOST}`])],
  ['CONNECT', request('CONNECT', `${HOST}`, [`Host: ${HOST}`])],
  ['GET bad escapes', request('GET', '/?saved=%E0%A4%A&%zz=%', [`Host: ${HOST}`])],
  ['GET saved=__proto__', request('GET', '/?saved=__proto__', [`Host: ${HOST}`])],
  ['GET saved=constructor', request('GET', '/?saved=constructor', [`Host: ${HOST}`])],
  ['GET no host', request('GET', '/', [])],
  ['GET two hosts', request('GET', '/', [`Host: ${HOST}`, 'Host: evil.example'])],
  ['GET host with user', request('GET', '/', [`Host: user@${HOST}`])],
  ['HTTP/1.0 no host', Buffer.from('GET / HTTP/1.0\r\n\r\n')],
  ['HTTP/0.9', Buffer.from('GET /\r\n')],
  ['HTTP/2 preface', Buffer.from('PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n')],
  ['TLS hello', Buffer.from([0x16, 0x03, 0x01, 0x00, 0xa5, 0x01, 0x00, 0x00, 0xa1, 0x03, 0x03])],
  ['NUL in header', request('GET', '/', [`Host: ${HOST}`, 'X-A: a\0b'])],
  ['header without colon', request('GET', '/', [`Host: ${HOST}`, 'Broken header'])],
  ['huge header', request('GET', '/', [`Host: ${HOST}`, `X-Big: ${'a'.repeat(70000)}`])],
  ['many headers', request('GET', '/', [`Host: ${HOST}`, ...Array.from({ length: 3000 }, (_, i) => `X-${i}: ${i}`)])],
  ['two lengths', request('POST', '/api/entries', [`Host: ${HOST}`, 'Content-Type: application/json',
    'Content-Length: 5', 'Content-Length: 50'], '{}')],
  ['length and chunked', request('POST', '/api/entries', [`Host: ${HOST}`, 'Content-Type: application/json',
    'Content-Length: 5', 'Transfer-Encoding: chunked'], '0\r\n\r\n')],
  ['negative length', request('POST', '/api/entries', [`Host: ${HOST}`, 'Content-Length: -1'], '{}')],
  ['huge length, short body', request('POST', '/api/entries', [`Host: ${HOST}`, 'Content-Type: application/json',
    'Content-Length: 99999999999999999999'], '{}')],
  ['continue, huge', request('POST', '/api/entries', [`Host: ${HOST}`, 'Content-Type: application/json',
    'Expect: 100-continue', 'Content-Length: 900000000'])],
  ['bad chunk size', chunked('/api/entries', 'zz\r\n{}\r\n0\r\n\r\n')],
  ['huge chunk size', chunked('/api/entries', 'fffffffffffffffffff\r\n{}\r\n0\r\n\r\n')],
  ['chunks past the limit', chunked('/api/entries', `${'10000\r\n'}${'a'.repeat(0x10000)}\r\n`.repeat(3) + '0\r\n\r\n')],
  ['body past the limit', post('/api/entries', 'a'.repeat(200000))],
  ['deep JSON', post('/api/entries', `${'['.repeat(30000)}${']'.repeat(30000)}`)],
  ['deep JSON object', post('/api/entries', `{"a":${'{"a":'.repeat(9000)}1${'}'.repeat(9001)}`)],
  ['JSON null', post('/api/entries', 'null')],
  ['JSON proto', post('/api/entries', '{"__proto__":{"amount":"5"},"constructor":{"prototype":{}}}')],
  ['object values', post('/api/entries', json({ ...good, description: { toString: 1 }, debit: { valueOf: 2 } }))],
  ['array values', post('/api/entries', json({ ...good, debit: ['Cash'], amount: [1] }))],
  ['number values', post('/api/entries', json({ ...good, amount: 1e308, debit: 1e21, date: 20240301 }))],
  ['boolean values', post('/api/accounts', json({ name: true, kind: false }))],
  ['lone surrogate', post('/api/accounts', '{"name":"Cash\\ud800","kind":"asset"}')],
  ['invalid UTF-8', post('/api/accounts', Buffer.from([0x7b, 0x22, 0x6e, 0x22, 0x3a, 0x22, 0xff, 0xfe, 0x22, 0x7d]).toString('latin1'))],
  ['form with arrays', post('/entries', 'date[]=1&date[]=2&amount=1&amount=2&debit=1&credit=1', [],
    'application/x-www-form-urlencoded')],
  ['form bad escapes', post('/accounts', 'name=%E0%A4%A&kind=%zz', [], 'application/x-www-form-urlencoded')],
  ['form proto', post('/accounts', '__proto__=x&name=__proto__&kind=asset', [], 'application/x-www-form-urlencoded')],
  ['type with parameters', post('/api/entries', json(good), [], 'application/json; charset=ebcdic; x')],
  ['foreign origin', post('/api/entries', json(good), ['Origin: http://evil.example'])],
  ['origin null', post('/api/entries', json(good), ['Origin: null'])],
  ['foreign referer', post('/api/entries', json(good), ['Referer: http://evil.example/page'])],
  ['cross-site fetch', post('/api/entries', json(good), ['Sec-Fetch-Site: cross-site'])],
  ['bad referer', post('/api/entries', json(good), ['Referer: ::::'])],
  // Look-alikes of the server's own origin, and ours beside a foreign one.
  ['origin suffix', post('/api/entries', json(good), [`Origin: http://${HOST}.evil.example`])],
  ['origin other port', post('/api/entries', json(good), [`Origin: http://localhost:${port + 1}`])],
  ['origin https', post('/api/entries', json(good), [`Origin: https://${HOST}`])],
  ['origin with path', post('/api/entries', json(good), [`Origin: http://${HOST}/`])],
  ['origin ours, then foreign', post('/api/entries', json(good), [`Origin: http://${HOST}`, 'origin: http://evil.example'])],
  ['same-site fetch', post('/api/entries', json(good), ['Sec-Fetch-Site: same-site'])],
  ['origin ours, cross-site fetch', post('/api/entries', json(good), [`Origin: http://${HOST}`, 'Sec-Fetch-Site: cross-site'])],
  ['form, origin ours, same-site fetch', post('/entries', 'date=2024-03-01&description=x&debit=1&credit=2&amount=1',
    [`Origin: http://${HOST}`, 'Sec-Fetch-Site: same-site'], 'application/x-www-form-urlencoded')],
  ['fetch sites ours, then foreign', post('/api/entries', json(good), ['Sec-Fetch-Site: same-origin', 'SEC-FETCH-SITE: cross-site'])],
  ['referer with user', post('/api/entries', json(good), [`Referer: http://${HOST}@evil.example/`])],
  ['referer ours, then foreign', post('/api/entries', json(good), [`Referer: http://${HOST}/`, 'referer: http://evil.example/'])],
  ['form, referer ours, then foreign', post('/entries', 'date=2024-03-01&description=x&debit=1&credit=2&amount=1',
    [`Referer: http://${HOST}/`, 'Referer: http://evil.example/'], 'application/x-www-form-urlencoded')],
  ['pipelined: a refused body, then a write', Buffer.concat([post('/api/entries', 'a'.repeat(70000)), post('/api/entries', json(good))])],
  ['pipelined: a read, then a foreign write', Buffer.concat([request('GET', '/api/accounts', [`Host: ${HOST}`]),
    post('/api/entries', json(good), ['Origin: http://evil.example'])])],
];

// Whether a browser could have sent the request from another site: as the
// server must judge it, every copy of each header counted.
const OURS = new Set(['localhost', '127.0.0.1', '[::1]'].map((h) => `http://${h}:${port}`));
function originOf(address) {
  try {
    return new URL(address).origin;
  } catch {
    return undefined;
  }
}
function fromAnotherSite(bytes) {
  const head = bytes.toString('latin1').split('\r\n\r\n')[0].split('\r\n').slice(1);
  const values = (name) => head.filter((l) => l.toLowerCase().startsWith(`${name}:`)).map((l) => l.slice(name.length + 1).trim());
  const origins = values('origin');
  const sites = values('sec-fetch-site');
  return origins.some((o) => !OURS.has(o))
    || sites.some((s) => s !== 'same-origin' && s !== 'none')
    || values('referer').some((r) => !OURS.has(originOf(r)));
}

const METHODS = ['GET', 'POST', 'HEAD', 'PUT', 'DELETE', 'OPTIONS', 'PATCH', 'TRACE', 'get', 'G\x01T', '', 'POST POST'];
const PATHS = ['/', '//', '/api/entries', '/api/accounts', '/api/balances', '/entries', '/accounts', '/api/',
  '/%', '/%00', '/..%2f..%2f', '/?saved=entry', '/?saved=%ff', '/\\', '/api/entries/../../', '*', '',
  'http://localhost', '/a b', '/\u00e9', `/${'x'.repeat(9000)}`];
const HEADER_NAMES = ['Host', 'Content-Type', 'Content-Length', 'Transfer-Encoding', 'Origin', 'Referer',
  'Sec-Fetch-Site', 'Expect', 'Connection', 'Upgrade', 'X-Junk', 'Bad Name', ''];
const HEADER_VALUES = [HOST, `127.0.0.1:${port}`, `[::1]:${port}`, 'evil.example', 'application/json',
  'application/x-www-form-urlencoded', 'chunked', 'gzip, chunked', '100-continue', 'close', 'websocket',
  'http://evil.example', `http://${HOST}`, `http://${HOST}.evil.example`, 'null', 'cross-site', 'same-site',
  'same-origin', 'none', '-5', '0', '18446744073709551616',
  '\u00ff\u00fe', ' ', ''];
const BODY_VALUES = ['', 'x', '5', '-1', '1e400', '0.001', '2024-02-30', '\u202eCash', 'Cash\u200b', 'C\u0430sh',
  'A'.repeat(500), null, true, [], {}, 12, 1.5];

function randomBody() {
  switch (int(5)) {
    case 0: {
      const entry = { ...good };
      for (let i = int(4); i > 0; i -= 1) entry[pick(Object.keys(good).concat(['name', 'kind', '__proto__']))] = pick(BODY_VALUES);
      return json(entry);
    }
    case 1:
      return json({ name: pick(BODY_VALUES), kind: pick(['asset', 'Asset', 'treasure', null]) });
    case 2:
      return Buffer.from(Array.from({ length: int(300) }, () => int(256))).toString('latin1');
    case 3:
      return `date=${encodeURIComponent(String(pick(BODY_VALUES)))}&amount=${pick(['1', '%', '%zz', '1%2C5'])}&debit=1&credit=2`;
    default:
      return json(good).slice(0, int(60));
  }
}

function randomRequest() {
  const method = pick(METHODS);
  const target = pick(PATHS);
  const headers = [];
  if (rand() < 0.85) headers.push(`Host: ${pick(HEADER_VALUES.slice(0, 4))}`);
  for (let i = int(5); i > 0; i -= 1) headers.push(`${pick(HEADER_NAMES)}: ${pick(HEADER_VALUES)}`);
  const body = randomBody();
  const bytes = Buffer.byteLength(body, 'latin1');
  switch (int(4)) {
    case 0: headers.push(`Content-Length: ${bytes}`); break;
    case 1: headers.push(`Content-Length: ${Math.max(0, bytes + pick([-3, -1, 1, 40]))}`); break;
    case 2: {
      headers.push('Transfer-Encoding: chunked');
      const size = pick([bytes.toString(16), (bytes + 1).toString(16), 'g', '-1', `${bytes.toString(16)};ext=1`]);
      return { method, target, data: request(method, target, headers, `${size}\r\n${body}\r\n${pick(['0\r\n\r\n', '', '0\r\n'])}`) };
    }
    default: break;
  }
  return { method, target, data: request(method, target, headers, body) };
}

// Writes the bytes (in a few pieces), half-closes and collects what comes
// back until the server closes or a generous limit passes.
function exchange(bytes, address = '127.0.0.1') {
  return new Promise((resolve) => {
    const got = [];
    const socket = net.connect({ host: address, port });
    const timer = setTimeout(() => socket.destroy(), 15000);
    socket.on('connect', async () => {
      const cut = Math.max(1, Math.floor(bytes.length / (1 + int(3))));
      for (let at = 0; at < bytes.length && !socket.destroyed; at += cut) socket.write(bytes.subarray(at, at + cut));
      socket.end();
    });
    socket.on('data', (d) => got.push(d));
    socket.on('error', () => {});
    socket.on('close', () => {
      clearTimeout(timer);
      resolve(Buffer.concat(got).toString('latin1'));
    });
  });
}

function statuses(answer) {
  return [...answer.matchAll(/(?:^|\r\n)HTTP\/1\.[01] ([0-9]{3})/g)].map((m) => Number(m[1]));
}

async function pageAnswers() {
  const answer = await exchange(request('GET', '/', [`Host: ${HOST}`, 'Connection: close']));
  return statuses(answer)[0] === 200 && answer.includes('<table id="balances">');
}

function alive() {
  try {
    process.kill(serverPid, 0);
    return true;
  } catch {
    return false;
  }
}

async function main() {
  const deadline = Date.now() + seconds * 1000;
  const cases = FIXED.map(([name, data]) => ({ name, data }));
  for (let i = 0; i < RANDOM_REQUESTS; i += 1) {
    const r = randomRequest();
    cases.push({ name: `random ${i}: ${JSON.stringify(r.data.subarray(0, 160).toString('latin1'))}`, data: r.data });
  }
  const seen = new Map();
  let sent = 0;
  for (const c of cases) {
    if (Date.now() > deadline) break;
    const answer = await exchange(c.data, sent % 5 === 4 ? '::1' : '127.0.0.1');
    sent += 1;
    const codes = statuses(answer);
    for (const code of codes) seen.set(code, (seen.get(code) ?? 0) + 1);
    const fail = (why) => {
      process.stderr.write(`FAIL after "${c.name}" (seed ${seed}): ${why}\nanswer: ${JSON.stringify(answer.slice(0, 400))}\n`);
      process.exit(1);
    };
    if (codes.some((code) => code >= 500)) fail(`answered ${codes.join(', ')}`);
    // Each request but the pipelined one is a single request; there the
    // foreign write comes last.
    const last = c.data.toString('latin1').lastIndexOf('POST ');
    if (last >= 0 && fromAnotherSite(c.data.subarray(last)) && codes.some((code) => code === 201 || code === 303)) {
      fail('a write with a foreign origin succeeded');
    }
    // A body too large closes the connection: its 413 is the last answer.
    const refusal = codes.indexOf(413);
    if (refusal >= 0 && refusal < codes.length - 1) fail(`answered ${codes.join(', ')}: a request behind a refusal was carried out`);
    if (!alive()) fail('the server process ended');
    if (!(await pageAnswers())) fail('the page no longer answers');
  }
  const histogram = [...seen].sort((a, b) => a[0] - b[0]).map(([k, v]) => `${k}:${v}`).join(' ');
  process.stdout.write(`${sent} of ${cases.length} requests (seed ${seed}); answers ${histogram}\n`);
  if (sent < FIXED.length) {
    process.stderr.write(`FAIL: only ${sent} requests within ${seconds} s\n`);
    process.exit(1);
  }
}

async function floodMode(kind, settings) {
  const opts = { pid: serverPid, port, connections: 20, depth: 1400, path: '/api/entries', seconds: 5, rss: 200, latency: 2000, renew: 0 };
  for (const setting of settings) {
    const [name, value] = setting.split('=');
    if (!Object.hasOwn(opts, name)) throw new Error(`no setting ${name}`);
    opts[name] = name === 'path' ? value : Number(value);
  }
  const { summary, failures } = await require('./floods').flood(kind, opts);
  process.stdout.write(`${summary}\n`);
  if (!alive()) failures.push('the server process ended');
  for (const f of failures) process.stderr.write(`FAIL: ${f}\n`);
  process.exit(failures.length ? 1 : 0);
}

if (process.argv[4] === 'flood') floodMode(process.argv[5], process.argv.slice(6));
else main();
