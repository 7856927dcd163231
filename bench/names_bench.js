'use strict';
// The cost of telling account names apart, and the server's start, measured
// with the runtime that runs this script (the installation's node.exe under
// Wine in scripts/bench.sh):
//
//   node names_bench.js <installation or server-app folder> <port> [runs]
//   (runs 0: no server is started)
//
// - start to listen: run.js started with new books, until 127.0.0.1:<port>
//   takes a connection (the median of the runs);
// - loading lib/names.js (with the confusables table) and the first name key;
// - one name key, new and seen before;
// - the twin check of one new name against 1,000 accounts, as a create does it.
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const [app, portText, runsText] = process.argv.slice(2);
if (!app || !portText) {
  console.error('usage: node names_bench.js <app folder> <port> [runs]');
  process.exit(2);
}
const port = Number(portText);
const runs = Number(runsText ?? 5);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (from) => Number(process.hrtime.bigint() - from) / 1e6;

function connects() {
  return new Promise((resolve) => {
    const c = net.connect(port, '127.0.0.1');
    c.on('connect', () => { c.destroy(); resolve(true); });
    c.on('error', () => resolve(false));
  });
}

async function startToListen() {
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'vorna-names-bench-'));
  const from = process.hrtime.bigint();
  const child = spawn(process.execPath, [path.join(app, 'run.js')], {
    env: { ...process.env, HOST: '127.0.0.1', PORT: String(port), DATA_DIR: data },
    stdio: 'ignore',
  });
  let ended = false;
  child.on('exit', () => { ended = true; });
  try {
    for (;;) {
      if (ended) throw new Error('the server ended before it listened');
      if (await connects()) return ms(from);
      if (ms(from) > 30000) throw new Error('the server did not listen within 30 s');
      await new Promise((r) => setTimeout(r, 5));
    }
  } finally {
    child.kill();
    await new Promise((r) => (ended ? r() : child.on('exit', r)));
    fs.rmSync(data, { recursive: true, force: true });
  }
}

function perCall(count, fn) {
  const from = process.hrtime.bigint();
  for (let i = 0; i < count; i++) fn(i);
  return (ms(from) * 1000) / count;
}

async function main() {
  const starts = [];
  for (let i = 0; i < runs; i++) starts.push(await startToListen());
  if (runs > 0) console.log(`start to listen          ${median(starts).toFixed(0).padStart(8)} ms   (median of ${runs}: ${starts.map((x) => x.toFixed(0)).join(' ')})`);

  let from = process.hrtime.bigint();
  const { nameKey } = require(path.join(app, 'lib', 'names'));
  console.log(`loading lib/names.js     ${ms(from).toFixed(2).padStart(8)} ms`);
  from = process.hrtime.bigint();
  nameKey('Cash');
  console.log(`first name key           ${ms(from).toFixed(2).padStart(8)} ms`);

  // Twin checks first, while the keys kept are the accounts' alone.
  const accounts = Array.from({ length: 1000 }, (_, i) => `Account ${i}`);
  accounts.forEach(nameKey);
  const newNames = Array.from({ length: 1000 }, (_, i) => `New account ${i}`);
  const check = (i) => {
    const key = nameKey(newNames[i]);
    return accounts.find((a) => nameKey(a) === key);
  };
  console.log(`twin check, 1,000 accounts ${perCall(newNames.length, check).toFixed(2).padStart(6)} µs`);
  console.log(`name key, seen           ${perCall(100000, (i) => nameKey(accounts[i % 1000])).toFixed(2).padStart(8)} µs`);
  const fresh = Array.from({ length: 20000 }, (_, i) => `Owner\u2019s equity ${i} Caf\u00e9`);
  console.log(`name key, new            ${perCall(fresh.length, (i) => nameKey(fresh[i])).toFixed(2).padStart(8)} µs`);
}

main().catch((err) => { console.error(err.message); process.exit(1); });
