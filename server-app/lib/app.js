'use strict';
// Answers HTTP requests: the book page with its two forms, and a small JSON API
// for other programs and tests. Amounts in the API are whole cents.
//
//   GET  /api/accounts   { accounts: [{ id, name, kind }] }
//   GET  /api/balances   { accounts: [{ id, name, kind, debitsCents, creditsCents, balanceCents }],
//                          totalDebitsCents, totalCreditsCents }
//   GET  /api/entries    { count, entries: [{ id, date, description, debit, credit, amountCents }], older, newer }
//                        a page of the journal, newest first: ?before=<older>, ?after=<newer>, ?oldest,
//                        ?limit=1..1000 (default 1000); older and newer are null at either end
//   POST /api/entries    { date, description, debit, credit, amount }  ->  201 { entry }
//                        (debit and credit: an account's name or id; amount: "12.50")
//   POST /api/accounts   { name, kind }  ->  201 { account }
// The page's Backup & Restore (lib/restore/): POST /backup (a download),
// POST /restore (a file to check), POST /restore/confirm and /restore/cancel.
// A refused request gets { error } with status 400 (bad input) or 4xx; 503
// with Retry-After when another program has the books locked; 507 when the
// disk is full and 503 when the books cannot be changed at all, each saying
// that nothing was saved.

const { InputError } = require('./input');
const { bookPage, messagePage } = require('./pages');
const { recoveryPage } = require('./restore/pages');
const { KINDS, isBusy } = require('./books');
const { parseTarget } = require('./target');
const { cursorOf, pageQuery } = require('./paging');
const { logLine } = require('./log');
const { writeRefusal } = require('./failures');
const { restoreRoutes, uploadLimit } = require('./restore/routes');

const MAX_BODY_BYTES = 64 * 1024;
// A body a little too large is read to its end before the answer, so that the
// client sees the answer instead of a reset connection; past this much more
// the connection is simply closed after the answer.
const DRAIN_BYTES = 1024 * 1024;

const SECURITY_HEADERS = {
  'Content-Security-Policy':
    "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'",
  'X-Content-Type-Options': 'nosniff',
  // Not "no-referrer": with it a browser sends "Origin: null" with the
  // page's own form posts, which could then not be told from a foreign page.
  'Referrer-Policy': 'same-origin',
  'Cache-Control': 'no-store',
};

// Entries on a page of the journal; the API gives up to a thousand at a time.
const PAGE_ENTRIES = 50;
const API_ENTRIES = 1000;

const NOTICES = { entry: 'Entry added.', account: 'Account added.' };

class HttpError extends Error {
  constructor(status, message, headers = {}) {
    super(message);
    this.status = status;
    this.headers = headers;
  }
}

const BUSY = new HttpError(503, 'The books are in use by another program. Please try again in a moment.',
  { 'Retry-After': '1' });
const CLIENT_GONE = new HttpError(400, 'The request ended before its body did.');
const TOO_LARGE = new HttpError(413, 'The request is too large.', { Connection: 'close' });
const DAMAGED = new HttpError(503, 'The books file is damaged. Open the program\'s page to restore a backup.');

function send(res, status, type, body, headers = {}) {
  res.writeHead(status, {
    ...SECURITY_HEADERS,
    'Content-Type': type,
    'Content-Length': Buffer.byteLength(body),
    ...headers,
  });
  res.end(body);
}

const sendHtml = (res, status, html) => send(res, status, 'text/html; charset=utf-8', html);
const sendJson = (res, status, value) =>
  send(res, status, 'application/json; charset=utf-8', `${JSON.stringify(value)}\n`);

function localToday() {
  const d = new Date();
  const two = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

function mediaType(req) {
  return String(req.headers['content-type'] ?? '').split(';')[0].trim().toLowerCase();
}

// The body, up to MAX_BODY_BYTES. The connection of a larger one is closed
// after the answer, and one much larger is refused without reading it.
function readBody(req) {
  if (declaredLength(req) > MAX_BODY_BYTES + DRAIN_BYTES) return Promise.reject(TOO_LARGE);
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size <= MAX_BODY_BYTES) {
        chunks.push(chunk);
      } else if (size > MAX_BODY_BYTES + DRAIN_BYTES) {
        req.pause();
        reject(TOO_LARGE);
      }
    });
    req.on('end', () => {
      if (size > MAX_BODY_BYTES) reject(TOO_LARGE);
      else resolve(Buffer.concat(chunks).toString('utf8'));
    });
    // A client that goes away before the end of its body gets no answer.
    req.on('error', () => reject(CLIENT_GONE));
    req.on('close', () => reject(CLIENT_GONE));
  });
}

