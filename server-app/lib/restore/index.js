'use strict';
// Backup & Restore from the program's page.
//
// A download is made by lib/download.js.
//
// A restore takes two requests, so that no single careless click replaces
// the books. The upload is received into the server's temporary folder, and
// its rows (never the file itself) are copied into fresh books of the
// program's own layout, which are then checked (fresh-books.js); a page shows
// what the file held beside what the books hold now. Only its confirm
// button, which carries a token bound to those fresh books, replaces the
// books, in steps that each undo themselves when they fail: the books are
// closed and kept as an exact copy (written under a temporary name, renamed
// when whole), the fresh books are renamed over app.db (its stale journal
// files removed), and the books are opened again.

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { receiveFile, UploadError } = require('../upload');
const { RefusedFile, copyExactly, replaceFile, freeName } = require('../bookfile');
const { checkApart } = require('./check-worker');
const { HIDDEN } = require('../input');
const { logLine } = require('../log');
const { createDownload } = require('../download');
const { scratchFile, clearScratch } = require('../scratch');

// The books of many years are far below this; the received file lies on the
// disk, not in memory.
const MAX_UPLOAD_BYTES = 4 * 1024 ** 3;
// How long a checked file waits for its confirmation.
const STAGED_MS = 15 * 60_000;

const KEPT_PREFIX = 'app-before-restore';

const hex = (bytes) => crypto.randomBytes(bytes).toString('hex');
const count = (n, one, many) => `${n.toLocaleString('en-US')} ${n === 1 ? one : many}`;

const BUSY_WITH_DOWNLOAD = 'A backup is being downloaded from the books right now, so they could not be replaced. '
  + 'Nothing was changed; please confirm again once the download is done.';

const DENIED = new Set(['EPERM', 'EACCES', 'EROFS']);

// Whether Windows denies this account changes to app.db or to its folder:
// the file opened for writing, and a file made and removed beside it.
function deniedAccess(file) {
  const tries = [
    () => fs.closeSync(fs.openSync(file, 'r+')),
    () => {
      const probe = path.join(path.dirname(file), `.write-probe-${hex(4)}`);
      fs.closeSync(fs.openSync(probe, 'wx'));
      fs.rmSync(probe);
    },
  ];
  for (const t of tries) {
    try {
      t();
    } catch (err) {
      if (DENIED.has(err.code)) return true;
    }
  }
  return false;
}

// Why app.db could not be replaced. Windows refuses a rename over a file
// that a handle holds open (the server's own, for a download, or another
// program's) with a sharing violation or an access denial alike, so an
// access denial is told apart by trying the file and its folder: where they
// can be changed, the refusal was a handle, and a retry can work.
function replaceRefusal(err, { file, downloads }) {
  if (!['EBUSY', 'EPERM', 'EACCES'].includes(err.code)) {
    return { retry: false, message: `The books file could not be replaced (${err.message}). Nothing was changed.` };
  }
  if (downloads > 0) return { retry: true, message: BUSY_WITH_DOWNLOAD };
  if (err.code !== 'EBUSY' && deniedAccess(file)) {
    return {
      retry: false,
      message: `Windows denied access to the books file, so it could not be replaced (${err.message}). `
        + 'Nothing was changed. Make sure that app.db and its folder are not read-only and that your Windows account '
        + 'may change them, then choose the backup file again.',
    };
  }
  return {
    retry: true,
    message: 'Another program has the books file open (a backup may still be running), so it could not be replaced. '
      + 'Nothing was changed; please try again in a moment.',
  };
}

// A file name as the pages show it: characters that would make it look
// other than it is (a right-to-left override, say) are shown as U+FFFD.
const HIDDEN_ALL = new RegExp(HIDDEN.source, 'gu');
const shownName = (name) => String(name).replace(HIDDEN_ALL, '\uFFFD');

// Removes a file of ours; one that cannot be removed now is cleared with the
// server's temporary folder at the next start.
function removeQuietly(file) {
  try {
    fs.rmSync(file, { force: true });
  } catch {
    // left for the next start
  }
}

