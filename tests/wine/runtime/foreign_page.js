'use strict';
// node foreign_page.js <port> <books port>: a web site of another origin that
// a user might have open: its page posts an entry to the books server with
// the page's own entry form and with fetch() as soon as it loads.
const http = require('node:http');

const [port, booksPort] = process.argv.slice(2).map(Number);
const books = `http://localhost:${booksPort}`;
const entry = { date: '2024-03-01', description: 'WRITTEN-BY-FOREIGN-PAGE', debit: '1', credit: '6', amount: '777.00' };
const fields = Object.entries(entry).map(([k, v]) => `<input name="${k}" value="${v}">`).join('');
const page = `<!doctype html><title>A page</title>
<form method="post" action="${books}/entries" target="sink">${fields}</form><iframe name="sink"></iframe>
<script>
  fetch('${books}/api/entries', { method: 'POST', mode: 'no-cors', headers: { 'Content-Type': 'text/plain' },
    body: ${JSON.stringify(JSON.stringify(entry))} }).catch(() => {});
  fetch('${books}/entries', { method: 'POST', mode: 'no-cors', body: new URLSearchParams(${JSON.stringify(entry)}) }).catch(() => {});
  document.forms[0].submit();
</script>`;
http.createServer((req, res) => {
  res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
  res.end(page);
}).listen(port, '127.0.0.1', () => console.log('serving'));
