// PLACEHOLDER until the server supervisor lands: answers as if a server were
// running on the port when something listens there. Delete with its arrival.
#include "server/probe.h"
#include "server/supervisor.h"

namespace vorna {
void makeJob() {}
MaybeError startServer() { return fail("the server supervisor is not built yet"); }
void stopServer() {}
bool ensureServer() { return portOpen(); }
std::string tailErrors() { return {}; }
}  // namespace vorna
