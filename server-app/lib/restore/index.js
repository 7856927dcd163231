'use strict';
// Backup & Restore from the program's page.
//
// A download is a consistent copy made by SQLite's online backup into a file
// of its own in the data folder, sent and then removed.
//
// A restore takes two requests, so that no single careless click replaces
// the books: the upload is received into the data folder and checked, and a
// page shows what the file holds beside what the books hold now; only its
// confirm button, which carries a token bound to that one received file,
// replaces them. Then, in one go with nothing else running in between:
// the books are closed and kept as an exact copy, the received file is
// written through and renamed over app.db (its stale journal files removed),
// and the books are opened again. Any step that fails leaves app.db as it was
// and open.

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { DatabaseSync, backup } = require('node:sqlite');
const { receiveFile, UploadError } = require('../upload');
const { RefusedFile, copyExactly, replaceFile, freeName, stampedName } = require('../bookfile');
const { inspectApart } = require('./check-worker');
const { scratchFile, clearScratch } = require('../scratch');

// The books of many years are far below this; the received file lies on the
// disk, not in memory.
const MAX_UPLOAD_BYTES = 4 * 1024 ** 3;
// How long a checked file waits for its confirmation.
const STAGED_MS = 15 * 60_000;
// All pages in one step: a step that copies part of the file starts over
// whenever the server commits in between.
const ALL_PAGES = 2 ** 30;
const DOWNLOAD_LOCK_WAIT_MS = 5000;

const KEPT_PREFIX = 'app-before-restore';
const BACKUP_STEM = 'vorna-accounting';

const hex = (bytes) => crypto.randomBytes(bytes).toString('hex');
const count = (n, one, many) => `${n.toLocaleString('en-US')} ${n === 1 ? one : many}`;

// What a file system says when another program has the file open.
const IN_USE = new Set(['EBUSY', 'EPERM', 'EACCES']);

