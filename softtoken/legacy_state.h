#pragma once

#include "softtoken/state.h"

#include <map>
#include <string>
#include <vector>

namespace orvane::softtoken {

// The state file of the earlier format (state.json): the slots and their tokens, the objects
// of each token, and the next handle.
struct LegacyState {
    State state;
    std::map<CK_SLOT_ID, std::vector<StoredObject>> objects;
    CK_OBJECT_HANDLE nextHandle = 1;
};

// CKR_DEVICE_ERROR for a file that is not a whole state of that format.
LegacyState parseLegacyState(const std::string& text);

} // namespace orvane::softtoken
