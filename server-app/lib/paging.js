'use strict';
// The journal's pages in addresses: which page a request asks for, and the
// cursor that names the place between two pages.
//
//   (nothing)                 the newest entries
//   before=<cursor>           the entries just older than the cursor
//   after=<cursor>            the entries just newer than the cursor
//   oldest                    the oldest entries
//   limit=<n>                 entries a page (the API only; 1 to its largest)
// A cursor is an entry's date and id, "2024-03-01.57": the journal's own
// order, so that the next page starts right after the last one shown.

const { InputError } = require('./input');

const CURSOR = /^(.{1,100})\.([0-9]{1,15})$/su;

function cursorOf(entry) {
  return `${entry.date}.${entry.id}`;
}

function parseCursor(text, name) {
  const m = CURSOR.exec(text);
  if (!m) throw new InputError(`The ${name} of the journal page is not a place in the journal.`);
  return { date: m[1], id: Number(m[2]) };
}

// query: URLSearchParams. Returns { before?, after?, oldest, limit }.
function pageQuery(query, { limit: standard, maxLimit = standard, takesLimit = false }) {
  for (const name of ['before', 'after', 'oldest', 'limit']) {
    if (query.getAll(name).length > 1) throw new InputError(`Give ${name} once only.`);
  }
  const chosen = ['before', 'after', 'oldest'].filter((name) => query.has(name));
  if (chosen.length > 1) throw new InputError('Ask for one journal page: before, after or oldest.');
  const page = { oldest: query.has('oldest'), limit: standard };
  if (query.has('before')) page.before = parseCursor(query.get('before'), 'before');
  if (query.has('after')) page.after = parseCursor(query.get('after'), 'after');
  if (takesLimit && query.has('limit')) {
    const text = query.get('limit');
    const limit = /^[0-9]{1,7}$/.test(text) ? Number(text) : 0;
    if (limit < 1 || limit > maxLimit) throw new InputError(`The limit must be a whole number from 1 to ${maxLimit}.`);
    page.limit = limit;
  }
  return page;
}

module.exports = { cursorOf, pageQuery };
