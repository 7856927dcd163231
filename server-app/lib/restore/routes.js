'use strict';
// The routes of Backup & Restore: how each answer of lib/restore/index.js reaches
// the browser. A refusal shows the page again with its reason in the
// Backup & Restore section (or on the recovery page).

const { RefusedFile, MAX_UPLOAD_BYTES } = require('.');
const { confirmPage } = require('./pages');

// Room for the form's own lines around the file.
const FORM_SLACK_BYTES = 64 * 1024;

const pathOf = (url) => /^(?:http:\/\/[^/?#]*)?([^?#]*)/i.exec(String(url ?? ''))[1];

// The body limit of an upload of a backup; undefined for every other request.
function uploadLimit(req) {
  return req.method === 'POST' && pathOf(req.url) === '/restore' ? MAX_UPLOAD_BYTES + FORM_SLACK_BYTES : undefined;
}

function restoreRoutes(restore, { showBooks, sendHtml, readForm, SECURITY_HEADERS }) {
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
      try {
        await restore.download(res, SECURITY_HEADERS);
      } catch (err) {
        refuse(req, res, err);
      }
    },
    'POST /restore': async (req, res) => {
      try {
        sendHtml(res, 200, confirmPage(await restore.stage(req)));
      } catch (err) {
        refuse(req, res, err);
      }
    },
    'POST /restore/confirm': async (req, res) => {
      const { token } = await readForm(req);
      try {
        redirect(res, `/?restored=${restore.apply(token)}`);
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
