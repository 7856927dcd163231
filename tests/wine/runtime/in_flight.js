'use strict';
// node in_flight.js <port> <error log>: a request in flight while the server
// turns to its recovery page. Sends the head of an entry and half its body,
// then asks for the balances on a second connection (the books are still
// open then: prints "balances <status>"), waits until the error log says
// the check found damage, sends the rest of the body and prints
// "answer <status> <body>" for the first request.
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');

const [portText, log] = process.argv.slice(2);
const port = Number(portText);
const LIMIT_MS = 90_000;
const sleep = (t) => new Promise((r) => setTimeout(r, t));

function get(target) {
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path: target, agent: false }, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode));
    }).on('error', reject);
  });
}

async function main() {
  const body = JSON.stringify({ date: '2024-07-01', description: 'In flight', debit: 'Cash', credit: 'Sales', amount: '5' });
  const socket = net.connect(port, '127.0.0.1');
  await new Promise((resolve, reject) => socket.once('connect', resolve).once('error', reject));
  let answer = '';
  socket.on('data', (d) => { answer += d.toString('utf8'); });
  const ended = new Promise((resolve) => socket.on('close', resolve));
  socket.write(`POST /api/entries HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nContent-Type: application/json\r\n`
    + `Content-Length: ${Buffer.byteLength(body)}\r\nConnection: close\r\n\r\n${body.slice(0, 10)}`);
  console.log(`balances ${await get('/api/balances')}`);
  const from = Date.now();
  while (!fs.readFileSync(log, 'utf8').includes('the check of the books found:')) {
    if (Date.now() - from > LIMIT_MS) throw new Error(`the error log said no damage within ${LIMIT_MS / 1000} s`);
    await sleep(50);
  }
  socket.write(body.slice(10));
  const timer = setTimeout(() => socket.destroy(new Error('no answer')), 30_000);
  await ended;
  clearTimeout(timer);
  const [head, ...rest] = answer.split('\r\n\r\n');
  console.log(`answer ${head.split(' ')[1]} ${rest.join('').trim()}`);
}

main().catch((err) => { console.error(`in_flight.js: ${err.message}`); process.exit(1); });