function declaredLength(req) {
  return Number(req.headers['content-length'] ?? 0);
}

// The largest body a request may declare: raised only for a backup file.
function bodyLimit(req) {
  return uploadLimit(req) ?? MAX_BODY_BYTES;
}

async function readForm(req) {
  if (mediaType(req) !== 'application/x-www-form-urlencoded') throw new HttpError(415, 'Send the form as a web form.');
  return Object.fromEntries(new URLSearchParams(await readBody(req)));
}

async function readJson(req) {
  if (mediaType(req) !== 'application/json') throw new HttpError(415, 'Send the request body as application/json.');
  const body = await readBody(req);
  let value;
  try {
    value = JSON.parse(body);
  } catch {
    throw new HttpError(400, 'The request body is not valid JSON.');
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    throw new HttpError(400, 'The request body must be a JSON object.');
  }
  return value;
}

function createApp(books, { port, restore, shelf }) {
  const hosts = new Set([`localhost:${port}`, `127.0.0.1:${port}`, `[::1]:${port}`]);
  const origins = new Set([...hosts].map((h) => `http://${h}`));

  function showBooks(res, status, { values = {}, problem, notice, page = { limit: PAGE_ENTRIES } } = {}) {
    if (shelf?.damaged) {
      sendHtml(res, status, recoveryPage({ damaged: shelf.damaged, problem, notice, found: shelf.found }));
      return;
    }
    sendHtml(res, status, bookPage({
      accounts: books.accounts(),
      balances: books.balances(),
      journal: journalOf(page),
      kinds: KINDS,
      today: localToday(),
      values: { entry: values.entry ?? {}, account: values.account ?? { kind: 'expense' } },
      problem,
      notice,
      found: shelf?.found,
      writers: books.layout?.writers,
    }));
  }

  // A form post either changes the books and redirects (so a reload does not
  // post again) or shows the page again with the message and what was typed.
  async function postForm(req, res, form, apply) {
    const values = await readForm(req);
    try {
      apply(values);
    } catch (err) {
      if (!(err instanceof InputError)) throw err;
      showBooks(res, 400, { values: { [form]: values }, problem: { form, message: err.message } });
      return;
    }
    res.writeHead(303, { ...SECURITY_HEADERS, Location: `/?saved=${form}`, 'Content-Length': 0 });
    res.end();
  }

  async function postJson(req, res, key, apply) {
    const input = await readJson(req);
    try {
      sendJson(res, 201, { [key]: apply(input) });
    } catch (err) {
      if (!(err instanceof InputError)) throw err;
      sendJson(res, 400, { error: err.message });
    }
  }

  // A page of the journal with the entry count and the cursors of the
  // pages on either side (null at an end).
  function journalOf(page) {
    const { entries, older, newer } = books.journalPage(page);
    return {
      count: books.entryCount(),
      entries,
      older: older && cursorOf(older),
      newer: newer && cursorOf(newer),
    };
  }

  function balancesJson() {
    const accounts = books.balances().map((a) => ({
      id: a.id,
      name: a.name,
      kind: a.kind,
      debitsCents: a.debits,
      creditsCents: a.credits,
      balanceCents: a.balance,
    }));
    return {
      accounts,
      totalDebitsCents: accounts.reduce((sum, a) => sum + a.debitsCents, 0),
      totalCreditsCents: accounts.reduce((sum, a) => sum + a.creditsCents, 0),
    };
  }

  const routes = {
    'GET /': (req, res, target) => {
      const saved = target.query.get('saved');
      const restored = restore?.noticeFor(target.query.get('restored'));
      const notice = restored ? { form: 'restore', message: restored }
        : Object.hasOwn(NOTICES, saved ?? '') ? { form: saved, message: NOTICES[saved] } : undefined;
      showBooks(res, 200, { notice, page: readPage(target, { limit: PAGE_ENTRIES }) });
    },
    'POST /entries': (req, res) => postForm(req, res, 'entry', (v) => books.addEntry(v)),
    'POST /accounts': (req, res) => postForm(req, res, 'account', (v) => books.addAccount(v)),
    'GET /api/accounts': (req, res) => sendJson(res, 200, { accounts: books.accounts() }),
    'GET /api/balances': (req, res) => sendJson(res, 200, balancesJson()),
    'GET /api/entries': (req, res, target) =>
      sendJson(res, 200, journalOf(readPage(target, { limit: API_ENTRIES, takesLimit: true }))),
    'POST /api/entries': (req, res) => postJson(req, res, 'entry', (v) => books.addEntry(v)),
    'POST /api/accounts': (req, res) => postJson(req, res, 'account', (v) => books.addAccount(v)),
    ...(restore ? restoreRoutes(restore, { showBooks, sendHtml, readForm, SECURITY_HEADERS }) : {}),
  };
  const paths = new Set(Object.keys(routes).map((r) => r.split(' ')[1]));

  // Any web page open in the user's browser can send requests to this
  // address, and a browser says where a request comes from in one of three
  // ways. A request that carries none of them comes from a program on this
  // computer, which may write.
  // Every copy of a header counts: the parser keeps only the first Referer
  // of several, and a foreign one behind ours must not slip through.
  function checkWriter(headers) {
    const { origin, referer, 'sec-fetch-site': site } = headers;
    if (origin && !origin.every((o) => origins.has(o))) return false;
    // A browser that says the request comes from another site is believed,
    // whatever Origin it carries.
    if (site && !site.every((s) => s === 'same-origin' || s === 'none')) return false;
    if (referer && !referer.every((r) => origins.has(originOf(r)))) return false;
    return true;
  }

  return async function handle(req, res) {
    // An answer that cannot be written (the client has gone) must not end
    // the server.
    res.on('error', () => {});
    let api = false;
    try {
      const target = parseTarget(req.url, hosts);
      if (!target) throw new HttpError(400, 'The address of the request is not valid.');
      api = target.pathname.startsWith('/api/');
      // Node.js keeps the first Host of several; a request that names two
      // hosts is not HTTP (RFC 9112, 3.2).
      if ((req.headersDistinct.host?.length ?? 0) > 1) throw new HttpError(400, 'The request names more than one host.');
      // A foreign host name (DNS rebinding) gets nothing at all.
      if (!hosts.has(String(req.headers.host ?? '').toLowerCase())) {
        throw new HttpError(421, 'This server answers only at its local address.');
      }
      if (req.method === 'POST' && !checkWriter(req.headersDistinct)) {
        throw new HttpError(403, 'Changes from other web sites are refused.');
      }
      const method = req.method === 'HEAD' ? 'GET' : req.method;
      const route = routes[`${method} ${target.pathname}`];
      if (!route) {
        throw paths.has(target.pathname) ? new HttpError(405, 'This method is not allowed here.')
          : new HttpError(404, 'There is no such page.');
      }
      // Damaged books have nothing to show but the way back.
      if (shelf?.damaged && !target.pathname.startsWith('/restore') && target.pathname !== '/') {
        throw DAMAGED;
      }
      await route(req, res, target);
    } catch (err) {
      // Books found damaged while this request was read were closed under
      // it: it gets the same answer as the requests after it.
      answerFailure(req, res, api, shelf?.damaged && !(err instanceof HttpError) ? DAMAGED : err);
    }
  };
}