function createRestore({ shelf, dataDir, file, checkMs }) {
  let staged = null;
  let notice = null;

  function forget(s) {
    if (!s) return;
    clearTimeout(s.timer);
    removeQuietly(s.path);
    if (staged === s) staged = null;
  }

  // Files of ours left by a server that was ended half-way.
  function clearLeftovers() {
    clearScratch(dataDir);
  }

  const download = createDownload({ shelf, dataDir, file });

  // One upload and its check at a time: a second one meanwhile is refused at
  // once, before its file is taken in.
  let checking = false;

  // Receives the file, copies its rows into fresh books and checks them;
  // returns what the confirm page shows. Only the fresh books are kept for
  // the confirmation: the received file is removed as soon as it is read.
  async function stage(req) {
    if (checking) {
      throw new RefusedFile('Another backup file is being received or checked right now. Nothing was changed; '
        + 'please choose the file again once that is done.');
    }
    const received = scratchFile(dataDir, 'restore-upload');
    const fresh = scratchFile(dataDir, 'restore-fresh');
    checking = true;
    try {
      let upload;
      try {
        upload = await receiveFile(req, { field: 'backup', dest: received, maxBytes: MAX_UPLOAD_BYTES });
      } catch (err) {
        if (err instanceof UploadError) throw new RefusedFile(err.message);
        throw new RefusedFile(`The file could not be received into ${dataDir} (${err.message}). Nothing was changed.`);
      }
      const name = shownName(upload.name);
      logLine(1, `restore: checking the rows of "${name}" (${upload.size} bytes)`);
      const facts = await checkApart(received, fresh, name, { timeLimitMs: checkMs });
      logLine(1, `restore: "${name}" holds ${facts.accounts} accounts and ${facts.entries} entries`);
      // One restore waits at a time: a file chosen later takes the place of
      // an earlier one.
      forget(staged);
      const { mtimeMs, size } = fs.statSync(fresh);
      const s = { token: hex(16), path: fresh, name, size, mtimeMs, facts };
      wait(s);
      const now = shelf.isOpen ? { accounts: shelf.books.accounts().length, entries: shelf.books.entryCount() } : null;
      return { token: s.token, name: s.name, facts, now, damaged: shelf.damaged };
    } catch (err) {
      removeQuietly(fresh);
      throw err;
    } finally {
      removeQuietly(received);
      checking = false;
    }
  }

  function wait(s) {
    s.timer = setTimeout(() => forget(s), STAGED_MS);
    s.timer.unref();
    staged = s;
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

  // The books back in use after a step that failed, where they were sound.
  // Books that cannot be opened again (their file made read-only meanwhile)
  // must not hide the refusal that is on its way: that is logged, and the
  // next request meets it.
  function reopen(damaged) {
    if (damaged || shelf.isOpen) return;
    try {
      shelf.open();
    } catch (err) {
      logLine(2, `restore: the books could not be opened again after a refused restore: ${err.message}`);
    }
  }

  // Closes the books and keeps an exact copy of them in the data folder,
  // written under a name of the server's own and renamed to the name the
  // page gives only once it is whole. Returns { name, path }; for damaged
  // books, the copy kept of them at the start.
  function keepBooks(damaged) {
    if (damaged) return { name: damaged.copy, path: null };
    const name = freeName(dataDir, KEPT_PREFIX);
    const kept = path.join(dataDir, name);
    const partial = scratchFile(dataDir, 'kept');
    shelf.close();
    try {
      logLine(1, `restore: keeping a copy of the books as ${name}`);
      copyExactly(file, partial);
      replaceFile(partial, kept);
      return { name, path: kept };
    } catch (err) {
      removeQuietly(partial);
      reopen(damaged);
      throw new RefusedFile(`Your books could not be copied before the restore (${err.message}). Nothing was changed.`);
    }
  }

  // The fresh books take the place of app.db. A refusal here asks for a
  // retry only where one can work, and then the confirmation waits again.
  function putInPlace(s, kept, damaged) {
    try {
      logLine(1, 'restore: putting the restored books in place');
      replaceFile(s.path, file);
    } catch (err) {
      if (kept.path) removeQuietly(kept.path);
      reopen(damaged);
      const why = replaceRefusal(err, { file, downloads: s.downloads });
      if (why.retry) wait(s);
      throw new RefusedFile(why.message);
    }
  }

  // The restored books opened; where they cannot be, the books as they were
  // go back in their place.
  function openRestored(s, kept, damaged) {
    try {
      shelf.open();
    } catch (err) {
      // Damaged books go back as they were, and the recovery page stays.
      putBack(damaged ? path.join(dataDir, damaged.copy) : kept.path);
      reopen(damaged);
      if (!damaged) removeQuietly(kept.path);
      throw new RefusedFile(`"${s.name}" could not be opened as the books (${err.message}). Your books are as they were.`);
    }
    logLine(1, 'restore: the restored books are open');
  }

  // Puts the books back as they were, from the copy kept of them.
  function putBack(keptPath) {
    const back = scratchFile(dataDir, 'put-back');
    copyExactly(keptPath, back);
    replaceFile(back, file);
  }

  // Replaces the books with the confirmed fresh books; returns the notice's
  // id. `downloads`: how many downloads hold the books open right now.
  function apply(token, { downloads = 0 } = {}) {
    const s = takeStaged(token);
    s.downloads = downloads;
    const damaged = shelf.damaged;
    try {
      const st = fs.statSync(s.path, { throwIfNoEntry: false });
      if (!st || st.size !== s.size || st.mtimeMs !== s.mtimeMs) {
        throw new RefusedFile(`"${s.name}" was changed on the disk after it was checked. Nothing was changed; please choose it again.`);
      }
      if (downloads > 0) {
        wait(s);
        throw new RefusedFile(BUSY_WITH_DOWNLOAD);
      }
      const kept = keepBooks(damaged);
      putInPlace(s, kept, damaged);
      openRestored(s, kept, damaged);
      notice = { id: hex(8), message: restoredMessage(s, kept, damaged) };
      return notice.id;
    } finally {
      // Whatever went wrong, sound books stay open for the next request.
      if (!shelf.isOpen && !shelf.damaged) {
        try {
          shelf.open();
        } catch {
          // the error on its way out is the one to report
        }
      }
      if (staged !== s) removeQuietly(s.path);
    }
  }

  function restoredMessage(s, kept, damaged) {
    const where = `in the data folder ${dataDir}`;
    const before = damaged ? `The damaged books file is kept as ${kept.name} ${where}.`
      : `Your books as they were before are kept as ${kept.name} ${where}.`;
    return `Your books were restored from "${s.name}": ${count(s.facts.accounts, 'account', 'accounts')} and `
      + `${count(s.facts.entries, 'entry', 'entries')}. ${before}`;
  }

  const noticeFor = (id) => (notice && id === notice.id ? notice.message : undefined);

  return { clearLeftovers, download, stage, apply, cancel, noticeFor, dataDir, MAX_UPLOAD_BYTES };
}

module.exports = { createRestore, RefusedFile, MAX_UPLOAD_BYTES };
