#include "tests/support/scripted_interaction.h"
#include "token/key_search.h"

#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace orvane {
namespace {

// An in-process token with a scripted object list, so that order, counts and failures of the
// search calls are exactly under the test's control.
struct FakeObjects {
    struct Object {
        CK_OBJECT_CLASS objectClass;
        std::string label;
    };
    std::vector<Object> objects; // handle = index + 1
    std::vector<std::string> log;
    CK_RV initResult = CKR_OK;
    CK_RV finalResult = CKR_OK;
    int failingFindCall = 0; // 1-based; 0 = none
    CK_RV findFailure = CKR_DEVICE_ERROR;
    std::set<CK_OBJECT_HANDLE> unreadable;
    std::set<CK_OBJECT_HANDLE> oversized; // claim a label of a terabyte
    std::set<CK_OBJECT_HANDLE> broken;    // the read itself fails, as on a pulled token

    std::vector<CK_OBJECT_HANDLE> matches;
    std::size_t cursor = 0;
    int findCalls = 0;
};

FakeObjects* fake = nullptr;

CK_RV findInit(CK_SESSION_HANDLE, CK_ATTRIBUTE_PTR templ, CK_ULONG count) {
    fake->log.emplace_back("C_FindObjectsInit");
    if (fake->initResult != CKR_OK) {
        return fake->initResult;
    }
    fake->matches.clear();
    fake->cursor = 0;
    for (std::size_t i = 0; i < fake->objects.size(); ++i) {
        bool match = true;
        for (CK_ULONG a = 0; a < count; ++a) {
            if (templ[a].type == CKA_CLASS) {
                CK_OBJECT_CLASS wanted = 0;
                std::memcpy(&wanted, templ[a].pValue, sizeof wanted);
                match = match && templ[a].ulValueLen == sizeof wanted &&
                        fake->objects[i].objectClass == wanted;
            }
        }
        if (match) {
            fake->matches.push_back(i + 1);
        }
    }
    return CKR_OK;
}

CK_RV find(CK_SESSION_HANDLE, CK_OBJECT_HANDLE_PTR handles, CK_ULONG max, CK_ULONG_PTR count) {
    fake->log.push_back("C_FindObjects " + std::to_string(max));
    if (++fake->findCalls == fake->failingFindCall) {
        return fake->findFailure;
    }
    *count = 0;
    while (*count < max && fake->cursor < fake->matches.size()) {
        handles[(*count)++] = fake->matches[fake->cursor++];
    }
    return CKR_OK;
}

CK_RV findFinal(CK_SESSION_HANDLE) {
    fake->log.emplace_back("C_FindObjectsFinal");
    return fake->finalResult;
}

CK_RV getAttribute(CK_SESSION_HANDLE, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR attrs,
                   CK_ULONG count) {
    if (count != 1 || attrs[0].type != CKA_LABEL || object == 0 || object > fake->objects.size() ||
        fake->unreadable.count(object) != 0) {
        return CKR_ATTRIBUTE_TYPE_INVALID;
    }
    if (fake->broken.count(object) != 0) {
        return CKR_DEVICE_REMOVED;
    }
    const std::string& label = fake->objects[object - 1].label;
    if (fake->oversized.count(object) != 0) {
        attrs[0].ulValueLen = CK_ULONG{1} << 40;
        return attrs[0].pValue == nullptr ? CKR_OK : CKR_BUFFER_TOO_SMALL;
    }
    if (attrs[0].pValue != nullptr) {
        if (attrs[0].ulValueLen < label.size()) {
            return CKR_BUFFER_TOO_SMALL;
        }
        std::memcpy(attrs[0].pValue, label.data(), label.size());
    }
    attrs[0].ulValueLen = label.size();
    return CKR_OK;
}

class KeyLabelSearch : public ::testing::Test {
protected:
    KeyLabelSearch() {
        fake = &objects;
        functions.C_FindObjectsInit = findInit;
        functions.C_FindObjects = find;
        functions.C_FindObjectsFinal = findFinal;
        functions.C_GetAttributeValue = getAttribute;
    }
    ~KeyLabelSearch() override { fake = nullptr; }

    void addPublic(std::string label) { objects.objects.push_back({CKO_PUBLIC_KEY, label}); }

    std::optional<std::string> search(std::string_view suffix) {
        KeySearch found = findKeyByLabelSuffix(functions, 1, suffix);
        failed.insert(failed.end(), found.failedCalls.begin(), found.failedCalls.end());
        return found.label;
    }

