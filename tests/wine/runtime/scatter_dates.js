'use strict';
// node scatter_dates.js <db>: gives the entries dates spread over ten years
// in an order other than their ids', as books typed in late or taken over
// from another program have them. The date index is made again with the
// program's own statement; the totals do not change.
const { DatabaseSync } = require('node:sqlite');

const db = new DatabaseSync(process.argv[2]);
db.exec(`
  BEGIN;
  DROP INDEX entries_by_date;
  UPDATE entries SET date = date('2015-01-01', '+' || ((id * 7919) % 3650) || ' days');
  CREATE INDEX entries_by_date ON entries (date, id);
  COMMIT;`);
db.close();
