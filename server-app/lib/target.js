'use strict';
// The target of a request line, read without anything that can throw.
//
//   parseTarget('/api/entries?x=1', hosts)  ->  { pathname: '/api/entries', query: URLSearchParams }
//   parseTarget('http://localhost:3000/', hosts)  ->  { pathname: '/', ... }  (a host of ours only)
//   parseTarget('//', hosts)  ->  { pathname: '//', ... }  (no page there: 404)
//   parseTarget('*', hosts), parseTarget('evil.example:443', hosts)  ->  null
// Paths are compared as they stand: the routes are fixed words, so nothing
// needs decoding.

const ABSOLUTE = /^http:\/\/([^/?#]*)(.*)$/is;

function parseTarget(target, hosts) {
  let rest = String(target ?? '');
  const absolute = ABSOLUTE.exec(rest);
  if (absolute) {
    if (!hosts.has(absolute[1].toLowerCase())) return null;
    rest = absolute[2] || '/';
  }
  if (!rest.startsWith('/')) return null;
  const hash = rest.indexOf('#');
  if (hash >= 0) rest = rest.slice(0, hash);
  const mark = rest.indexOf('?');
  const pathname = mark >= 0 ? rest.slice(0, mark) : rest;
  const query = new URLSearchParams(mark >= 0 ? rest.slice(mark + 1) : '');
  return { pathname, query };
}

module.exports = { parseTarget };
