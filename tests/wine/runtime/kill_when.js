'use strict';
// node kill_when.js <pid> <data dir> <condition> [<argument>]: run by Linux's
// Node beside a server under Wine. Ends the process <pid> hard (SIGKILL) as
// soon as the condition holds, read from the files of the data folder every
// millisecond or so, or once the server listens or has ended (the moment
// passed; 30 s at most). Prints "hit" or "missed".
//   scratch-file        a file in the server's temporary folder
//   scratch-half <n>    a file there of at least half of <n> bytes
//   journal-gone        no app.db-journal beside the books
//   kept <prefix>       a file in the data folder whose name starts so
//   log <text>          the text in server.log or server-errors.log
const fs = require('node:fs');
const path = require('node:path');

const [pid, data, condition, argument] = process.argv.slice(2);
const scratch = path.join(data, 'server-temp');
const list = (dir) => {
  try {
    return fs.readdirSync(dir);
  } catch {
    return [];
  }
};
const read = (file) => {
  try {
    return fs.readFileSync(file, 'utf8');
  } catch {
    return '';
  }
};
const sizeOf = (file) => fs.statSync(file, { throwIfNoEntry: false })?.size ?? 0;

const holds = {
  'scratch-file': () => list(scratch).length > 0,
  'scratch-half': () => list(scratch).some((n) => sizeOf(path.join(scratch, n)) >= Number(argument) / 2),
  'journal-gone': () => !fs.existsSync(path.join(data, 'app.db-journal')),
  kept: () => list(data).some((n) => n.startsWith(argument)),
  log: () => read(path.join(data, 'server.log')).includes(argument)
    || read(path.join(data, 'server-errors.log')).includes(argument),
}[condition];
if (!holds) throw new Error(`no condition ${condition}`);

const alive = () => {
  try {
    process.kill(Number(pid), 0);
    return true;
  } catch {
    return false;
  }
};

const until = Date.now() + 30_000;
let outcome = 'missed';
for (;;) {
  if (holds()) {
    outcome = 'hit';
    break;
  }
  if (!alive() || read(path.join(data, 'server.log')).includes('listening on') || Date.now() > until) break;
  Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 1);
}
try {
  process.kill(Number(pid), 'SIGKILL');
} catch {
  // it had ended
}
process.stdout.write(outcome);
