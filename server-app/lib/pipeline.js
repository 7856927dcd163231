'use strict';
// One request at a time on each connection.
//
// Node.js calls the handler for every request it finds in one read from a
// connection, all at once, however many the client pipelined, and keeps every
// answer that the client has not read yet. 1,400 pipelined requests in one
// write would run 1,400 times before anything else, and their answers would
// sit in memory for as long as the client does not read them. Here the next
// request of a connection starts only once the answer before it has gone out
// to the system; a few may wait meanwhile. A client that pipelines more than
// that gets the answer in progress and then a closed connection.
//
// A request queued behind an answer that closes the connection (a refusal
// such as 413, or an answer to "Connection: close") is never carried out.
//
//   const serial = oneAtATime({ onBusy(socket), onStart(socket, req, res), onIdle(socket) });
//   http.createServer(serial(handle)); server.on('checkContinue', serial(other));
// Every handler wrapped by one `serial` shares its queue of each connection.
// onBusy: a request has arrived; onStart: the server starts on one; onIdle:
// none is left.

// Enough for any client that pipelines on purpose; browsers never do.
const MAX_WAITING = 16;

function oneAtATime({ maxWaiting = MAX_WAITING, onBusy = () => {}, onStart = () => {}, onIdle = () => {} } = {}) {
  const lines = new WeakMap();

  function lineOf(socket) {
    let line = lines.get(socket);
    if (!line) {
      line = { running: false, waiting: [], closing: false };
      lines.set(socket, line);
    }
    return line;
  }

  function closeLine(line) {
    line.closing = true;
    line.waiting = [];
  }

  function next(socket, line) {
    line.running = false;
    while (line.waiting.length && !line.closing) {
      const job = line.waiting.shift();
      if (!job.req.destroyed) {
        run(socket, line, job);
        return;
      }
    }
    // A client that pipelined too much has had the answer in progress.
    if (line.closing && !socket.writableEnded) socket.destroySoon();
    onIdle(socket);
  }

  function run(socket, line, { handler, req, res }) {
    line.running = true;
    let done = false;
    const finished = () => {
      if (done) return;
      done = true;
      // After an answer that closes the connection Node.js has ended the
      // socket by now; after one cut short it has destroyed it.
      if (!res.writableFinished || socket.writableEnded || socket.destroyed) closeLine(line);
      next(socket, line);
    };
    res.once('finish', finished);
    res.once('close', finished);
    onStart(socket, req, res);
    handler(req, res);
  }

  return (handler) => (req, res) => {
    const { socket } = req;
    const line = lineOf(socket);
    if (line.closing) return;
    onBusy(socket);
    if (!line.running) {
      run(socket, line, { handler, req, res });
    } else if (line.waiting.length < maxWaiting) {
      line.waiting.push({ handler, req, res });
    } else {
      closeLine(line);
    }
  };
}

module.exports = { oneAtATime, MAX_WAITING };
