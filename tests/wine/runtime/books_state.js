'use strict';
// node books_state.js <db> <description>: what a crash test needs to know of
// a books file, read without the server's code: "integrity <result>",
// "entries <n>" and "holds <description>: yes|no".
const { DatabaseSync } = require('node:sqlite');

const [file, description] = process.argv.slice(2);
const db = new DatabaseSync(file, { readOnly: true });
const { integrity_check: integrity } = db.prepare('PRAGMA integrity_check').get();
const { n } = db.prepare('SELECT count(*) AS n FROM entries').get();
const holds = db.prepare('SELECT 1 FROM entries WHERE description = ?').get(description) ? 'yes' : 'no';
process.stdout.write(`integrity ${integrity}\nentries ${n}\nholds ${description}: ${holds}\n`);
db.close();