// Never throws: whatever went wrong, the client gets an answer or a closed
// connection, and the server goes on.
function answerFailure(req, res, api, err) {
  try {
    let refusal = err;
    if (!(err instanceof HttpError)) {
      const known = isBusy(err) ? BUSY : writeRefusal(err);
      if (known) {
        refusal = known instanceof HttpError ? known : new HttpError(known.status, known.message);
      } else {
        logLine(2, `${req.method} request failed: ${err?.stack ?? err}`);
        refusal = new HttpError(500, 'The books could not be read or written. Please try again.');
      }
    }
    if (res.headersSent) {
      res.destroy();
      return;
    }
    const [type, body] = api
      ? ['application/json; charset=utf-8', `${JSON.stringify({ error: refusal.message })}\n`]
      : ['text/html; charset=utf-8', messagePage('Request refused', refusal.message)];
    send(res, refusal.status, type, body, refusal.headers);
  } catch {
    res.destroy();
  }
}

// Which page of the journal the address asks for; bad parameters are the
// client's fault.
function readPage(target, settings) {
  try {
    return pageQuery(target.query, settings);
  } catch (err) {
    if (err instanceof InputError) throw new HttpError(400, err.message);
    throw err;
  }
}

function originOf(address) {
  try {
    return new URL(address).origin;
  } catch {
    return undefined;
  }
}

module.exports = { createApp, MAX_BODY_BYTES, declaredLength, bodyLimit, TOO_LARGE, answerFailure };
