'use strict';
// node migrate_copy.js <server-app folder> <db>: migrates books as a restore
// of a backup does, through the server's own migration, and prints the
// version they had.
const path = require('node:path');
const { DatabaseSync } = require('node:sqlite');

const [app, file] = process.argv.slice(2);
const { migrateBooks } = require(path.join(app, 'lib', 'books.js'));
const db = new DatabaseSync(file);
process.stdout.write(`migrated from ${migrateBooks(db)}\n`);
db.close();
