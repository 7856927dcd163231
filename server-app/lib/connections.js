'use strict';
// At most `max` open connections across all listeners. A connection that
// would pass the cap takes the place of the one that has been quiet longest,
// whether it is idle between requests or waiting for a body that does not
// come: a program that opens connections and then sends nothing, or sends a
// request and stalls inside it, cannot keep every other client off the
// server, because its own connections go first. A connection whose answer is
// being made or sent is active and stays. Only when every connection is
// active is the new one closed instead.
//
// Quiet means no byte received or sent. The order of connections follows
// what the server sees of them (a new connection, a request, an answer
// begun or finished), and before a connection is chosen to go, those that
// moved bytes since the last look are put at the end, as the latest active.
// Bytes are counted only then: counting those of an answer still waiting to
// be sent measures its text again each time.
//
//   const cap = new ConnectionCap(128);
//   server.on('connection', (s) => cap.admit(s));
//   cap.busy(socket) when a request arrives, cap.answering(socket, req, res)
//   when the server starts on it, cap.idle(socket) when none is left;
//   cap.working(socket) says whether the server is making an answer there.

// Not counted yet: differs from any count.
const UNSEEN = -1;

class ConnectionCap {
  constructor(max) {
    this.max = max;
    // Every open connection, the one quiet longest first (a Map keeps
    // insertion order), with the count of bytes it had moved when last seen.
    this.order = new Map();
    // The request each connection is being answered for.
    this.answers = new Map();
  }

  admit(socket) {
    // A client that resets its connection while an answer is written must
    // not end the server.
    socket.on('error', () => {});
    if (this.order.size >= this.max) {
      const quiet = this.quietest();
      if (!quiet) {
        socket.destroy();
        return;
      }
      this.forget(quiet);
      quiet.destroy();
    }
    this.order.set(socket, UNSEEN);
    socket.once('close', () => this.forget(socket));
  }

  forget(socket) {
    this.order.delete(socket);
    this.answers.delete(socket);
  }

  touch(socket, seen = UNSEEN) {
    if (!this.order.has(socket)) return;
    this.order.delete(socket);
    this.order.set(socket, seen);
  }

  busy(socket) {
    this.touch(socket);
  }

  answering(socket, req, res) {
    if (!this.order.has(socket)) return;
    this.answers.set(socket, { req, res });
    this.touch(socket);
  }

  idle(socket) {
    this.answers.delete(socket);
    if (!socket.destroyed) this.touch(socket);
  }

  // Its whole request is in, so the server is making the answer, or the
  // answer has begun (a refusal may come before the body has).
  active(socket) {
    const answer = this.answers.get(socket);
    if (!answer || answer.res.writableFinished) return false;
    return answer.req.complete || answer.res.headersSent;
  }

  // Its whole request is in and no answer has begun: the server is at work
  // on it (checking a received file, copying the books), so a silence on
  // the connection is the server's, not the client's.
  working(socket) {
    const answer = this.answers.get(socket);
    return Boolean(answer && answer.req.complete && !answer.res.headersSent && !answer.res.writableFinished);
  }

  quietest() {
    const moved = [];
    for (const [socket, seen] of this.order) {
      const now = traffic(socket);
      if (now !== seen) moved.push([socket, now]);
    }
    for (const [socket, now] of moved) this.touch(socket, now);
    for (const socket of this.order.keys()) if (!this.active(socket)) return socket;
    return undefined;
  }
}

// Bytes received and sent so far. The HTTP parser reads the socket itself,
// so no 'data' event tells of them, but the counts do.
function traffic(socket) {
  return socket.bytesRead + socket.bytesWritten;
}

module.exports = { ConnectionCap };
