'use strict';
// node slow_clients.js <port>: clients that hold connections to the books
// server. Fails (exit 1) when
//  - of CONNECTIONS idle connections opened at once, the server does not
//    close at once those above its cap, or closes any of the newest instead
//    of the oldest;
//  - a client that sends its headers, its body or nothing at all slowly is
//    not cut off within CUT_OFF_S (the server's limits are seconds; without
//    them it takes minutes).
// Plain sockets, any Node.js.

const net = require('node:net');

const port = Number(process.argv[2]);
const CONNECTIONS = 200;
const CAP = 128;
const CUT_OFF_S = 45;

function open() {
  const socket = net.connect({ host: '127.0.0.1', port });
  socket.closedAt = 0;
  socket.received = '';
  socket.on('data', (d) => { socket.received += d.toString('latin1'); });
  socket.on('error', () => {});
  socket.on('close', () => { socket.closedAt = Date.now(); });
  return socket;
}

function until(check, seconds) {
  const end = Date.now() + seconds * 1000;
  return new Promise((resolve) => {
    const poll = () => {
      if (check()) resolve(true);
      else if (Date.now() > end) resolve(false);
      else setTimeout(poll, 100);
    };
    poll();
  });
}

function fail(why) {
  process.stderr.write(`FAIL: ${why}\n`);
  process.exit(1);
}

async function connectionCap() {
  const sockets = Array.from({ length: CONNECTIONS }, open);
  const closed = () => sockets.filter((s) => s.closedAt).length;
  const cut = await until(() => closed() >= CONNECTIONS - CAP, 15);
  const open_ = CONNECTIONS - closed();
  // The server makes room by closing the connections idle longest: the
  // first ones opened, never the newest.
  const newestClosed = sockets.slice(-CAP / 2).filter((s) => s.closedAt).length;
  for (const s of sockets) s.destroy();
  if (!cut) fail(`of ${CONNECTIONS} connections at once the server closed ${closed()}, not those above ${CAP}`);
  if (open_ < CAP / 2) fail(`of ${CONNECTIONS} connections at once only ${open_} stayed open`);
  if (newestClosed) fail(`of the ${CAP / 2} connections opened last the server closed ${newestClosed}`);
  process.stdout.write(`connections at once: ${CONNECTIONS - open_} of ${CONNECTIONS} closed, ${open_} kept\n`);
}

// Each sends a little every two seconds and never finishes its request.
const SLOW = {
  'headers sent slowly': ['GET / HTTP/1.1\r\nHost: localhost\r\n', 'X-Slow: a\r\n'],
  'a body sent slowly': [
    `POST /api/entries HTTP/1.1\r\nHost: localhost:${port}\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n`, ' '],
  'nothing sent': ['', ''],
};

async function slowClients() {
  const started = Date.now();
  const clients = Object.entries(SLOW).map(([name, [first, more]]) => {
    const socket = open();
    socket.on('connect', () => { if (first) socket.write(first); });
    const drip = setInterval(() => { if (more && !socket.destroyed) socket.write(more); }, 2000);
    socket.on('close', () => clearInterval(drip));
    return { name, socket };
  });
  await until(() => clients.every((c) => c.socket.closedAt), CUT_OFF_S);
  for (const { name, socket } of clients) {
    if (!socket.closedAt) fail(`${name}: the connection was still open after ${CUT_OFF_S} s`);
    const status = /^HTTP\/1\.1 ([0-9]{3})/.exec(socket.received)?.[1];
    if (status && status !== '408' && status !== '400') fail(`${name}: answered ${status}`);
    process.stdout.write(`${name}: closed after ${((socket.closedAt - started) / 1000).toFixed(1)} s${status ? ` with ${status}` : ''}\n`);
  }
}

(async () => {
  await connectionCap();
  await slowClients();
})();
