#include "core/form_fields.h"

namespace orvane {

namespace {

// The table is indexed by FormField: each row sits at its own field's place.
constexpr bool rowsInFieldOrder() {
    for (std::size_t i = 0; i < formFields.size(); ++i) {
        if (static_cast<std::size_t>(formFields[i].field) != i) {
            return false;
        }
    }
    return true;
}
static_assert(rowsInFieldOrder());

// An OID read back from a subject must lead to one field only.
constexpr bool subjectOidsDistinct() {
    for (std::size_t i = 0; i < formFields.size(); ++i) {
        const std::string_view oid = formFields[i].oid;
        if (oid.empty()) {
            continue;
        }
        if (oid == ogrnipOid || oid == innleOid || oid == commonNameOid) {
            return false;
        }
        for (std::size_t j = i + 1; j < formFields.size(); ++j) {
            if (formFields[j].oid == oid) {
                return false;
            }
        }
    }
    return true;
}
static_assert(subjectOidsDistinct());

} // namespace

const FieldInfo* fieldByKey(std::string_view key) {
    for (const FieldInfo& info : formFields) {
        if (info.key == key) {
            return &info;
        }
    }
    return nullptr;
}

const FieldInfo* fieldBySubjectOid(std::string_view oid) {
    if (oid.empty()) {
        return nullptr;
    }
    if (oid == ogrnipOid) {
        return &fieldInfo(FormField::ogrn);
    }
    if (oid == innleOid) {
        return &fieldInfo(FormField::inn);
    }
    for (const FieldInfo& info : formFields) {
        if (info.oid == oid) {
            return &info;
        }
    }
    return nullptr;
}

void emptySubject(SubjectForm& form) {
    form.region.reset();
    for (const FieldInfo& info : formFields) {
        if (info.subjectControl && info.text != nullptr && info.field != FormField::country) {
            (form.*info.text).clear();
        }
    }
}

} // namespace orvane
