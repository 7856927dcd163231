'use strict';
// The bookkeeping server. The launcher starts it with HOST, PORT and DATA_DIR
// in the environment, sends its standard output and error to log files, and
// ends it without notice when it is no longer needed; the books survive that
// because every change is committed before its answer goes out.
//
// Run by hand: node run.js  (defaults: 127.0.0.1, port 3000, the data folder beside this script)
//
// Two limits can be set from the environment, in milliseconds, for slow
// machines or for trials: SILENCE_MS, how long a transfer may stay silent
// before its connection is cut (20 s), and CHECK_MS, how long the check of a
// received backup may take before it is stopped and the file refused (10
// minutes). A value that is not a whole number above zero, or too large, is
// ignored.

const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { logLine, holdStreams } = require('./lib/log');

holdStreams();

// The launcher shows the last lines of standard error when the server stops,
// so the cause comes last, on a line of its own.
function stop(cause, detail) {
  if (detail) logLine(2, detail);
  logLine(2, `The books server stopped: ${cause}`);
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
const { listenAll } = require('./lib/listen');
const { createApp, answerFailure, declaredLength, bodyLimit, TOO_LARGE } = require('./lib/app');
const { uploadLimit } = require('./lib/restore/routes');
const { oneAtATime } = require('./lib/pipeline');
const { ConnectionCap } = require('./lib/connections');
const { openFailure, NotAFileError } = require('./lib/failures');
const { Shelf } = require('./lib/shelf');
// By its file's name: an older version's lib/restore.js, which an upgrade
// leaves in the folder, would be taken for lib/restore/ otherwise.
const { createRestore } = require('./lib/restore/index');
const { openOrRecover, DamagedBooks } = require('./lib/recovery');
const { checkBooks } = require('./lib/books-check');

// The check of a received backup is stopped, and the file refused, after
// 10 minutes, or after CHECK_MS milliseconds when the environment gives a
// whole number (for slow machines, or for trials).
const checkText = process.env.CHECK_MS ?? '';
const CHECK_MS = /^[1-9][0-9]{0,8}$/.test(checkText) ? Number(checkText) : undefined;

const file = path.join(dataDir, 'app.db');
const shelf = new Shelf(file, (f) => new Books(f));
const restore = createRestore({ shelf, dataDir, file, checkMs: CHECK_MS });
try {
  fs.mkdirSync(dataDir, { recursive: true });
  const found = fs.statSync(file, { throwIfNoEntry: false });
  if (found && !found.isFile()) throw new NotAFileError(found.isDirectory());
  restore.clearLeftovers();
  const damaged = openOrRecover(shelf, dataDir);
  for (const line of shelf.found) logLine(2, line);
  // Damaged books: the server goes on with its recovery page, and the
  // reason is on record for support.
  if (damaged?.detail) logLine(2, `the check of the books found: ${damaged.detail}`);
  if (damaged) logLine(2, openFailure(new DamagedBooks(damaged.why), { file, dataDir, kept: damaged.copy }).line);
} catch (err) {
  const { line, known } = openFailure(err, { file, dataDir });
  stop(line, known ? undefined : err.stack);
}

const handle = createApp(shelf.books, { port, restore, shelf });

// Time-outs of seconds: a connection that sends its request slowly, or
// nothing at all, would otherwise hold one of the few connections for minutes.
// The headers of a request must come within 10 s. After them a connection is
// cut only after a silence, no byte received or sent for 20 s (SILENCE_MS
// in the environment sets another, for trials), so that a large backup sent
// slowly but steadily arrives; but never while the server is making its
// answer (a long check of a received file, the copy for a download). Other
// bodies are at most MAX_BODY_BYTES and must arrive whole within 20 s of
// the moment the server starts on their request, so a body sent a byte at a
// time cannot hold a connection.
const LIMITS = {
  headersTimeout: 10_000,
  requestTimeout: 0,
  keepAliveTimeout: 5_000,
  connectionsCheckingInterval: 1_000,
};
const silenceText = process.env.SILENCE_MS ?? '';
const SILENCE_MS = /^[1-9][0-9]{0,6}$/.test(silenceText) ? Number(silenceText) : 20_000;
const BODY_MS = 20_000;
const MAX_CONNECTIONS = 128;

// One cap and one queue per connection for both listeners.
const cap = new ConnectionCap(MAX_CONNECTIONS);
const serial = oneAtATime({
  onBusy: (s) => cap.busy(s),
  onStart: (s, req, res) => cap.answering(s, req, res),
  onIdle: (s) => cap.idle(s),
});

// A body other than a backup file that has not arrived within BODY_MS gets
// 408, and its connection is closed.
function limitBody(req, res) {
  const bodiless = req.headers['transfer-encoding'] === undefined && !(declaredLength(req) > 0);
  if (bodiless || req.complete || uploadLimit(req) !== undefined) return;
  const timer = setTimeout(() => {
    if (req.complete) return;
    if (res.headersSent) {
      res.destroy();
      return;
    }
    res.writeHead(408, { Connection: 'close', 'Content-Length': 0 });
    res.end();
  }, BODY_MS);
  const stop = () => clearTimeout(timer);
  req.once('end', stop);
  req.once('close', stop);
  res.once('close', stop);
}

function answer(req, res) {
  limitBody(req, res);
  handle(req, res);
}

// A body too large for any page is refused before the client sends it.
function checkContinue(req, res) {
  if (declaredLength(req) > bodyLimit(req)) {
    answerFailure(req, res, false, TOO_LARGE);
  } else {
    res.writeContinue();
    answer(req, res);
  }
}

function createServer() {
  const server = http.createServer(LIMITS, serial(answer));
  server.timeout = SILENCE_MS;
  // A silence while the server makes the answer is the server's own. An
  // answer that the client stopped taking is dropped with a reset: a plain
  // close would wait behind the bytes it never reads.
  server.on('timeout', (socket) => {
    if (cap.working(socket)) return;
    if (socket.writableLength > 0) socket.resetAndDestroy();
    else socket.destroy();
  });
  server.on('connection', (socket) => cap.admit(socket));
  server.on('checkContinue', serial(checkContinue));
  // A request that is not HTTP gets 400 where an answer can still be
  // written; its connection is closed either way. Nothing is logged: any web
  // page can send such requests, and the error log is for the server's own
  // failures.
  server.on('clientError', (err, socket) => {
    if (socket.writable && !socket.writableEnded && err.code !== 'ECONNRESET') {
      const status = err.code === 'HPE_HEADER_OVERFLOW' ? '431 Request Header Fields Too Large'
        : err.code === 'ERR_HTTP_REQUEST_TIMEOUT' ? '408 Request Timeout' : '400 Bad Request';
      socket.end(`HTTP/1.1 ${status}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
    }
    socket.destroySoon();
  });
  return server;
}

listenAll(createServer, port, host, stop).then(
  (listening) => {
    // 127.0.0.1 first: the address the launcher hands over.
    const at = listening.reverse().map((a) => `http://${a}:${port}`).join(' and ');
    logLine(1, `${new Date().toISOString()} listening on ${at}, books in ${file}`);
    // The full check reads every page: it runs once the page can be shown.
    if (shelf.isOpen) {
      checkBooks({ shelf, dataDir, stop })
        .catch((err) => logLine(2, `the full check of the books could not be made: ${err.message}`));
    }
  },
  (err) => stop(err.message));
