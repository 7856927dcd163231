'use strict';
// The check of a received file (fresh-books.js: its rows copied into fresh
// books, which are then checked) on a thread of its own (lib/apart.js), so
// that the server's one thread goes on answering meanwhile. The check has a
// limit on its memory and on its time: past either it is stopped and the
// file refused in plain words. The thread's heap is limited by V8. SQLite's
// own memory lies outside it, and the runtime's SQLite enforces no heap
// limit (it is built with its memory statistics off, which PRAGMA
// hard_heap_limit needs), so the check keeps it small by its design: small
// caches, no value longer than a few KiB held, no index or expression of
// the file ever evaluated, and a file whose schema is larger than books
// ever need refused before SQLite parses it.
//
//   await checkApart(received, fresh, label, { timeLimitMs })
//     ->  what freshBooks returns; rejects with the RefusedFile it throws,
//     or with a RefusedFile that names the limit the check passed

const { runApart, PassedLimit } = require('../apart');
const { RefusedFile } = require('../bookfile');
const { SQLITE, sqliteCode } = require('../failures');
const { freshBooks } = require('./fresh-books');
const { schemaSize, SchemaUnreadable } = require('./schema-size');

// The thread's heap: the copy holds at most the accounts and one row at a
// time in JavaScript.
const LIMITS = { maxOldGenerationSizeMb: 64, maxYoungGenerationSizeMb: 16, stackSizeMb: 4 };
// Far above the minute that books of millions of entries take.
const CHECK_MS = 10 * 60_000;
// The program's own schema takes some 4 KiB. SQLite holds a schema it reads
// in some 60 times its size: a MiB of definitions costs about 60 MiB.
const MAX_SCHEMA_BYTES = 1024 * 1024;

const notChecked = (label, why) => new RefusedFile(`"${label}" could not be checked: ${why}. Nothing was changed.`);

// A time limit as a refusal says it: in minutes from two minutes on, else
// in seconds.
function spoken(ms) {
  if (ms >= 120_000) return `${Math.round(ms / 60_000)} minutes`;
  const seconds = Math.max(1, Math.round(ms / 1000));
  return seconds === 1 ? '1 second' : `${seconds} seconds`;
}

// On the thread: the schema's size first, then the copy.
function checkReceived(received, fresh, label) {
  let schema;
  try {
    schema = schemaSize(received, { stopAt: MAX_SCHEMA_BYTES });
  } catch (err) {
    if (err instanceof SchemaUnreadable) throw new RefusedFile(`"${label}" is damaged: its list of tables cannot be read (${err.message}).`);
    throw err;
  }
  if (schema && schema.bytes > MAX_SCHEMA_BYTES) {
    throw notChecked(label, `its definitions of tables, indexes and triggers take more than ${MAX_SCHEMA_BYTES / 1024 ** 2} MiB, `
      + 'far more than books need, and reading them would need more memory than the check may take');
  }
  return freshBooks(received, fresh, label);
}

async function checkApart(received, fresh, label, { timeLimitMs = CHECK_MS } = {}) {
  try {
    return await runApart(__filename, 'checkReceived', [received, fresh, label], { resourceLimits: LIMITS, timeLimitMs });
  } catch (err) {
    if (err instanceof PassedLimit && err.limit === 'time') {
      throw notChecked(label, `its check took longer than ${spoken(timeLimitMs)} and was stopped`);
    }
    if (err instanceof PassedLimit || sqliteCode(err) === SQLITE.NOMEM) throw notChecked(label, 'its check needed more memory than it may take, and was stopped');
    if (err.kind === 'RefusedFile') throw new RefusedFile(err.message);
    throw err;
  }
}

module.exports = { checkApart, checkReceived, CHECK_MS };
