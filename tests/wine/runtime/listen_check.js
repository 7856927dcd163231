'use strict';
// node listen_check.js <server-app folder> <port> <host>: listens as the
// books server does, with a handler that names the addresses it holds, asks
// 127.0.0.1 once and prints what it answered, or the listening error.
const http = require('node:http');
const path = require('node:path');

const [app, port, host] = process.argv.slice(2);
const { listenAll } = require(path.join(app, 'lib', 'listen.js'));
let held = [];
const makeServer = () => http.createServer((req, res) => res.end(`listening on ${held.join(' and ')}`));
listenAll(makeServer, Number(port), host, (message) => { console.log(message); process.exit(2); }).then(
  (listening) => {
    held = listening;
    http.get({ host: '127.0.0.1', port: Number(port), path: '/' }, (res) => {
      let body = '';
      res.on('data', (d) => { body += d; });
      res.on('end', () => { console.log(`127.0.0.1 answered: ${body}`); process.exit(0); });
    }).on('error', (err) => { console.log(`127.0.0.1: ${err.message}`); process.exit(1); });
  },
  (err) => { console.log(err.message); process.exit(1); });
