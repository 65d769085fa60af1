// Objects: made, found, read, changed and destroyed.
#include "softtoken/module.h"
#include "softtoken/module_parts.h"
#include "softtoken/object_rules.h"

namespace orvane::softtoken {

// ---- objects -------------------------------------------------------------------------------

bool Module::visible(const Session& s, const StoredObject& object) const {
    return !boolAttribute(object.attributes, CKA_PRIVATE, true) || userLoggedIn(s.slot);
}

const StoredObject& Module::visibleObject(const Session& s, CK_OBJECT_HANDLE handle) {
    if (const auto found = sessionObjects_.find(handle); found != sessionObjects_.end()) {
        const auto owner = sessions_.find(found->second.first);
        if (owner != sessions_.end() && owner->second.slot == s.slot &&
            visible(s, found->second.second)) {
            return found->second.second;
        }
        fail(CKR_OBJECT_HANDLE_INVALID);
    }
    presentToken(s.slot);
    const StoredObject* object = store_->object(s.slot, handle);
    require(object != nullptr && visible(s, *object), CKR_OBJECT_HANDLE_INVALID);
    return *object;
}

void Module::checkWritable(const Session& s, const AttributeMap& attributes) const {
    if (boolAttribute(attributes, CKA_TOKEN, false)) {
        require(s.readWrite(), CKR_SESSION_READ_ONLY);
    }
    if (boolAttribute(attributes, CKA_PRIVATE, true)) {
        require(userLoggedIn(s.slot), CKR_USER_NOT_LOGGED_IN);
    }
}

std::vector<CK_OBJECT_HANDLE> Module::store(CK_SESSION_HANDLE owner,
                                            std::vector<StoredObject> objects) {
    const Session& s = session(owner);
    const auto onToken = [](const StoredObject& object) {
        return boolAttribute(object.attributes, CKA_TOKEN, false);
    };
    std::vector<CK_OBJECT_HANDLE> handles(objects.size());
    // Token objects first, in one write: either all of them are kept or none.
    std::vector<StoredObject> tokenObjects;
    for (const StoredObject& object : objects) {
        if (onToken(object)) {
            tokenObjects.push_back(object);
        }
    }
    if (!tokenObjects.empty()) {
        const std::vector<CK_OBJECT_HANDLE> stored =
            store_->add(s.slot, s.tokenInstance, std::move(tokenObjects));
        auto next = stored.begin();
        for (std::size_t i = 0; i < objects.size(); ++i) {
            if (onToken(objects[i])) {
                handles[i] = *next++;
            }
        }
    }
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (!onToken(objects[i])) {
            handles[i] = nextSessionObject_++;
            objects[i].handle = handles[i];
            sessionObjects_.emplace(handles[i], std::make_pair(owner, std::move(objects[i])));
        }
    }
    return handles;
}

void Module::createObject(CK_SESSION_HANDLE handle, CK_ATTRIBUTE_PTR attributes, CK_ULONG count,
                          CK_OBJECT_HANDLE_PTR object) {
    require(object != nullptr, CKR_ARGUMENTS_BAD);
    refresh();
    Session& s = session(handle);
    AttributeMap map = storageObject(attributes, count);
    checkWritable(s, map);
    StoredObject stored;
    stored.attributes = std::move(map);
    std::vector<StoredObject> objects;
    objects.push_back(std::move(stored));
    *object = store(handle, std::move(objects)).front();
}

void Module::destroyObject(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object) {
    refresh();
    const Session& s = session(handle);
    const StoredObject& found = visibleObject(s, object);
    require(boolAttribute(found.attributes, CKA_DESTROYABLE, true), CKR_ACTION_PROHIBITED);
    if (sessionObjects_.erase(object) != 0) {
        return;
    }
    require(s.readWrite(), CKR_SESSION_READ_ONLY);
    store_->remove(s.slot, s.tokenInstance, object);
}

