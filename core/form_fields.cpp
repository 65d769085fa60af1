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

} // namespace

const FieldInfo* fieldByKey(std::string_view key) {
    for (const FieldInfo& info : formFields) {
        if (info.key == key) {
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
