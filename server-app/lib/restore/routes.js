'use strict';
// The routes of Backup & Restore: how each answer of lib/restore/index.js reaches
// the browser. A refusal shows the page again with its reason in the
// Backup & Restore section (or on the recovery page).

const { RefusedFile, MAX_UPLOAD_BYTES } = require('./index');
const { confirmPage } = require('./pages');
const { SQLITE, sqliteCode } = require('../failures');

// Room for the form's own lines around the file.
const FORM_SLACK_BYTES = 64 * 1024;

const pathOf = (url) => /^(?:http:\/\/[^/?#]*)?([^?#]*)/i.exec(String(url ?? ''))[1];

// The body limit of an upload of a backup; undefined for every other request.
function uploadLimit(req) {
  return req.method === 'POST' && pathOf(req.url) === '/restore' ? MAX_UPLOAD_BYTES + FORM_SLACK_BYTES : undefined;
}

// What a file system or SQLite reports for a folder where no file can be made.
const UNWRITABLE = new Set(['EACCES', 'EPERM', 'EROFS', 'ENOTDIR', 'EEXIST']);

// A download that failed because of its data folder, in words that say so:
// its copy is made there before it is sent, and the books are untouched.
function downloadRefusal(err, dataDir) {
  const code = sqliteCode(err);
  if (code === SQLITE.FULL || err?.code === 'ENOSPC') {
    return new RefusedFile(`The backup could not be made: the disk that holds the data folder ${dataDir} is full, `
      + 'and the copy of the books is made there before it is sent. Your books are as they were.');
  }
  if (code === SQLITE.CANTOPEN || code === SQLITE.READONLY || code === SQLITE.PERM || UNWRITABLE.has(err?.code)) {
    return new RefusedFile(`The backup could not be made: the data folder ${dataDir} cannot be written (${err.message}), `
      + 'and the copy of the books is made there before it is sent. Your books are as they were.');
  }
  return err;
}

function restoreRoutes(restore, { showBooks, sendHtml, readForm, SECURITY_HEADERS }) {
  // Downloads whose copy is being made: each holds the books file open.
  let downloads = 0;

  function refuse(req, res, err) {
    if (!(err instanceof RefusedFile)) throw err;
    // The rest of a body that was refused half-way is not read.
    if (!req.complete) res.setHeader('Connection', 'close');
    showBooks(res, 400, { problem: { form: 'restore', message: err.message } });
  }

  function redirect(res, to) {
    res.writeHead(303, { ...SECURITY_HEADERS, Location: to, 'Content-Length': 0 });
    res.end();
  }

  return {
    'POST /backup': async (req, res) => {
      downloads += 1;
      try {
        await restore.download(res, SECURITY_HEADERS);
      } catch (err) {
        refuse(req, res, downloadRefusal(err, restore.dataDir));
      } finally {
        downloads -= 1;
      }
    },
    'POST /restore': async (req, res) => {
      try {
        const staged = await restore.stage(req);
        // A client that went away during the check never sees the token:
        // its file goes at once, not after the wait for a confirmation.
        if (res.destroyed) {
          restore.cancel(staged.token);
          return;
        }
        sendHtml(res, 200, confirmPage(staged));
      } catch (err) {
        refuse(req, res, err);
      }
    },
    'POST /restore/confirm': async (req, res) => {
      const { token } = await readForm(req);
      try {
        redirect(res, `/?restored=${restore.apply(token, { downloads })}`);
      } catch (err) {
        refuse(req, res, err);
      }
    },
    'POST /restore/cancel': async (req, res) => {
      restore.cancel((await readForm(req)).token);
      redirect(res, '/');
    },
  };
}

module.exports = { restoreRoutes, uploadLimit };
