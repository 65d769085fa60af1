#include "core/form_tidy.h"

#include "core/form_fields.h"
#include "core/text.h"

namespace orvane {

void normaliseFormText(SubjectForm& form) {
    for (const FieldInfo& info : formFields) {
        if (info.text == nullptr) {
            continue;
        }
        std::string& text = form.*info.text;
        if (info.tidying & tidy::guillemets) {
            text = replaceAll(replaceAll(text, "<", "«"), ">", "»");
        }
        if (info.tidying & tidy::trim) {
            text = trimBlanks(text);
        }
        if (info.tidying & tidy::collapse) {
            text = collapseBlanks(text);
        }
    }
}

} // namespace orvane
