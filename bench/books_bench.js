'use strict';
// The books server's cost against the size of its books. The server and the
// backup are the installation's node.exe under Wine, as the launcher runs
// them; this driver runs under Linux Node.js, sends the requests and reads
// the server's memory from /proc.
//
//   node books_bench.js <node.exe> <server-app folder> <port> <work folder> <runs> <entries...>
//
// For each size: new books made by the server itself, filled by
// fill_journal.js, then the medians of <runs> of: the start until the port
// takes a connection, GET /, GET /api/balances, an entry added through the
// API, the journal's first page (GET /api/entries) and its last (the oldest
// entries; only where the server pages its journal), a backup by backup.js;
// then the server's resident memory after those requests. Where the server
// checks its books in the background once it listens, also how long that
// check took (from its log lines) and the server's memory when it listened
// and when the check had ended (the peak then is the check's). Each figure
// is printed beside the first size's as a ratio, and the start and the
// memory after start and reads are judged against 1.5 times the first
// size's.
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const path = require('node:path');

const [nodeExe, app, portText, work, runsText, ...sizesText] = process.argv.slice(2);
if (!nodeExe || !app || !portText || !work || !runsText || sizesText.length === 0) {
  console.error('usage: node books_bench.js <node.exe> <server-app folder> <port> <work folder> <runs> <entries...>');
  process.exit(2);
}
const port = Number(portText);
const runs = Number(runsText);
const sizes = sizesText.map(Number);
const FILLER = path.join(__dirname, 'fill_journal.js');

const win = (p) => `Z:${p.replace(/\//g, '\\')}`;
const ms = (from) => Number(process.hrtime.bigint() - from) / 1e6;
const sleep = (t) => new Promise((r) => setTimeout(r, t));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// A Windows program's output goes to files: Node.js for Windows fails on a
// Linux pipe.
function wine(args, env, logs) {
  const out = fs.openSync(`${logs}.out`, 'w');
  const err = fs.openSync(`${logs}.err`, 'w');
  const child = spawn('wine', [nodeExe, ...args], { env: { ...process.env, ...env }, stdio: ['ignore', out, err] });
  fs.closeSync(out);
  fs.closeSync(err);
  child.ended = new Promise((resolve) => child.on('exit', (code, signal) => resolve(code ?? signal)));
  return child;
}

async function runToEnd(args, logs) {
  const code = await wine(args, {}, logs).ended;
  if (code !== 0) throw new Error(`node.exe ${args.join(' ')} ended with ${code}: ${fs.readFileSync(`${logs}.err`, 'utf8')}`);
}

function connects() {
  return new Promise((resolve) => {
    const c = net.connect(port, '127.0.0.1');
    c.on('connect', () => { c.destroy(); resolve(true); });
    c.on('error', () => resolve(false));
  });
}

// Starts run.js on the data folder; resolves with the child and the time
// until the port took a connection.
async function startServer(data) {
  if (await connects()) throw new Error(`something already listens on port ${port}`);
  const from = process.hrtime.bigint();
  const child = wine([win(path.join(app, 'run.js'))], { HOST: '127.0.0.1', PORT: String(port), DATA_DIR: win(data) },
    path.join(data, 'server'));
  let ended = false;
  child.ended.then(() => { ended = true; });
  for (;;) {
    if (ended) throw new Error(`the server ended before it listened: ${fs.readFileSync(path.join(data, 'server.err'), 'utf8')}`);
    if (await connects()) return { child, startMs: ms(from) };
    if (ms(from) > 600_000) throw new Error('the server did not listen within 600 s');
    await sleep(5);
  }
}

async function stopServer(child) {
  child.kill('SIGKILL');
  await child.ended;
  for (let i = 0; i < 300 && await connects(); i++) await sleep(10);
}

function request(method, target, body) {
  return new Promise((resolve, reject) => {
    const from = process.hrtime.bigint();
    const headers = { Host: `localhost:${port}`, Connection: 'close' };
    if (body) Object.assign(headers, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) });
    const req = http.request({ host: '127.0.0.1', port, method, path: target, headers, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(chunks).toString('utf8'), ms: ms(from) }));
    });
    req.setTimeout(600_000, () => req.destroy(new Error(`no answer to ${method} ${target} within 600 s`)));
    req.on('error', reject);
    req.end(body);
  });
}

async function timed(method, target, body, status) {
  const times = [];
  let last;
  for (let i = 0; i < runs; i++) {
    last = await request(method, target, typeof body === 'function' ? body(i) : body);
    if (last.status !== status) throw new Error(`${method} ${target}: ${last.status} ${last.body.slice(0, 200)}`);
    times.push(last.ms);
  }
  return { value: median(times), last };
}

// The background check of the last start: waits for its last line in the
// server's output (up to 600 s) and returns its time from the lines' stamps,
// or undefined for a server that logs no check within 10 s.
async function backgroundCheck(data) {
  const log = path.join(data, 'server.out');
  const read = () => fs.readFileSync(log, 'utf8');
  const from = process.hrtime.bigint();
  while (!/the full check of the books began/.test(read())) {
    if (ms(from) > 10_000) return undefined;
    await sleep(20);
  }
  for (;;) {
    const text = read();
    const began = /^(\S+) the full check of the books began$/m.exec(text);
    const ended = /^(\S+) the full check found the books whole in ([0-9]+) ms$/m.exec(text);
    if (ended) return { wall: Date.parse(ended[1]) - Date.parse(began[1]), own: Number(ended[2]) };
    if (ms(from) > 600_000) throw new Error(`the background check did not end within 600 s: ${text.slice(-400)}`);
    await sleep(20);
  }
}