CK_RV Module::getAttributeValue(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object,
                                CK_ATTRIBUTE_PTR attributes, CK_ULONG count) {
    require(attributes != nullptr || count == 0, CKR_ARGUMENTS_BAD);
    // Answered from the view of the session's last search or state check: a caller reads the
    // attributes of every object it found, and a look at the database for each would make a
    // walk over the token's objects pay once per object.
    const Session& s = session(handle);
    CK_RV rv = CKR_OK;
    const auto put = [&rv](CK_ATTRIBUTE& attribute, const Bytes* value) {
        if (value == nullptr) {
            attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
            rv = CKR_ATTRIBUTE_TYPE_INVALID;
        } else if (attribute.pValue == nullptr) {
            attribute.ulValueLen = value->size();
        } else if (attribute.ulValueLen < value->size()) {
            attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
            rv = CKR_BUFFER_TOO_SMALL;
        } else {
            std::copy(value->begin(), value->end(), static_cast<unsigned char*>(attribute.pValue));
            attribute.ulValueLen = value->size();
        }
    };
    // Labels and ids of what the last search found come from what it read: the program reads
    // the label of every key it found.
    const bool namesOnly =
        std::all_of(attributes, attributes + count, [](const CK_ATTRIBUTE& attribute) {
            return attribute.type == CKA_LABEL || attribute.type == CKA_ID;
        });
    if (const ObjectNames* names = namesOnly && sessionObjects_.count(object) == 0
                                       ? store_->names(s.slot, object)
                                       : nullptr;
        names != nullptr && (!names->isPrivate || userLoggedIn(s.slot))) {
        for (CK_ULONG i = 0; i < count; ++i) {
            const std::optional<Bytes>& value =
                attributes[i].type == CKA_LABEL ? names->label : names->id;
            put(attributes[i], value.has_value() ? &*value : nullptr);
        }
        return rv;
    }
    const StoredObject& found = visibleObject(s, object);
    const bool sensitive = boolAttribute(found.attributes, CKA_SENSITIVE, false) ||
                           !boolAttribute(found.attributes, CKA_EXTRACTABLE, true);
    for (CK_ULONG i = 0; i < count; ++i) {
        CK_ATTRIBUTE& attribute = attributes[i];
        if (classOf(found) == CKO_PRIVATE_KEY && attribute.type == CKA_VALUE && sensitive) {
            attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
            rv = CKR_ATTRIBUTE_SENSITIVE;
            continue;
        }
        const auto value = found.attributes.find(attribute.type);
        put(attribute, value == found.attributes.end() ? nullptr : &value->second);
    }
    return rv;
}

void Module::changeObject(const Session& s, CK_OBJECT_HANDLE handle,
                          const std::function<void(StoredObject&)>& change) {
    if (const auto found = sessionObjects_.find(handle); found != sessionObjects_.end()) {
        StoredObject copy = found->second.second;
        change(copy);
        found->second.second = std::move(copy);
        return;
    }
    require(s.readWrite(), CKR_SESSION_READ_ONLY);
    store_->change(s.slot, s.tokenInstance, handle, change);
}

void Module::setAttributeValue(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object,
                               CK_ATTRIBUTE_PTR attributes, CK_ULONG count) {
    refresh();
    const Session& s = session(handle);
    const StoredObject& found = visibleObject(s, object);
    require(boolAttribute(found.attributes, CKA_MODIFIABLE, true), CKR_ACTION_PROHIBITED);
    AttributeMap changes = readSearchTemplate(attributes, count);
    for (const auto& [type, value] : changes) {
        require(type == CKA_LABEL || type == CKA_ID, CKR_ATTRIBUTE_READ_ONLY);
        require(found.attributes.count(type) != 0, CKR_ATTRIBUTE_TYPE_INVALID);
    }
    changeObject(s, object, [&](StoredObject& target) {
        for (const auto& [type, value] : changes) {
            target.attributes[type] = value;
        }
    });
}

void Module::findObjectsInit(CK_SESSION_HANDLE handle, CK_ATTRIBUTE_PTR attributes,
                             CK_ULONG count) {
    refresh();
    Session& s = session(handle);
    require(!s.found.has_value(), CKR_OPERATION_ACTIVE);
    const AttributeMap wanted = readSearchTemplate(attributes, count);
    presentToken(s.slot);
    std::vector<CK_OBJECT_HANDLE> found = store_->find(s.slot, wanted, userLoggedIn(s.slot));
    for (const auto& [objectHandle, entry] : sessionObjects_) {
        const auto owner = sessions_.find(entry.first);
        if (owner != sessions_.end() && owner->second.slot == s.slot && visible(s, entry.second) &&
            matches(entry.second.attributes, wanted)) {
            found.push_back(objectHandle);
        }
    }
    s.found = std::move(found);
    s.foundGiven = 0;
}

void Module::findObjects(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE_PTR objects, CK_ULONG maxCount,
                         CK_ULONG_PTR count) {
    Session& s = session(handle);
    require(objects != nullptr && count != nullptr, CKR_ARGUMENTS_BAD);
    require(s.found.has_value(), CKR_OPERATION_NOT_INITIALIZED);
    // Handed out from the front without moving the rest: a walk in batches stays linear.
    const std::vector<CK_OBJECT_HANDLE>& all = *s.found;
    const std::size_t n = std::min<std::size_t>(maxCount, all.size() - s.foundGiven);
    const auto from = all.begin() + static_cast<std::ptrdiff_t>(s.foundGiven);
    std::copy(from, from + static_cast<std::ptrdiff_t>(n), objects);
    s.foundGiven += n;
    *count = n;
}

void Module::findObjectsFinal(CK_SESSION_HANDLE handle) {
    Session& s = session(handle);
    require(s.found.has_value(), CKR_OPERATION_NOT_INITIALIZED);
    s.found.reset();
}

} // namespace orvane::softtoken
