'use strict';
// node transfer_client.js <how> <port> [arguments]: a client of the page's
// Backup & Restore that sends or takes its transfer slowly, stops half-way
// or leaves. Plain sockets, any Node.js. Prints one JSON line of what it saw:
// { status, closedAfterS, firstByteAfterS, bytes, ... }. Every wait has a
// limit (LIMIT_S) and says what it waited for when it passes it.
//
//   upload <port> <file> <seconds>   the restore form with <file>, spread evenly
//                                    over <seconds>; waits for the answer
//   upload-silent <port> <file>      the form's head and half the file, then
//                                    nothing; waits until the server closes
//   upload-leave <port> <file> [<seconds>]
//                                    the whole form, then the connection closed
//                                    <seconds> later, before any answer
//   download <port> <out>            "Download a backup" into <out>
//   download-leave <port>            "Download a backup", the connection closed
//                                    at once
//   download-stall <port> <seconds>  "Download a backup", nothing read for
//                                    <seconds> after its first bytes; then
//                                    reads what is left
//   downloads <port> <n> <watched>   <n> downloads at once, each told by the
//                                    SHA-256 of what it got; meanwhile counts the copies download-*.db in
//                                    the folder <watched> (the server's
//                                    temporary folder): most at once, most
//                                    bytes at once
const crypto = require('node:crypto');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');

const [how, portText, ...rest] = process.argv.slice(2);
const port = Number(portText);
// A benchmark of large books sets a longer limit (TRANSFER_LIMIT_S).
const LIMIT_S = Number(process.env.TRANSFER_LIMIT_S) || 150;
const BOUNDARY = '----transfer';

function fail(why) {
  process.stderr.write(`FAIL: ${why}\n`);
  process.exit(1);
}

function request(method, target, headers, bodyLength) {
  const lines = [`${method} ${target} HTTP/1.1`, `Host: localhost:${port}`, `Origin: http://localhost:${port}`,
    ...headers, `Content-Length: ${bodyLength}`, 'Connection: close', '', ''];
  return Buffer.from(lines.join('\r\n'));
}

function uploadParts(file) {
  const head = Buffer.from(`--${BOUNDARY}\r\nContent-Disposition: form-data; name="backup"; filename="slow.db"\r\n`
    + 'Content-Type: application/octet-stream\r\n\r\n');
  const tail = Buffer.from(`\r\n--${BOUNDARY}--\r\n`);
  const bytes = fs.readFileSync(file);
  const body = Buffer.concat([head, bytes, tail]);
  const start = request('POST', '/restore', [`Content-Type: multipart/form-data; boundary=${BOUNDARY}`], body.length);
  return { start, body, head, bytes };
}

// A connection that collects what the server sends and the moments it saw.
function connect() {
  const c = net.connect(port, '127.0.0.1');
  c.began = Date.now();
  c.chunks = [];
  c.bytes = 0;
  c.ended = new Promise((resolve) => {
    c.on('close', () => { c.closedAt = Date.now(); resolve(); });
  });
  c.on('data', (d) => {
    if (c.firstByteAt === undefined) c.firstByteAt = Date.now();
    c.bytes += d.length;
    if (c.keep) c.chunks.push(d);
  });
  c.on('error', () => {});
  return c;
}

function limited(promise, what) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`no ${what} within ${LIMIT_S} s`)), LIMIT_S * 1000);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

const seconds = (from, to) => (to === undefined ? null : Number(((to - from) / 1000).toFixed(2)));

function statusOf(buffer) {
  return Number(/^HTTP\/1\.1 ([0-9]{3})/.exec(buffer.subarray(0, 32).toString('latin1'))?.[1] ?? 0);
}

function report(c, more = {}) {
  const all = Buffer.concat(c.chunks);
  process.stdout.write(`${JSON.stringify({
    status: c.keep ? statusOf(all) : undefined,
    closedAfterS: seconds(c.began, c.closedAt),
    firstByteAfterS: seconds(c.began, c.firstByteAt),
    bytes: c.bytes,
    ...more,
  })}\n`);
  return all;
}

const wait = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

