'use strict';
// The server's temporary files live in a folder of their own inside the data
// folder, so that nothing of the user's (a "download-notes.txt") is ever
// taken for one of them, and a start clears that folder alone.
//
// The folder is "server-temp" and holds a mark file that says it is the
// server's. A folder of that name without the mark, and with something in
// it, is the user's and is left as it is, as is a file of that name; the
// server then takes the next free name ("server-temp-2", ...) and says so in
// its log.
//
//   scratchDir(dataDir)          the folder, made when missing
//   scratchFile(dataDir, kind)   a new name in it: <kind>-<random>.db
//   clearScratch(dataDir)        removes what an earlier run left in it

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { logLine } = require('./log');

const SCRATCH = 'server-temp';
const MARK = 'made-by-the-books-server.txt';
const MARK_TEXT = 'The books server keeps its temporary files in this folder and empties it at every start.\r\n';
// Names tried after the first before the server gives up.
const MORE_NAMES = 20;

// The folder chosen for each data folder, once per run.
const chosen = new Map();

function namesFor(dataDir) {
  return [SCRATCH, ...Array.from({ length: MORE_NAMES }, (_, i) => `${SCRATCH}-${i + 2}`)]
    .map((name) => path.join(dataDir, name));
}

// Whether the path is a folder the server may use: its own (the mark is in
// it), an empty one (made by a run that ended before the mark was written),
// or nothing yet.
function usable(dir) {
  const st = fs.lstatSync(dir, { throwIfNoEntry: false });
  if (!st) return true;
  if (!st.isDirectory()) return false;
  if (fs.lstatSync(path.join(dir, MARK), { throwIfNoEntry: false })?.isFile()) return true;
  return fs.readdirSync(dir).length === 0;
}

function choose(dataDir) {
  const names = namesFor(dataDir);
  const dir = names.find(usable);
  if (!dir) {
    throw new Error(`no folder for the server's temporary files could be made in ${dataDir}: `
      + `${names.length} names from ${SCRATCH} on are taken by files or folders of another program`);
  }
  if (dir !== names[0]) {
    logLine(1, `${names[0]} is not the server's own folder (a file or a folder of another program), `
      + `so it is left as it is; the server's temporary files go in ${dir}`);
  }
  return dir;
}

function chosenDir(dataDir) {
  let dir = chosen.get(dataDir);
  if (!dir) {
    dir = choose(dataDir);
    chosen.set(dataDir, dir);
  }
  return dir;
}

function scratchDir(dataDir) {
  const dir = chosenDir(dataDir);
  fs.mkdirSync(dir, { recursive: true });
  const mark = path.join(dir, MARK);
  if (!fs.existsSync(mark)) fs.writeFileSync(mark, MARK_TEXT);
  return dir;
}

function scratchFile(dataDir, kind) {
  return path.join(scratchDir(dataDir), `${kind}-${crypto.randomBytes(8).toString('hex')}.db`);
}

// A file that cannot be removed (another program holds it) is left for the
// next start and said in the log; the start goes on.
function clearScratch(dataDir) {
  const dir = chosenDir(dataDir);
  if (!fs.lstatSync(dir, { throwIfNoEntry: false })) return;
  for (const name of fs.readdirSync(dir)) {
    if (name === MARK) continue;
    try {
      fs.rmSync(path.join(dir, name), { recursive: true, force: true });
    } catch (err) {
      logLine(2, `a temporary file of an earlier run could not be removed: ${err.message}`);
    }
  }
}

module.exports = { SCRATCH, scratchDir, scratchFile, clearScratch };