    FakeObjects objects;
    CK_FUNCTION_LIST functions{};
    std::vector<TokenCallFailure> failed;
};

TEST_F(KeyLabelSearch, EndsWithTheSuffixExactly) {
    addPublic("Иванов-1234567890-123456789");
    addPublic("1234567890");
    addPublic("abc");
    objects.objects.push_back({CKO_PRIVATE_KEY, "private-only"});

    struct Case {
        std::string suffix;
        std::optional<std::string> found;
    };
    for (const Case& c : std::vector<Case>{
             {"1234567890-123456789", "Иванов-1234567890-123456789"},
             {"-123456789", "Иванов-1234567890-123456789"},
             {"1234567890", "1234567890"},
             {"", "Иванов-1234567890-123456789"},
             {"abc", "abc"},
             {"ABC", std::nullopt},
             {"ванов-1234567890-123456789", "Иванов-1234567890-123456789"},
             {"xИванов-1234567890-123456789", std::nullopt},
             {"private-only", std::nullopt},
         }) {
        EXPECT_EQ(search(c.suffix), c.found) << c.suffix;
    }
    EXPECT_TRUE(failed.empty());
}

TEST_F(KeyLabelSearch, TheFirstMatchInTheTokensOrderWins) {
    addPublic("old-7707083893");
    addPublic("new-7707083893");
    EXPECT_EQ(search("7707083893"), "old-7707083893");
}

TEST_F(KeyLabelSearch, LooksAtEveryPublicKeyNotOnlyTheFirst128) {
    for (int i = 0; i < 300; ++i) {
        addPublic("key-" + std::to_string(i));
    }
    addPublic("wanted-7707083893");
    EXPECT_EQ(search("7707083893"), "wanted-7707083893");
    EXPECT_EQ(objects.log, (std::vector<std::string>{"C_FindObjectsInit", "C_FindObjects 128",
                                                     "C_FindObjects 128", "C_FindObjects 128",
                                                     "C_FindObjects 128", "C_FindObjectsFinal"}));
}

TEST_F(KeyLabelSearch, AFailedFindIsToldAndTheSearchStillEnds) {
    for (int i = 0; i < 200; ++i) {
        addPublic("key-" + std::to_string(i));
    }
    objects.failingFindCall = 2;
    EXPECT_EQ(search("key-0"), std::nullopt);
    EXPECT_EQ(failed, (std::vector<TokenCallFailure>{{"C_FindObjects", CKR_DEVICE_ERROR}}));
    EXPECT_EQ(objects.log.back(), "C_FindObjectsFinal");
}

TEST_F(KeyLabelSearch, FailedInitAndFinalAreTold) {
    addPublic("key");
    objects.initResult = CKR_SESSION_HANDLE_INVALID;
    EXPECT_EQ(search("key"), std::nullopt);
    EXPECT_EQ(objects.log, (std::vector<std::string>{"C_FindObjectsInit"}));

    objects.initResult = CKR_OK;
    objects.finalResult = CKR_OPERATION_NOT_INITIALIZED;
    EXPECT_EQ(search("key"), std::nullopt);
    EXPECT_EQ(failed, (std::vector<TokenCallFailure>{
                          {"C_FindObjectsInit", CKR_SESSION_HANDLE_INVALID},
                          {"C_FindObjectsFinal", CKR_OPERATION_NOT_INITIALIZED}}));
}

TEST_F(KeyLabelSearch, AKeyWhoseLabelCannotBeReadIsSkippedSilently) {
    addPublic("first-7707083893");
    addPublic("huge-7707083893");
    addPublic("third-7707083893");
    objects.unreadable = {1};
    objects.oversized = {2};
    EXPECT_EQ(search("7707083893"), "third-7707083893");
    EXPECT_TRUE(failed.empty());
}

// A key without a label is no failure, but a read that fails is: the search cannot say "no such
// key" when it did not look at every one.
TEST_F(KeyLabelSearch, AFailedLabelReadIsAFailedSearchNotNoMatch) {
    addPublic("first-7707083893");
    addPublic("second-7707083893");
    objects.broken = {1};
    EXPECT_EQ(search("7707083893"), std::nullopt);
    EXPECT_EQ(failed, (std::vector<TokenCallFailure>{{"C_GetAttributeValue", CKR_DEVICE_REMOVED}}));
}

} // namespace
} // namespace orvane
