'use strict';
// The books the server has open, which a restore may replace while it runs.
// Every part of the server holds `shelf.books`, a stand-in that passes each
// use on to the books open at that moment, so a reopen needs no one else to
// let go of an old object.
//
//   const shelf = new Shelf(file, (f) => new Books(f));
//   shelf.open();            opens the file (throws what the books throw)
//   shelf.books.accounts()   the open books' own methods
//   shelf.close()            closes them; shelf.books then refuses every use
//   shelf.damaged            { copy, why, foundAt } while the file could not be opened
//   shelf.found              what the start did with journals found beside the books

class Shelf {
  constructor(file, openBooks) {
    this.file = file;
    this.openBooks = openBooks;
    this.current = null;
    this.damaged = null;
    this.found = [];
    this.books = new Proxy({}, {
      get: (_, name) => {
        const books = this.current;
        if (!books) throw new Error('the books are not open');
        const value = books[name];
        return typeof value === 'function' ? value.bind(books) : value;
      },
    });
  }

  get isOpen() {
    return this.current !== null;
  }

  // The notes of the start are about the file it found: a file opened later
  // (a restore's) has none.
  open() {
    this.current = this.openBooks(this.file);
    this.damaged = null;
    this.found = [];
  }

  close() {
    const books = this.current;
    this.current = null;
    books?.close();
  }
}

module.exports = { Shelf };
