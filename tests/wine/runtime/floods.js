'use strict';
// Floods of requests against the books server, with an ordinary client
// beside them. Used by hostile_requests.js (its "flood" mode) for the tests
// and by bench/flood.sh for the full-size figures.
//
//   pipelined  `connections` connections each write `depth` pipelined GETs
//              of `path` in one write and never read an answer
//   closed     the same, but each sender closes its connection at once
//   idle       `connections` connections that send nothing; a holder whose
//              connection is closed opens a new one at once
//   stalled    `connections` connections that each send the headers of a
//              POST to `path` and the first bytes of its body, and then
//              nothing; `renew` new ones a second are opened beside them for
//              as long as the flood lasts (a connection the server closes is
//              not replaced)
//
// While the flood lasts (`seconds`), an ordinary client asks for
// /api/accounts, one request after another, each on a new connection, and the
// server's resident memory is sampled from /proc. The result names the
// server's memory before and at its peak (MiB) and the ordinary requests'
// slowest and median time (ms), and lists the failures against the limits
// `rss` (growth in MiB) and `latency` (ms). Plain sockets, any Node.js.

const net = require('node:net');
const fs = require('node:fs');

const MIB = 1024 * 1024;

function rssOf(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/^VmRSS:\s+([0-9]+) kB/m.exec(status)?.[1] ?? 0) * 1024;
}

const get = (path, port, extra = '') => `GET ${path} HTTP/1.1\r\nHost: localhost:${port}\r\n${extra}\r\n`;

// One ordinary request on a connection of its own: its time in ms, or a
// failure text when no whole answer came within `timeoutMs`.
function ordinary(port, timeoutMs) {
  return new Promise((resolve) => {
    const started = process.hrtime.bigint();
    const got = [];
    const socket = net.connect({ host: '127.0.0.1', port });
    const timer = setTimeout(() => {
      socket.destroy();
      resolve({ failure: `no answer within ${timeoutMs} ms` });
    }, timeoutMs);
    socket.on('connect', () => socket.write(get('/api/accounts', port, 'Connection: close\r\n')));
    socket.on('data', (d) => got.push(d));
    socket.on('error', () => {});
    socket.on('close', () => {
      clearTimeout(timer);
      const answer = Buffer.concat(got).toString('latin1');
      const ms = Number(process.hrtime.bigint() - started) / 1e6;
      if (/^HTTP\/1\.1 200 /.test(answer) && answer.includes('"accounts"')) resolve({ ms });
      else resolve({ failure: `answered ${JSON.stringify(answer.slice(0, 80))} after ${ms.toFixed(0)} ms` });
    });
  });
}

function connect(port) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port });
    socket.on('error', () => {});
    socket.once('connect', () => resolve(socket));
    socket.once('close', () => resolve(socket));
  });
}

// Starts the flood; returns a function that ends it and says what the
// attackers saw.
// The start of a POST whose body never comes whole.
const stalledPost = (path, port) => `POST ${path} HTTP/1.1\r\nHost: localhost:${port}\r\n`
  + 'Content-Type: application/json\r\nContent-Length: 1000\r\n\r\n{"date":"2024-';

async function startFlood(kind, { port, connections, depth, path, renew = 0 }) {
  const burst = Buffer.from(kind === 'stalled' ? stalledPost(path, port) : get(path, port).repeat(depth), 'latin1');
  const sockets = new Set();
  let ended = false;
  let closedByServer = 0;
  const open = async () => {
    const socket = await connect(port);
    sockets.add(socket);
    socket.once('close', () => {
      sockets.delete(socket);
      if (ended) return;
      closedByServer += 1;
      if (kind === 'idle') open();
    });
    if (kind === 'pipelined') {
      // Never reads: what the server answers piles up on its side.
      socket.pause();
      socket.write(burst);
    } else if (kind === 'closed') {
      socket.end(burst, () => socket.destroy());
    } else if (kind === 'stalled') {
      socket.write(burst);
    }
  };
  await Promise.all(Array.from({ length: connections }, open));
  const renewal = renew > 0 ? setInterval(open, 1000 / renew) : undefined;
  return () => {
    ended = true;
    clearInterval(renewal);
    for (const s of sockets) s.destroy();
    return { closedByServer };
  };
}

async function flood(kind, opts) {
  const { pid, port, seconds, rss: rssLimit, latency: latencyLimit } = opts;
  const before = rssOf(pid);
  let peak = before;
  const sampler = setInterval(() => { peak = Math.max(peak, rssOf(pid)); }, 50);
  const stop = await startFlood(kind, opts);
  const times = [];
  const failures = [];
  const refused = [];
  const end = Date.now() + seconds * 1000;
  while (Date.now() < end) {
    const r = await ordinary(port, Math.max(latencyLimit * 4, 10_000));
    if (r.failure) refused.push(r.failure);
    else times.push(r.ms);
    await new Promise((done) => setTimeout(done, 100));
  }
  const asked = times.length + refused.length;
  if (refused.length) failures.push(`${refused.length} of ${asked} ordinary requests failed, the first ${refused[0]}`);
  const { closedByServer } = stop();
  clearInterval(sampler);
  peak = Math.max(peak, rssOf(pid));
  times.sort((a, b) => a - b);
  const slowest = times.at(-1) ?? Infinity;
  const median = times[Math.floor(times.length / 2)] ?? Infinity;
  const growth = (peak - before) / MIB;
  if (growth > rssLimit) failures.push(`the server's memory grew by ${growth.toFixed(0)} MiB, more than ${rssLimit}`);
  if (slowest > latencyLimit) failures.push(`an ordinary request took ${slowest.toFixed(0)} ms, more than ${latencyLimit}`);
  return {
    summary: `${kind} flood (${opts.connections} x ${kind === 'stalled' ? `a stalled body, ${opts.renew} new a second,` : opts.depth}`
      + ` ${opts.path}): memory ${(before / MIB).toFixed(0)} MiB`
      + ` -> peak ${(peak / MIB).toFixed(0)} MiB; ordinary requests answered: ${times.length} of ${asked}, median ${median.toFixed(0)} ms,`
      + ` slowest ${slowest.toFixed(0)} ms`
      // A paused socket never sees its end: only the idle holders count.
      + (kind === 'idle' ? `; holders' connections closed by the server: ${closedByServer}` : ''),
    failures,
  };
}

module.exports = { flood };