function memoryOf(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const kb = (field) => Number(new RegExp(`^${field}:\\s+([0-9]+) kB`, 'm').exec(status)?.[1] ?? NaN);
  return { rss: kb('VmRSS') / 1024, peak: kb('VmHWM') / 1024 };
}

const entry = (i) => JSON.stringify({ date: '2025-01-02', description: `Bench ${i}`, debit: 'Cash', credit: 'Sales', amount: '12.34' });

async function measure(entries) {
  const data = path.join(work, `books-${entries}`);
  fs.rmSync(data, { recursive: true, force: true });
  fs.mkdirSync(data, { recursive: true });
  const books = path.join(data, 'app.db');
  // New books as the server makes them, then the journal.
  await stopServer((await startServer(data)).child);
  await runToEnd([win(FILLER), win(books), String(entries)], path.join(data, 'fill'));
  const figures = { size: fs.statSync(books).size / 2 ** 20 };
  const starts = [];
  let server;
  for (let i = 0; i < runs; i++) {
    if (server) await stopServer(server.child);
    server = await startServer(data);
    starts.push(server.startMs);
  }
  figures.start = median(starts);
  try {
    const listening = memoryOf(server.child.pid);
    figures.rssListening = listening.rss;
    const check = await backgroundCheck(data);
    if (check) {
      figures.check = check.wall;
      figures.checkOwn = check.own;
      figures.peakCheck = memoryOf(server.child.pid).peak;
    }
    figures.page = (await timed('GET', '/', undefined, 200)).value;
    figures.balances = (await timed('GET', '/api/balances', undefined, 200)).value;
    figures.added = (await timed('POST', '/api/entries', entry, 201)).value;
    const first = await timed('GET', '/api/entries', undefined, 200);
    figures.first = first.value;
    // Only a server that pages its journal says how many entries it holds.
    if (JSON.parse(first.last.body).count !== undefined) {
      figures.last = (await timed('GET', '/api/entries?oldest', undefined, 200)).value;
    }
    Object.assign(figures, memoryOf(server.child.pid));
  } finally {
    await stopServer(server.child);
  }
  const backups = [];
  for (let i = 0; i < runs; i++) {
    const copy = path.join(data, `backup-${i}.db`);
    const from = process.hrtime.bigint();
    await runToEnd([win(path.join(app, 'backup.js')), win(books), win(copy)], path.join(data, 'backup'));
    backups.push(ms(from));
    fs.rmSync(copy, { force: true });
  }
  figures.backup = median(backups);
  fs.rmSync(data, { recursive: true, force: true });
  return figures;
}

const ROWS = [
  ['books file', 'size', 'MiB'],
  ['start until listening', 'start', 'ms'],
  ['the page (GET /)', 'page', 'ms'],
  ['GET /api/balances', 'balances', 'ms'],
  ['an entry added', 'added', 'ms'],
  ['journal, first page', 'first', 'ms'],
  ['journal, last page', 'last', 'ms'],
  ['a backup (backup.js)', 'backup', 'ms'],
  ['server memory (RSS)', 'rss', 'MiB'],
  ['server memory (peak RSS)', 'peak', 'MiB'],
  ['memory when listening (RSS)', 'rssListening', 'MiB'],
  ['background check, wall', 'check', 'ms'],
  ['background check, SQLite', 'checkOwn', 'ms'],
  ['peak RSS once checked', 'peakCheck', 'MiB'],
];

// The figures that must stay within 1.5 times the smallest books'.
const BOUNDED = [['start until listening', 'start'], ['server memory (RSS)', 'rss'], ['server memory (peak RSS)', 'peak']];
const BOUND = 1.5;

function print(results) {
  const cell = (v, base) => {
    if (v === undefined) return 'n/a'.padStart(22);
    const figure = v >= 100 ? v.toFixed(0) : v.toFixed(1);
    return base === undefined || v === base ? figure.padStart(22) : `${figure} (${(v / base).toFixed(2)}x)`.padStart(22);
  };
  console.log(`${''.padEnd(30)}${results.map((r) => `${r.entries.toLocaleString('en')} entries`.padStart(22)).join('')}`);
  for (const [label, key, unit] of ROWS) {
    const base = results[0].figures[key];
    if (results.some((r) => r.figures[key] !== undefined)) {
      console.log(`${`${label}, ${unit}`.padEnd(30)}${results.map((r) => cell(r.figures[key], base)).join('')}`);
    }
  }
  for (const [label, key] of BOUNDED) {
    const base = results[0].figures[key];
    const worst = Math.max(...results.map((r) => r.figures[key] / base));
    console.log(`${label}: at most ${worst.toFixed(2)}x the smallest books' (bound ${BOUND}x): ${worst <= BOUND ? 'within' : 'OVER'}`);
  }
}

async function main() {
  fs.mkdirSync(work, { recursive: true });
  const results = [];
  for (const entries of sizes) {
    const from = process.hrtime.bigint();
    results.push({ entries, figures: await measure(entries) });
    console.log(`-- books of ${entries.toLocaleString('en')} entries measured in ${(ms(from) / 1000).toFixed(0)} s`);
  }
  console.log(`medians of ${runs} runs; in brackets the ratio to books of ${sizes[0].toLocaleString('en')} entries`);
  print(results);
}

main().catch((err) => { console.error(`books bench: ${err.message}`); process.exit(1); });
