'use strict';
// node cut_upload.js <port> <file> chunked|dropped|trickled: an upload of
// <file> to the restore form. "chunked": the request itself ends properly,
// the form's closing line is missing; prints the answer. "dropped": the
// connection is closed half-way through the file. "trickled": the whole
// form, in pieces of odd sizes and its closing line a byte at a time, so that
// the server reads the delimiter split across reads; prints the answer.
const fs = require('node:fs');
const net = require('node:net');

const [port, file, how] = process.argv.slice(2);
const bytes = fs.readFileSync(file);
const head = Buffer.from('------cut\r\nContent-Disposition: form-data; name="backup"; filename="cut.db"\r\n'
  + 'Content-Type: application/octet-stream\r\n\r\n');
const body = Buffer.concat([head, bytes.subarray(0, Math.floor(bytes.length / 2))]);
const c = net.connect(Number(port), '127.0.0.1');
const answer = [];
c.on('data', (d) => answer.push(d));
c.on('error', () => {});
c.on('close', () => {
  process.stdout.write(Buffer.concat(answer));
  process.exit(0);
});
c.on('connect', () => {
  const type = 'multipart/form-data; boundary=----cut';
  if (how === 'chunked') {
    c.write(`POST /restore HTTP/1.1\r\nHost: localhost:${port}\r\nContent-Type: ${type}\r\n`
      + 'Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n');
    c.write(`${body.length.toString(16)}\r\n`);
    c.write(body);
    c.write('\r\n0\r\n\r\n');
  } else if (how === 'trickled') {
    const whole = Buffer.concat([head, bytes]);
    const tail = Buffer.from('\r\n------cut--\r\n');
    c.setNoDelay(true);
    c.write(`POST /restore HTTP/1.1\r\nHost: localhost:${port}\r\nContent-Type: ${type}\r\n`
      + `Content-Length: ${whole.length + tail.length}\r\nConnection: close\r\n\r\n`);
    const pieces = [];
    for (let at = 0, n = 0; at < whole.length; n += 1) {
      const size = 997 + (n % 7) * 13;
      pieces.push(whole.subarray(at, at + size));
      at += size;
    }
    for (const b of tail) pieces.push(Buffer.from([b]));
    const next = () => {
      const piece = pieces.shift();
      if (piece) c.write(piece, () => setTimeout(next, 2));
    };
    next();
  } else {
    c.write(`POST /restore HTTP/1.1\r\nHost: localhost:${port}\r\nContent-Type: ${type}\r\n`
      + `Content-Length: ${head.length + bytes.length + 20}\r\n\r\n`);
    c.write(body, () => setTimeout(() => c.destroy(), 300));
  }
});
setTimeout(() => { process.stdout.write('STILL OPEN'); process.exit(0); }, 10000);
