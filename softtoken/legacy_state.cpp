#include "softtoken/legacy_state.h"

#include "softtoken/crypto.h"
#include "softtoken/pkcs11_error.h"

#include <nlohmann/json.hpp>

namespace orvane::softtoken {

namespace {

using nlohmann::json;

constexpr int stateFormat = 1;

std::optional<PinRecord> pinFromJson(const json& j) {
    if (j.is_null()) {
        return std::nullopt;
    }
    // That format knew one PIN hash strength.
    return PinRecord{fromHex(j.at("salt").get<std::string>()),
                     fromHex(j.at("verifier").get<std::string>()),
                     fromHex(j.at("wrappedKek").get<std::string>()), pbkdf2Iterations};
}

StoredObject objectFromJson(const json& j) {
    StoredObject object;
    object.handle = j.at("handle").get<CK_OBJECT_HANDLE>();
    for (const auto& [type, value] : j.at("attributes").items()) {
        object.attributes[std::stoul(type)] = fromHex(value.get<std::string>());
    }
    object.sealedKey = fromHex(j.at("sealedKey").get<std::string>());
    object.publicInfo = fromHex(j.at("publicInfo").get<std::string>());
    return object;
}

LegacyState fromJson(const json& j) {
    if (j.at("format").get<int>() != stateFormat) {
        throw std::invalid_argument("unknown state format");
    }
    LegacyState legacy;
    legacy.nextHandle = j.at("nextHandle").get<CK_OBJECT_HANDLE>();
    for (const json& s : j.at("slots")) {
        const CK_SLOT_ID id = s.at("id").get<CK_SLOT_ID>();
        SlotState slot;
        slot.present = s.at("present").get<bool>();
        const json& t = s.at("token");
        TokenState& token = slot.token;
        token.initialized = t.at("initialized").get<bool>();
        token.instance = t.value("instance", std::string());
        token.label = t.at("label").get<std::string>();
        token.serial = t.at("serial").get<std::string>();
        token.soPin = pinFromJson(t.at("soPin"));
        token.userPin = pinFromJson(t.at("userPin"));
        token.soFailures = t.at("soFailures").get<unsigned>();
        token.userFailures = t.at("userFailures").get<unsigned>();
        std::vector<StoredObject>& objects = legacy.objects[id];
        for (const json& o : t.at("objects")) {
            objects.push_back(objectFromJson(o));
            // A handle at or past the next one would be given out twice.
            if (objects.back().handle >= legacy.nextHandle) {
                throw std::invalid_argument("handle out of order");
            }
        }
        legacy.state.slots[id] = std::move(slot);
    }
    return legacy;
}

} // namespace

LegacyState parseLegacyState(const std::string& text) {
    try {
        return fromJson(json::parse(text));
    } catch (const std::exception&) {
        // A damaged file is the token's fault, not the caller's: say so, and keep the file.
        fail(CKR_DEVICE_ERROR);
    }
}

} // namespace orvane::softtoken
