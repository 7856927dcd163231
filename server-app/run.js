'use strict';
// The bookkeeping server. The launcher starts it with HOST, PORT and DATA_DIR
// in the environment, sends its standard output and error to log files, and
// ends it without notice when it is no longer needed; the books survive that
// because every change is committed before its answer goes out.
//
// Run by hand: node run.js  (defaults: 127.0.0.1, port 3000, the data folder beside this script)

const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

// The launcher shows the last lines of standard error when the server stops,
// so the cause comes last, on a line of its own.
function stop(cause, detail) {
  if (detail) process.stderr.write(`${detail}\n`);
  process.stderr.write(`The books server stopped: ${cause}\n`);
  process.exit(1);
}

process.on('uncaughtException', (err) => stop(err.message, err.stack));
process.on('unhandledRejection', (err) => stop(String(err?.message ?? err), err?.stack));

const host = process.env.HOST || '127.0.0.1';
const portText = process.env.PORT || '3000';
const dataDir = process.env.DATA_DIR || path.join(__dirname, 'data');

const port = Number(portText);
if (!/^[0-9]+$/.test(portText) || port < 1 || port > 65535) stop(`PORT "${portText}" is not a port number`);

const { Books } = require('./lib/books');
const { createApp } = require('./lib/app');

const file = path.join(dataDir, 'app.db');
let books;
try {
  fs.mkdirSync(dataDir, { recursive: true });
  books = new Books(file);
} catch (err) {
  stop(`cannot open the books ${file}: ${err.message}`, err.stack);
}

const server = http.createServer(createApp(books, { port }));
server.on('error', (err) => {
  const cause = err.code === 'EADDRINUSE' ? 'another program already uses that port' : err.message;
  stop(`cannot listen on ${host}:${port}: ${cause}`);
});
server.listen(port, host, () => {
  process.stdout.write(`${new Date().toISOString()} listening on http://${host}:${port}, books in ${file}\n`);
});