const modes = {
  async upload(file, spreadText) {
    const { start, body } = uploadParts(file);
    const c = connect();
    c.keep = true;
    c.setNoDelay(true);
    c.write(start);
    const pieces = 200;
    const every = (Number(spreadText) * 1000) / pieces;
    const size = Math.ceil(body.length / pieces);
    for (let at = 0; at < body.length && !c.destroyed; at += size) {
      c.write(body.subarray(at, at + size));
      await wait(every);
    }
    const sentAt = Date.now();
    await limited(c.ended, 'end of the answer to the upload');
    const all = report(c, { sentAfterS: seconds(c.began, sentAt), answerAfterSentS: seconds(sentAt, c.firstByteAt) });
    process.stdout.write(all.toString('utf8'));
  },

  async 'upload-silent'(file) {
    const { start, head, bytes } = uploadParts(file);
    const c = connect();
    c.keep = true;
    c.write(start);
    c.write(Buffer.concat([head, bytes.subarray(0, bytes.length >> 1)]));
    await limited(c.ended, 'close of the silent upload by the server');
    report(c);
  },

  async 'upload-leave'(file, afterText = '0') {
    const { start, body } = uploadParts(file);
    const c = connect();
    c.write(start);
    c.write(body, () => setTimeout(() => c.destroy(), Number(afterText) * 1000));
    await limited(c.ended, 'close of the connection');
    report(c);
  },

  async download(out) {
    const c = connect();
    c.keep = true;
    c.write(request('POST', '/backup', [], 0));
    await limited(c.ended, 'end of the download');
    const all = report(c);
    const at = all.indexOf('\r\n\r\n');
    fs.writeFileSync(out, at < 0 ? Buffer.alloc(0) : all.subarray(at + 4));
  },

  async 'download-leave'() {
    const c = connect();
    c.write(request('POST', '/backup', [], 0), () => c.destroy());
    await limited(c.ended, 'close of the connection');
    report(c);
  },

  async 'download-stall'(secondsText) {
    const c = connect();
    c.write(request('POST', '/backup', [], 0));
    // Reads the answer's first bytes, then nothing for <seconds>: a paused
    // socket sees no close, so it reads again then, and finds what is left.
    c.once('data', () => {
      c.pause();
      setTimeout(() => c.resume(), Number(secondsText) * 1000);
    });
    c.on('error', (err) => { c.failure = err.code; });
    await limited(c.ended, 'end of the stalled download');
    report(c, { failure: c.failure ?? null });
  },

  async downloads(countText, watched) {
    const count = Number(countText);
    let most = 0;
    let mostBytes = 0;
    const look = setInterval(() => {
      let names = [];
      try {
        names = fs.readdirSync(watched).filter((n) => /^download-[0-9a-f]+\.db$/.test(n));
      } catch {
        // the folder is made with the first temporary file
      }
      let bytes = 0;
      for (const n of names) {
        try {
          bytes += fs.statSync(path.join(watched, n)).size;
        } catch {
          // removed meanwhile
        }
      }
      most = Math.max(most, names.length);
      mostBytes = Math.max(mostBytes, bytes);
    }, 5);
    const results = await Promise.all(Array.from({ length: count }, async (_, i) => {
      const c = connect();
      const hash = crypto.createHash('sha256');
      let head = Buffer.alloc(0);
      let inBody = false;
      c.on('data', (d) => {
        if (inBody) {
          hash.update(d);
          return;
        }
        head = Buffer.concat([head, d]);
        const at = head.indexOf('\r\n\r\n');
        if (at >= 0) {
          inBody = true;
          hash.update(head.subarray(at + 4));
        }
      });
      c.write(request('POST', '/backup', [], 0));
      await limited(c.ended, `end of download ${i}`);
      return { status: statusOf(head), sha256: hash.digest('hex') };
    }));
    clearInterval(look);
    process.stdout.write(`${JSON.stringify({
      statuses: results.map((r) => r.status), sha256: results.map((r) => r.sha256), mostFilesAtOnce: most, mostBytesAtOnce: mostBytes,
    })}\n`);
  },
};

if (!modes[how]) fail(`unknown way "${how}"`);
modes[how](...rest).then(() => process.exit(0), (err) => fail(err.message));
