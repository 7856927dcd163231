'use strict';
// The check of a received file (lib/bookfile.js's inspectBooks) on a thread
// of its own: SQLite's integrity check reads every page, seconds on large
// books, and the server's one thread goes on answering meanwhile.
//
//   await inspectApart(file, label)  ->  what inspectBooks returns; rejects
//                                        with the RefusedFile it throws

const { Worker, isMainThread, parentPort, workerData } = require('node:worker_threads');
const { inspectBooks, RefusedFile } = require('../bookfile');

function inspectApart(file, label) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(__filename, { workerData: { file, label } });
    let answered = false;
    worker.once('message', (m) => {
      answered = true;
      if (m.facts) resolve(m.facts);
      else reject(m.refused ? new RefusedFile(m.message) : new Error(m.message));
    });
    worker.once('error', (err) => reject(err));
    worker.once('exit', (code) => {
      if (!answered) reject(new Error(`the check of ${label} ended with code ${code}`));
    });
  });
}

if (!isMainThread && workerData?.file) {
  try {
    parentPort.postMessage({ facts: inspectBooks(workerData.file, workerData.label) });
  } catch (err) {
    parentPort.postMessage({ refused: err instanceof RefusedFile, message: err.message });
  }
}

module.exports = { inspectApart };
