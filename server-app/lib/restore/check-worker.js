'use strict';
// The check of a received file (fresh-books.js: its rows copied into fresh
// books, which are then checked) on a thread of its own, so that the
// server's one thread goes on answering meanwhile. The thread has a limit on
// its memory and on its time: past either it is stopped and the file refused.
// SQLite's own memory lies outside the thread's heap; the copy keeps it small
// by its design (small caches, no value longer than a few KiB held, no index
// or expression of the file ever evaluated).
//
//   await checkApart(received, fresh, label)  ->  what freshBooks returns;
//     rejects with the RefusedFile it throws, or with a RefusedFile that
//     names the limit the check passed

const { Worker, isMainThread, parentPort, workerData } = require('node:worker_threads');
const { RefusedFile } = require('../bookfile');
const { freshBooks } = require('./fresh-books');

// The thread's heap: the copy holds at most the accounts and one row at a
// time in JavaScript.
const LIMITS = { maxOldGenerationSizeMb: 64, maxYoungGenerationSizeMb: 16, stackSizeMb: 4 };
// Far above the minute that books of millions of entries take.
const CHECK_MS = 10 * 60_000;

function checkApart(received, fresh, label, { timeLimitMs = CHECK_MS } = {}) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(__filename, { workerData: { received, fresh, label }, resourceLimits: LIMITS });
    let answer;
    const timer = setTimeout(() => {
      answer ??= new RefusedFile(`The check of "${label}" took longer than ${Math.round(timeLimitMs / 60_000)} minutes `
        + 'and was stopped. Nothing was changed.');
      worker.terminate();
    }, timeLimitMs);
    worker.once('message', (m) => {
      if (m.facts) answer ??= { facts: m.facts };
      else answer ??= m.refused ? new RefusedFile(m.message) : new Error(m.message);
    });
    worker.once('error', (err) => {
      answer ??= err.code === 'ERR_WORKER_OUT_OF_MEMORY'
        ? new RefusedFile(`The check of "${label}" needed more memory than it may take, and was stopped. Nothing was changed.`)
        : err;
    });
    // Settled only once the thread has ended, its connections closed with
    // it: under Windows an open file cannot be removed or renamed.
    worker.once('exit', (code) => {
      clearTimeout(timer);
      if (answer?.facts) resolve(answer.facts);
      else reject(answer ?? new Error(`the check of "${label}" ended with code ${code}`));
    });
  });
}

if (!isMainThread && workerData?.received) {
  try {
    parentPort.postMessage({ facts: freshBooks(workerData.received, workerData.fresh, workerData.label) });
  } catch (err) {
    parentPort.postMessage({ refused: err instanceof RefusedFile, message: err.message });
  }
}

module.exports = { checkApart };
