#pragma once

#include <openssl/types.h>

namespace orvane {

// The GOST engine for the host's own GOST work: hashing what a token signs, reading GOST keys
// and checking signatures. Loaded once and kept for the life of the process; its key types are
// made known to OpenSSL whenever they are missing (a token module that brought its own may have
// taken them away again at C_Finalize). Null when the engine cannot be had.
ENGINE* gostEngine();

// The engine's hash of this NID, or null.
const EVP_MD* gostDigest(int nid);

} // namespace orvane
