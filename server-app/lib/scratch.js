'use strict';
// The server's temporary files live in a folder of their own inside the data
// folder, so that nothing of the user's (a "download-notes.txt") is ever
// taken for one of them, and a start clears that folder alone.
//
// The folder is "server-temp". A file of that name, or a folder of that name
// that holds anything but the server's own files (each named by scratchFile,
// with SQLite's journal beside it), is another program's and is left as it
// is; the server then takes the next free name ("server-temp-2", ...) and
// says so in its log. Even in its own folder a start removes only files of
// those names.
//
//   scratchDir(dataDir)          the folder, made when missing
//   scratchFile(dataDir, kind)   a new name in it: <kind>-<16 hex digits>.db
//   clearScratch(dataDir)        removes what an earlier run left in it

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { logLine } = require('./log');

const SCRATCH = 'server-temp';
// Names tried after the first before the server gives up.
const MORE_NAMES = 20;
const OURS = /^[a-z]+(?:-[a-z]+)*-[0-9a-f]{16}\.db(?:-journal|-wal|-shm)?$/;

// The folder chosen for each data folder, once per run.
const chosen = new Map();

function namesFor(dataDir) {
  return [SCRATCH, ...Array.from({ length: MORE_NAMES }, (_, i) => `${SCRATCH}-${i + 2}`)]
    .map((name) => path.join(dataDir, name));
}

// Whether the path is a folder the server may use: nothing yet, or a folder
// that holds nothing but files of the server's names.
function usable(dir) {
  const st = fs.lstatSync(dir, { throwIfNoEntry: false });
  if (!st) return true;
  if (!st.isDirectory()) return false;
  return fs.readdirSync(dir, { withFileTypes: true }).every((e) => e.isFile() && OURS.test(e.name));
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
    if (!OURS.test(name)) continue;
    try {
      fs.rmSync(path.join(dir, name), { force: true });
    } catch (err) {
      logLine(2, `a temporary file of an earlier run could not be removed: ${err.message}`);
    }
  }
}

module.exports = { SCRATCH, scratchDir, scratchFile, clearScratch };
