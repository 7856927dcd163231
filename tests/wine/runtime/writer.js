'use strict';
// node writer.js <port> <until file> <out>: another client that writes
// entries "W<n>" one after another until <until file> exists, and writes
// "<n> <status>" for each answer to <out>.
const fs = require('node:fs');
const http = require('node:http');

const [port, until, out] = process.argv.slice(2);
const lines = [];

function post(n) {
  const body = JSON.stringify({ date: '2024-05-01', description: `W${n}`, debit: 'Cash', credit: 'Sales', amount: '1' });
  return new Promise((resolve) => {
    const req = http.request({ host: '127.0.0.1', port: Number(port), method: 'POST', path: '/api/entries',
      headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) } }, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode));
    });
    req.on('error', (err) => resolve(err.code));
    req.end(body);
  });
}

(async () => {
  for (let n = 1; !fs.existsSync(until); n += 1) lines.push(`${n} ${await post(n)}`);
  fs.writeFileSync(out, `${lines.join('\n')}\n`);
})();
