// Only this file is built with the version, so a new version recompiles one
// file of the core.
#include "net/http_client.h"

#ifndef BRIMVALE_VERSION
#define BRIMVALE_VERSION "0"
#endif

namespace brimvale {

std::string userAgent() { return "Brimvale/" BRIMVALE_VERSION; }

}  // namespace brimvale
