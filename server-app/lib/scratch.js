'use strict';
// The server's temporary files live in a folder of their own inside the data
// folder, so that nothing of the user's (a "download-notes.txt") is ever
// taken for one of them, and a start clears that folder alone.
//
//   scratchDir(dataDir)          the folder, made when missing
//   scratchFile(dataDir, kind)   a new name in it: <kind>-<random>.db
//   clearScratch(dataDir)        removes what an earlier run left in it

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

const SCRATCH = 'server-temp';

function scratchDir(dataDir) {
  const dir = path.join(dataDir, SCRATCH);
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

function scratchFile(dataDir, kind) {
  return path.join(scratchDir(dataDir), `${kind}-${crypto.randomBytes(8).toString('hex')}.db`);
}

function clearScratch(dataDir) {
  const dir = path.join(dataDir, SCRATCH);
  const st = fs.lstatSync(dir, { throwIfNoEntry: false });
  if (!st) return;
  // Only a folder of that name is ours; a file of the user's under it is left.
  if (!st.isDirectory()) return;
  for (const name of fs.readdirSync(dir)) fs.rmSync(path.join(dir, name), { recursive: true, force: true });
}

module.exports = { SCRATCH, scratchDir, scratchFile, clearScratch };
