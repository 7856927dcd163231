'use strict';
// Receives one file from a web form (multipart/form-data) straight into a
// file on the disk: a backup of the books may be hundreds of megabytes, and
// none of it is ever held whole in memory.
//
//   receiveFile(req, { field, dest, maxBytes })  ->  { name, size }
// `name` is the file's name as the browser gave it (its last part only).
// Anything that is not one whole file under `field` rejects with an
// UploadError whose message is for the user, and `dest` is removed.

const fs = require('node:fs');

class UploadError extends Error {
  constructor(message, status = 400) {
    super(message);
    this.status = status;
  }
}

const MAX_PART_HEADERS = 8 * 1024;
const MAX_OTHER_FIELD = 1024;
const CRLF = Buffer.from('\r\n');

function boundaryOf(contentType) {
  const type = String(contentType ?? '');
  if (type.split(';')[0].trim().toLowerCase() !== 'multipart/form-data') return undefined;
  const m = /;\s*boundary=(?:"([^"]{1,70})"|([^\s;"]{1,70}))/i.exec(type);
  return m ? (m[1] ?? m[2]) : undefined;
}

// The name a browser sends, without any folder and without characters that
// could not be shown.
function cleanName(raw) {
  const base = String(raw).split(/[\\/]/).pop();
  const shown = [...base].filter((c) => c >= ' ' && c !== '\u007f').join('').trim();
  return [...shown].slice(0, 120).join('');
}

function partHeaders(text) {
  const headers = {};
  for (const line of text.split('\r\n')) {
    const colon = line.indexOf(':');
    if (colon > 0) headers[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim();
  }
  const disposition = headers['content-disposition'] ?? '';
  const field = /;\s*name="([^"]*)"/i.exec(disposition)?.[1];
  const file = /;\s*filename="([^"]*)"/i.exec(disposition)?.[1];
  return { field, file };
}

function receiveFile(req, { field, dest, maxBytes }) {
  const boundary = boundaryOf(req.headers['content-type']);
  if (!boundary) return Promise.reject(new UploadError('Send the backup file with the page\'s own form.', 415));
  if (Number(req.headers['content-length'] ?? 0) > maxBytes + MAX_PART_HEADERS) {
    return Promise.reject(new UploadError('The file is larger than any books this program can restore.', 413));
  }
  const delimiter = Buffer.from(`\r\n--${boundary}`);

  return new Promise((resolve, reject) => {
    const out = fs.createWriteStream(dest, { flags: 'wx' });
    // The body starts with a delimiter that has no line break before it.
    let buf = CRLF;
    let state = 'seek';
    let part = null;
    let name;
    let size = 0;
    let files = 0;
    let settled = false;

    const fail = (err) => {
      if (settled) return;
      settled = true;
      req.off('data', onData);
      req.resume();
      const remove = () => fs.rm(dest, { force: true }, () => reject(err));
      if (out.closed) remove();
      else out.once('close', remove);
      out.destroy();
    };

    const write = (chunk) => {
      if (!chunk.length) return;
      if (part?.file) {
        size += chunk.length;
        if (size > maxBytes) throw new UploadError('The file is larger than any books this program can restore.', 413);
        if (!out.write(chunk)) {
          req.pause();
          out.once('drain', () => req.resume());
        }
      } else if (part) {
        part.length += chunk.length;
        if (part.length > MAX_OTHER_FIELD) throw new UploadError('The form holds more than a backup file.');
      }
    };

    // Takes what it can from buf; returns false when it needs more bytes.
    const step = () => {
      if (state === 'seek' || state === 'body') {
        const at = buf.indexOf(delimiter);
        if (at < 0) {
          // Keep what could be the start of a delimiter split across reads.
          const keep = Math.min(buf.length, delimiter.length - 1);
          if (state === 'body') write(buf.subarray(0, buf.length - keep));
          buf = buf.subarray(buf.length - keep);
          return false;
        }
        if (state === 'body') write(buf.subarray(0, at));
        buf = buf.subarray(at + delimiter.length);
        part = null;
        state = 'after';
        return true;
      }
      if (state === 'after') {
        if (buf.length < 2) return false;
        const two = buf.subarray(0, 2).toString('latin1');
        buf = buf.subarray(2);
        if (two === '--') state = 'done';
        else if (two === '\r\n') state = 'headers';
        else throw new UploadError('The form did not arrive in a form this program reads.');
        return true;
      }
      if (state === 'headers') {
        const end = buf.indexOf('\r\n\r\n');
        if (end < 0) {
          if (buf.length > MAX_PART_HEADERS) throw new UploadError('The form did not arrive in a form this program reads.');
          return false;
        }
        const { field: partField, file } = partHeaders(buf.subarray(0, end).toString('utf8'));
        buf = buf.subarray(end + 4);
        if (file !== undefined && partField === field) {
          files += 1;
          if (files > 1) throw new UploadError('Choose one backup file.');
          name = cleanName(file);
          part = { file: true };
        } else {
          part = { file: false, length: 0 };
        }
        state = 'body';
        return true;
      }
      // done: whatever follows the last delimiter is not part of the form.
      buf = Buffer.alloc(0);
      return false;
    };

    function onData(chunk) {
      if (settled) return;
      try {
        buf = buf.length ? Buffer.concat([buf, chunk]) : chunk;
        while (step());
      } catch (err) {
        fail(err);
      }
    }

    req.on('data', onData);
    let ended = false;
    req.on('end', () => {
      ended = true;
      if (settled) return;
      if (state !== 'done') {
        fail(new UploadError('The file did not arrive whole. Nothing was changed; please choose it again.'));
        return;
      }
      if (files === 0 || !name || size === 0) {
        fail(new UploadError('Choose a backup file first.'));
        return;
      }
      // Done once the last byte is on the disk; a write that fails there
      // (a full disk) still fails the upload.
      out.end();
      out.once('finish', () => {
        if (settled) return;
        settled = true;
        resolve({ name, size });
      });
    });
    // A client that goes away before the end of its body gets no answer. Its
    // whole body may have reached the server and still be waiting to be read
    // (the disk was slower); that read never comes, so the upload fails too.
    req.on('close', () => {
      if (!ended) fail(new UploadError('The file did not arrive whole.'));
    });
    out.on('error', (err) => fail(err));
  });
}

module.exports = { receiveFile, UploadError };
