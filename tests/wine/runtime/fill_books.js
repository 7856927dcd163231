'use strict';
// node fill_books.js <db> <count> <cents>: adds <count> entries of <cents>
// from Sales to Cash in one transaction, as another program could.
const { DatabaseSync } = require('node:sqlite');

const [file, count, cents] = process.argv.slice(2);
const db = new DatabaseSync(file);
const id = (name) => db.prepare('SELECT id FROM accounts WHERE name = ?').get(name).id;
const [cash, sales] = [id('Cash'), id('Sales')];
const add = db.prepare(`INSERT INTO entries (date, description, debit_account, credit_account, amount_cents)
                        VALUES ('2024-01-01', 'Filled', ?, ?, ?)`);
db.exec('BEGIN');
for (let i = 0; i < Number(count); i += 1) add.run(cash, sales, Number(cents));
db.exec('COMMIT');
db.close();
