'use strict';
// Lines to standard output and standard error, which the launcher points at
// files in the data folder. A line that cannot be written (the disk is full,
// the file was taken away) is dropped and the server goes on, as the
// launcher's own log does; once there is room again the next line is written.
//
//   logLine(2, 'text')   a line to standard error (1: standard output)
//   holdStreams()        once at start: a failed write through process.stdout
//                        or process.stderr (the runtime's own warnings) ends
//                        nothing

const fs = require('node:fs');

const streams = { 1: () => process.stdout, 2: () => process.stderr };
// Whether each output is written with a plain system call: a file or a
// device is, a pipe goes through its stream, which does not block.
const plain = new Map();

function isPlain(fd) {
  if (!plain.has(fd)) {
    let yes = false;
    try {
      const stat = fs.fstatSync(fd);
      yes = stat.isFile() || stat.isCharacterDevice();
    } catch {
      // no such output: its stream drops what is written
    }
    plain.set(fd, yes);
  }
  return plain.get(fd);
}

function logLine(fd, text) {
  const line = text.endsWith('\n') ? text : `${text}\n`;
  try {
    if (isPlain(fd)) fs.writeSync(fd, line);
    else streams[fd]().write(line);
  } catch {
    // dropped
  }
}

function holdStreams() {
  for (const stream of [process.stdout, process.stderr]) stream.on('error', () => {});
}

module.exports = { logLine, holdStreams };
