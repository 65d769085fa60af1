#include "core/form_tidy.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(FormTidy, TidiesOnlyTheFieldsThatTakeEachStep) {
    SubjectForm f;
    f.surname = " Иванов  Петров ";
    f.organization = "  ООО  <Ромашка> ";
    f.email = " <a@b.ru> ";
    f.street = "  ул.  Ленина  ";
    f.kpp = " 123 ";
    f.country = " ru ";
    f.keyName = " <key>  name ";
    f.outputDir = " /tmp/<x>  ";
    f.givenNames = "Иван\t\tИванович";
    normaliseFormText(f);
    EXPECT_EQ(f.surname, "Иванов Петров");
    EXPECT_EQ(f.organization, "ООО «Ромашка»");
    EXPECT_EQ(f.email, "<a@b.ru>");              // trimmed, brackets kept
    EXPECT_EQ(f.street, "ул. Ленина");           // collapsed, no guillemets
    EXPECT_EQ(f.kpp, "123");                     // trimmed
    EXPECT_EQ(f.country, "ru");                  // trimmed, not upper-cased here
    EXPECT_EQ(f.keyName, " <key>  name ");       // never tidied
    EXPECT_EQ(f.outputDir, " /tmp/<x>  ");       // never tidied
    EXPECT_EQ(f.givenNames, "Иван\t\tИванович"); // tabs are not blanks
}

} // namespace
} // namespace orvane
