'use strict';
// node journal_order.js <db>: the ids of the journal's entries, newest first
// (by date, then by id), one a line, read without the server's code.
const { DatabaseSync } = require('node:sqlite');

const db = new DatabaseSync(process.argv[2], { readOnly: true });
const ids = db.prepare('SELECT id, date FROM entries').all()
  .sort((a, b) => (a.date === b.date ? b.id - a.id : a.date < b.date ? 1 : -1))
  .map((e) => e.id);
process.stdout.write(ids.length ? `${ids.join('\n')}\n` : '');
db.close();
