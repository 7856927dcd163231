'use strict';
// Where the server listens. Browsers try ::1 first for "localhost", the name
// in the program window's address, so beside 127.0.0.1 the server holds [::1]
// at its port too: no other program can then answer there in its place.
// Where that address is taken the server does not start; where the machine
// has no IPv6 loopback, 127.0.0.1 alone serves.

// What listening on ::1 reports where the machine has no IPv6 loopback.
const NO_LOOPBACK = new Set(['EADDRNOTAVAIL', 'EAFNOSUPPORT', 'EPROTONOSUPPORT']);

// What a failed listen means, in words for the user.
const CAUSES = {
  EADDRINUSE: () => 'another program already uses that port',
  // Windows keeps ranges of ports for Hyper-V, WSL and others, and a
  // program may hold a port for itself alone: either way listening is denied.
  EACCES: (port) => `Windows does not let this program use port ${port} (EACCES): it is reserved for `
    + 'Windows or held by another program. The command netsh interface ipv4 show excludedportrange protocol=tcp '
    + `lists the reserved ports; restarting Windows often frees the port.`,
};

const shown = (address) => (address.includes(':') ? `[${address}]` : address);

function listenOne(server, port, address) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, address, () => {
      server.off('error', reject);
      resolve();
    });
  });
}

// listenAll(makeServer, port, host) -> the addresses listened on, in the
// form of a URL's host. [::1] comes first, so that the port on 127.0.0.1,
// where the launcher looks, opens only once both are held. A failure is an
// Error whose message names the address and the cause; a listener that fails
// later calls onFailure with such a message.
async function listenAll(makeServer, port, host, onFailure) {
  const addresses = host === '127.0.0.1' ? ['::1', host] : [host];
  const listening = [];
  for (const address of addresses) {
    const server = makeServer();
    try {
      await listenOne(server, port, address);
    } catch (err) {
      if (address === '::1' && NO_LOOPBACK.has(err.code)) continue;
      const cause = CAUSES[err.code]?.(port) ?? err.message;
      throw new Error(`cannot listen on ${shown(address)}:${port}: ${cause}`);
    }
    server.on('error', (err) => onFailure(`the listener on ${shown(address)}:${port} failed: ${err.message}`));
    listening.push(shown(address));
  }
  return listening;
}

module.exports = { listenAll };
