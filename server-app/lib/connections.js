'use strict';
// At most `max` open connections across all listeners. A connection that
// would pass the cap takes the place of the one that has been idle longest,
// so a program that opens connections and sends nothing cannot keep every
// other client off the server: its own connections go first. Only when every
// connection has a request in progress is the new one closed instead.
//
//   const cap = new ConnectionCap(128);
//   server.on('connection', (s) => cap.admit(s));
//   cap.busy(socket) when a request starts, cap.idle(socket) when none is left.

class ConnectionCap {
  constructor(max) {
    this.max = max;
    this.open = new Set();
    // Idle connections, the longest idle first (a Set keeps insertion order).
    this.idleOrder = new Set();
  }

  admit(socket) {
    // A client that resets its connection while an answer is written must
    // not end the server.
    socket.on('error', () => {});
    if (this.open.size >= this.max) {
      const longest = this.idleOrder.keys().next();
      if (longest.done) {
        socket.destroy();
        return;
      }
      this.forget(longest.value);
      longest.value.destroy();
    }
    this.open.add(socket);
    this.idleOrder.add(socket);
    socket.once('close', () => this.forget(socket));
  }

  forget(socket) {
    if (this.open.delete(socket)) this.idleOrder.delete(socket);
  }

  busy(socket) {
    this.idleOrder.delete(socket);
  }

  idle(socket) {
    if (!this.open.has(socket) || socket.destroyed) return;
    // To the end of the order: idle from now on.
    this.idleOrder.delete(socket);
    this.idleOrder.add(socket);
  }
}

module.exports = { ConnectionCap };
