'use strict';
// A function of one of the server's modules run on a thread of its own, so
// that the server's one thread goes on answering meanwhile. The promise
// settles only once the thread has ended, and with it every connection and
// file it had open: under Windows an open file cannot be removed or renamed.
//
//   await runApart(module, name, args, { resourceLimits, timeLimitMs })
//     -> what module.exports[name](...args) returns on the thread
//   rejects with an Error of the thrown one's message, errcode and code, and
//   `kind` its class's name; or with a PassedLimit when the thread passed
//   its memory limit (resourceLimits: V8's heap only) or its time limit
//   (the thread is then stopped, which takes effect as soon as it runs
//   JavaScript again: a statement of SQLite runs on to its end first)

const { Worker, isMainThread, parentPort, workerData } = require('node:worker_threads');

class PassedLimit extends Error {
  constructor(limit) {
    super(`the thread passed its ${limit} limit`);
    this.limit = limit;
  }
}

function runApart(module, name, args, { resourceLimits, timeLimitMs } = {}) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(__filename, { workerData: { apart: { module, name, args } }, resourceLimits });
    let answer;
    const timer = timeLimitMs === undefined ? undefined : setTimeout(() => {
      answer ??= { failed: new PassedLimit('time') };
      worker.terminate();
    }, timeLimitMs);
    worker.once('message', (m) => {
      answer ??= 'result' in m ? m : { failed: Object.assign(new Error(m.error.message), m.error) };
    });
    worker.once('error', (err) => {
      answer ??= { failed: err.code === 'ERR_WORKER_OUT_OF_MEMORY' ? new PassedLimit('memory') : err };
    });
    worker.once('exit', (code) => {
      clearTimeout(timer);
      if (answer && 'result' in answer) resolve(answer.result);
      else reject(answer?.failed ?? new Error(`the thread of ${name} ended with code ${code}`));
    });
  });
}

module.exports = { runApart, PassedLimit };

// On the thread, once this module's exports are set: the module it runs may
// require this one.
if (!isMainThread && workerData?.apart) {
  const { module, name, args } = workerData.apart;
  try {
    parentPort.postMessage({ result: require(module)[name](...args) });
  } catch (err) {
    const { message, errcode, code } = err;
    parentPort.postMessage({ error: { message: String(message), errcode, code, kind: err.constructor?.name } });
  }
}