function createRestore({ shelf, dataDir, file }) {
  let staged = null;
  let notice = null;

  function forget(s) {
    if (!s) return;
    clearTimeout(s.timer);
    fs.rmSync(s.path, { force: true });
    if (staged === s) staged = null;
  }

  // Files of ours left by a server that was ended half-way.
  function clearLeftovers() {
    clearScratch(dataDir);
  }

  async function download(res, headers) {
    if (!shelf.isOpen) throw new RefusedFile('There are no books to download: the books file is damaged.');
    const name = stampedName(BACKUP_STEM);
    const copy = scratchFile(dataDir, 'download');
    // A connection of its own, so that the server's goes on answering while
    // the copy is made on another thread.
    const source = new DatabaseSync(file, { readOnly: true });
    try {
      source.exec(`PRAGMA busy_timeout = ${DOWNLOAD_LOCK_WAIT_MS}`);
      await backup(source, copy, { rate: ALL_PAGES });
    } catch (err) {
      fs.rmSync(copy, { force: true });
      throw err;
    } finally {
      source.close();
    }
    const { size } = fs.statSync(copy);
    const stream = fs.createReadStream(copy);
    stream.once('close', () => fs.rm(copy, { force: true }, () => {}));
    stream.once('error', () => res.destroy());
    res.once('close', () => stream.destroy());
    res.writeHead(200, {
      ...headers,
      'Content-Type': 'application/vnd.sqlite3',
      'Content-Length': size,
      'Content-Disposition': `attachment; filename="${name}"`,
    });
    stream.pipe(res);
  }

  // Receives and checks the file; returns what the confirm page shows.
  async function stage(req) {
    const received = scratchFile(dataDir, 'restore-upload');
    let upload;
    try {
      upload = await receiveFile(req, { field: 'backup', dest: received, maxBytes: MAX_UPLOAD_BYTES });
    } catch (err) {
      if (err instanceof UploadError) throw new RefusedFile(err.message);
      throw new RefusedFile(`The file could not be received into ${dataDir} (${err.message}). Nothing was changed.`);
    }
    let facts;
    try {
      facts = await inspectApart(received, upload.name);
    } catch (err) {
      fs.rmSync(received, { force: true });
      throw err;
    }
    // One restore waits at a time: a file chosen later takes the place of
    // an earlier one.
    forget(staged);
    const { mtimeMs, size } = fs.statSync(received);
    const s = { token: hex(16), path: received, name: upload.name, size, mtimeMs, facts };
    s.timer = setTimeout(() => forget(s), STAGED_MS);
    s.timer.unref();
    staged = s;
    const now = shelf.isOpen ? { accounts: shelf.books.accounts().length, entries: shelf.books.entryCount() } : null;
    return { token: s.token, name: s.name, facts, now, damaged: shelf.damaged };
  }

  function takeStaged(token) {
    const s = staged;
    const given = Buffer.from(String(token ?? ''));
    const ours = Buffer.from(s?.token ?? '');
    if (!s || given.length !== ours.length || !crypto.timingSafeEqual(given, ours)) {
      throw new RefusedFile('This restore is no longer waiting (it waited too long, or another file was chosen since). '
        + 'Nothing was changed; please choose the backup file again.');
    }
    clearTimeout(s.timer);
    staged = null;
    return s;
  }

  function cancel(token) {
    if (staged && staged.token === String(token ?? '')) forget(staged);
  }

  // Puts the books back as they were, from the copy kept of them, after a
  // later step failed.
  function putBack(keptPath) {
    const back = scratchFile(dataDir, 'put-back');
    copyExactly(keptPath, back);
    replaceFile(back, file);
  }

  // Replaces the books with the confirmed file; returns the notice's id.
  function apply(token) {
    const s = takeStaged(token);
    try {
      const st = fs.statSync(s.path, { throwIfNoEntry: false });
      if (!st || st.size !== s.size || st.mtimeMs !== s.mtimeMs) {
        throw new RefusedFile(`"${s.name}" was changed on the disk after it was checked. Nothing was changed; please choose it again.`);
      }
      const damaged = shelf.damaged;
      let kept = damaged?.copy;
      let keptPath;
      if (shelf.isOpen) {
        kept = freeName(dataDir, KEPT_PREFIX);
        keptPath = path.join(dataDir, kept);
        shelf.close();
        try {
          copyExactly(file, keptPath);
        } catch (err) {
          fs.rmSync(keptPath, { force: true });
          shelf.open();
          throw new RefusedFile(`Your books could not be copied before the restore (${err.message}). Nothing was changed.`);
        }
      }
      try {
        replaceFile(s.path, file);
      } catch (err) {
        if (keptPath) fs.rmSync(keptPath, { force: true });
        if (!damaged) shelf.open();
        throw new RefusedFile(IN_USE.has(err.code)
          ? 'Another program has the books file open (a backup may still be running), so it could not be replaced. '
            + 'Nothing was changed; please try again in a moment.'
          : `The books file could not be replaced (${err.message}). Nothing was changed.`);
      }
      try {
        shelf.open();
      } catch (err) {
        // Damaged books go back as they were, and the recovery page stays.
        if (damaged) {
          putBack(path.join(dataDir, damaged.copy));
        } else {
          putBack(keptPath);
          shelf.open();
          fs.rmSync(keptPath, { force: true });
        }
        throw new RefusedFile(`"${s.name}" could not be opened as the books (${err.message}). Your books are as they were.`);
      }
      const where = `in the data folder ${dataDir}`;
      const before = damaged ? `The damaged books file is kept as ${kept} ${where}.`
        : `Your books as they were before are kept as ${kept} ${where}.`;
      notice = {
        id: hex(8),
        message: `Your books were restored from "${s.name}": ${count(s.facts.accounts, 'account', 'accounts')} and `
          + `${count(s.facts.entries, 'entry', 'entries')}. ${before}`,
      };
      return notice.id;
    } catch (err) {
      // A refusal is the page's to show. Anything else after the books were
      // closed must still leave them open for the next request.
      if (!shelf.isOpen && !shelf.damaged) {
        try {
          shelf.open();
        } catch {
          // the error below is the one to report
        }
      }
      throw err;
    } finally {
      fs.rmSync(s.path, { force: true });
    }
  }

  const noticeFor = (id) => (notice && id === notice.id ? notice.message : undefined);

  return { clearLeftovers, download, stage, apply, cancel, noticeFor, MAX_UPLOAD_BYTES };
}

module.exports = { createRestore, RefusedFile, MAX_UPLOAD_BYTES };
