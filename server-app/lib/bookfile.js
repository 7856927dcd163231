'use strict';
// Books files as files: exact copies, and the names of the copies the server
// makes in the data folder.
//
//   RefusedFile                a file refused, with the reason for the user
//   copyExactly(from, to)      a byte-for-byte copy, written through to the disk
//   replaceFile(from, to)      `from` (in the same folder) takes the place of `to`
//   stampedName(prefix, date)  prefix-YYYYMMDD-HHMMSS.db, in local time
//   stampOf(name)              the time such a name was made at
//   sameBytes(a, b)            whether two files hold the same bytes

const fs = require('node:fs');
const path = require('node:path');
const { SQLITE, sqliteCode } = require('./failures');

class RefusedFile extends Error {}

// A file that is not, or no longer, a database.
function isDamage(err) {
  const code = sqliteCode(err);
  return code === SQLITE.CORRUPT || code === SQLITE.NOTADB;
}

// Written through before it counts: a copy that sits in the disk's cache is
// lost with the power.
function flush(file) {
  const fd = fs.openSync(file, 'r+');
  try {
    fs.fsyncSync(fd);
  } finally {
    fs.closeSync(fd);
  }
}

// The folder's own entry for a renamed file. Windows has no such flush for a
// folder and refuses to open one this way; there NTFS's own log keeps it.
function flushFolder(folder) {
  let fd;
  try {
    fd = fs.openSync(folder, 'r');
    fs.fsyncSync(fd);
  } catch {
    // nothing more to do where folders cannot be flushed
  } finally {
    if (fd !== undefined) fs.closeSync(fd);
  }
}

// A copy cut short (a full disk) is removed, never left looking whole.
function copyExactly(from, to) {
  try {
    fs.copyFileSync(from, to, fs.constants.COPYFILE_EXCL);
    flush(to);
  } catch (err) {
    if (err.code !== 'EEXIST') fs.rmSync(to, { force: true });
    throw err;
  }
}

// The files SQLite keeps beside a database. Left beside a new file under the
// old name, a journal would be rolled into it the next time it is opened.
const companions = (file) => [`${file}-journal`, `${file}-wal`, `${file}-shm`];

function replaceFile(from, to) {
  flush(from);
  for (const f of companions(to)) fs.rmSync(f, { force: true });
  fs.renameSync(from, to);
  flushFolder(path.dirname(to));
}

function stampedName(prefix, date = new Date()) {
  const two = (n) => String(n).padStart(2, '0');
  const day = `${date.getFullYear()}${two(date.getMonth() + 1)}${two(date.getDate())}`;
  const time = `${two(date.getHours())}${two(date.getMinutes())}${two(date.getSeconds())}`;
  return `${prefix}-${day}-${time}.db`;
}

// The local time a stamped name was made at; undefined for another name.
function stampOf(name) {
  const m = /-(\d{4})(\d{2})(\d{2})-(\d{2})(\d{2})(\d{2})(?:-\d+)?\.db$/.exec(name);
  return m ? new Date(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]) : undefined;
}

// A name of that form in the folder that no file has yet, nor with any of
// the suffixes after it: a second one in the same second gets -2, -3, ...
// before the extension.
function freeName(folder, prefix, date, suffixes = ['']) {
  const base = stampedName(prefix, date);
  for (let n = 1; ; n += 1) {
    const name = n === 1 ? base : base.replace(/\.db$/, `-${n}.db`);
    if (!suffixes.some((s) => fs.existsSync(path.join(folder, name + s)))) return name;
  }
}

// Whether two files hold the same bytes.
function sameBytes(a, b) {
  const fa = fs.openSync(a, 'r');
  try {
    const fb = fs.openSync(b, 'r');
    try {
      if (fs.fstatSync(fa).size !== fs.fstatSync(fb).size) return false;
      const ba = Buffer.alloc(1 << 20);
      const bb = Buffer.alloc(1 << 20);
      for (let at = 0; ; at += ba.length) {
        const na = fs.readSync(fa, ba, 0, ba.length, at);
        const nb = fs.readSync(fb, bb, 0, bb.length, at);
        if (na !== nb || !ba.subarray(0, na).equals(bb.subarray(0, nb))) return false;
        if (na === 0) return true;
      }
    } finally {
      fs.closeSync(fb);
    }
  } finally {
    fs.closeSync(fa);
  }
}

module.exports = {
  RefusedFile, isDamage, copyExactly, replaceFile, companions, stampedName, stampOf, freeName, flush,
  flushFolder, sameBytes,
};
