/*
 * Runs IOSKeychain against TableKeychain, which holds the items, records the keys of each query
 * and can be told to answer a call with a chosen status. Each fixture test gets a new table,
 * reached by the store through the shared bindings, while the test looks at the same table
 * directly to plant items or see what was written. The log is shared between tests, so it is
 * cleared before each one and again before a call whose lines are counted. After each fixture test
 * the table's ledger must balance.
 */
#include "services/token_vault/ios_keychain.h"

#include <gtest/gtest.h>

#include "tessaro_storage/named_logger.h"
#include "services/token_vault/table_keychain.h"
#include "vault_test_support.h"

using namespace token_vault;
using Call = TableKeychain::Call;
using Shape = std::vector<std::string>;

namespace {

// The keys that pick out one item. Shapes are vectors, so comparing them checks the order of the
// keys as well as their presence.
const Shape BASE = {"kSecClass", "kSecAttrService", "kSecAttrAccount"};

class Keychain : public ::testing::Test {
protected:
    void SetUp() override { vault_test::clear_log(); }
    void TearDown() override {
        // Runs while kc and bindings are still alive, so the counts must balance without help from
        // their destructors. This also covers the tests whose calls throw.
        const auto l = table->ledger();
        EXPECT_TRUE(l.balanced()) << "created " << l.created << ", freed " << l.freed << ", bad releases "
                                  << l.bad_releases << ", null inserts " << l.null_inserts;
    }
    // Stores made here share one table and the service "Tessaro", so a second store sees the items
    // of kc. A null accessible selects the store's default.
    IOSKeychain make(bool raise_on_error = false, CFTypeRef accessible = nullptr) {
        return IOSKeychain(bindings, "Tessaro", accessible, raise_on_error, tessaro_log::tessaro());
    }
    // The shapes recorded after the first n, where n is the count taken before the calls under
    // test and must not exceed the present count. One copy is kept in a local so that both
    // iterators belong to the same vector.
    std::vector<Shape> shapes_since(std::size_t n) const {
        auto all = table->query_shapes();
        return {all.begin() + static_cast<long>(n), all.end()};
    }

    // Members are initialised in the order declared: bindings needs table, and kc calls make(),
    // which reads bindings. Reordering them would hand over a null pointer.
    std::shared_ptr<TableKeychain> table = std::make_shared<TableKeychain>();
    std::shared_ptr<const KeychainBindings> bindings = std::make_shared<const KeychainBindings>(table);
    IOSKeychain kc = make();
};

TEST(KeychainStatus, NamesAndErrorText) {
    EXPECT_EQ(status_name(0), "errSecSuccess");
    EXPECT_EQ(status_name(-25299), "errSecDuplicateItem");
    EXPECT_EQ(status_name(-25300), "errSecItemNotFound");
    // A code without a name falls back to its signed number, and the error text is built from the
    // same naming.
    EXPECT_EQ(status_name(1), "OSStatus(1)");
    EXPECT_EQ(status_name(-1), "OSStatus(-1)");
    const KeychainError e("get(access)", -34018);
    EXPECT_STREQ(e.what(), "get(access) failed with OSStatus(-34018)");
    EXPECT_EQ(e.operation, "get(access)");
    EXPECT_EQ(e.status, -34018);
}

TEST_F(Keychain, StoresReadsUpdatesAndRemovesItems) {
    EXPECT_EQ(kc.service(), "Tessaro");
    EXPECT_FALSE(kc.get("access"));
    EXPECT_FALSE(make(true).get("access"));  // a missing item never fails, not even when raising
    EXPECT_FALSE(kc.exists("access"));

    EXPECT_TRUE(kc.set("refresh", ""));
    EXPECT_EQ(kc.get("refresh"), "");  // empty, not none
    EXPECT_TRUE(kc.set("access", "first-value"));
    // Mixes one-, three- and four-byte UTF-8 characters: 18 bytes but 11 characters, so a length
    // counted in the wrong unit would cut the value.
    EXPECT_TRUE(kc.set("access", "second \xe7\x8e\xa9\xe5\xae\xb6 \xf0\x9d\x84\x9e"));
    EXPECT_EQ(kc.get("access"), "second \xe7\x8e\xa9\xe5\xae\xb6 \xf0\x9d\x84\x9e");
    const auto item = table->item("Tessaro", "access");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->accessible, "kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly");
    EXPECT_TRUE(kc.exists("access"));

    EXPECT_TRUE(kc.remove("access"));
    EXPECT_FALSE(kc.exists("access"));
    EXPECT_TRUE(kc.remove("access"));  // already gone
    // Neither the reads of missing items nor the repeated removal counts as a failure worth
    // logging.
    EXPECT_TRUE(vault_test::log_lines().empty()) << vault_test::log_dump();

    // Another accessibility given by the creator is written with the value.
    const auto when_unlocked = table->security_variable("kSecAttrAccessibleWhenUnlocked");
    ASSERT_TRUE(make(false, when_unlocked).set("x", "y"));
    EXPECT_EQ(table->item("Tessaro", "x")->accessible, "kSecAttrAccessibleWhenUnlocked");
}

TEST_F(Keychain, QueriesHaveTheStatedShape) {
    std::size_t n = table->query_shapes().size();
    kc.set("acct", "v");  // a new item: one add
    EXPECT_EQ(shapes_since(n), (std::vector<Shape>{{"kSecClass", "kSecAttrService", "kSecAttrAccount", "kSecValueData",
                                                     "kSecAttrAccessible"}}));
    n = table->query_shapes().size();
    kc.set("acct", "w");  // existing: the add, then the update of a fresh base query
    // One set gives three shapes: the refused add, then the two dictionaries of the update, one to
    // find the item and one with what to write. The accessibility is written again along with the
    // value.
    EXPECT_EQ(shapes_since(n), (std::vector<Shape>{{"kSecClass", "kSecAttrService", "kSecAttrAccount", "kSecValueData",
                                                     "kSecAttrAccessible"},
                                                    BASE,
                                                    {"kSecValueData", "kSecAttrAccessible"}}));
    n = table->query_shapes().size();
    kc.get("acct");
    kc.exists("acct");
    kc.remove("acct");
    // Only get asks for the data and a match limit; exists and remove send the bare base query.
    EXPECT_EQ(shapes_since(n),
              (std::vector<Shape>{{"kSecClass", "kSecAttrService", "kSecAttrAccount", "kSecReturnData", "kSecMatchLimit"},
                                  BASE,
                                  BASE}));
}

TEST_F(Keychain, FailedCallsAreLoggedAndAnsweredAsNoneOrFalse) {
    struct Case {
        const char* name;
        Call call;
        OSStatus status;
        bool existing;
        const char* line;  // nullptr: nothing logged
    };
    // In "read without data" the forced 0 reports success but brings no value, so get answers none
    // although an item was stored, and with no failed status there is no line to log.
    const Case cases[] = {
        {"add refused", Call::add, -34018, false, "[iOS Keychain] set(acct) failed: OSStatus(-34018)"},
        {"update refused", Call::update, -25293, true, "[iOS Keychain] set(acct) failed: OSStatus(-25293)"},
        {"read refused", Call::copy_matching, -25308, true, "[iOS Keychain] get(acct) failed: OSStatus(-25308)"},
        {"read without data", Call::copy_matching, 0, true, nullptr},
        {"delete refused", Call::remove, -25244, true, "[iOS Keychain] delete(acct) failed: OSStatus(-25244)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        table->force_status(Call::add, "acct", std::nullopt);
        // Drops the item of the previous case, so that "add refused" starts with none. The update
        // case needs one: the add must report a duplicate before set turns to the update.
        kc.remove("acct");
        if (c.existing) {
            ASSERT_TRUE(kc.set("acct", "old"));
        }
        table->force_status(c.call, "acct", c.status);
        // Cleared after the setup, so the count below covers only the call under test.
        vault_test::clear_log();
        const std::size_t before = table->query_shapes().size();
        switch (c.call) {
            case Call::add:
                EXPECT_FALSE(kc.set("acct", "new"));
                EXPECT_EQ(table->query_shapes().size(), before + 1);  // no update after a failed add
                break;
            case Call::update:
                EXPECT_FALSE(kc.set("acct", "new"));
                EXPECT_EQ(table->item("Tessaro", "acct")->data, "old");
                break;
            case Call::copy_matching: EXPECT_FALSE(kc.get("acct")); break;
            case Call::remove: EXPECT_FALSE(kc.remove("acct")); break;
        }
        const auto lines = vault_test::log_lines();
        if (c.line) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].text, c.line);
            EXPECT_EQ(lines[0].level, "error");
        } else {
            EXPECT_TRUE(lines.empty());
        }
        table->force_status(c.call, "acct", std::nullopt);
    }
    table->force_status(Call::copy_matching, "acct", -1);
    vault_test::clear_log();
    // A refused lookup gives the same false as a missing item, so false from exists does not prove
    // that the item is gone.
    EXPECT_FALSE(kc.exists("acct"));  // never logs
    EXPECT_TRUE(vault_test::log_lines().empty());
    table->force_status(Call::copy_matching, "acct", std::nullopt);
}

TEST_F(Keychain, RaisingModeLogsFirstAndReleasesEverything) {
    const IOSKeychain raising = make(true);
    table->force_status(Call::remove, "acct", -25244);
    // Caught by hand because EXPECT_THROW checks only the type, and the operation and status
    // matter here too.
    try {
        raising.remove("acct");
        FAIL() << "no KeychainError";
    } catch (const KeychainError& e) {
        EXPECT_EQ(e.operation, "delete(acct)");
        EXPECT_EQ(e.status, -25244);
        EXPECT_STREQ(e.what(), "delete(acct) failed with OSStatus(-25244)");
    }
    EXPECT_EQ(vault_test::lines_starting("[iOS Keychain] delete(acct) failed: OSStatus(-25244)").size(), 1u);
    table->force_status(Call::add, "acct", -4);
    // The releases are checked by TearDown: what a call created must be freed even when it leaves
    // by an exception.
    EXPECT_THROW(raising.set("acct", "v"), KeychainError);
    table->force_status(Call::copy_matching, "acct", -4);
    EXPECT_THROW(raising.get("acct"), KeychainError);
}

TEST_F(Keychain, ClearAllKnownGoesOnAfterAFailure) {
    EXPECT_TRUE(kc.clear_all_known({}));
    for (const char* a : {"a", "b", "c"}) ASSERT_TRUE(kc.set(a, "v"));
    table->force_status(Call::remove, "b", -25244);
    // The failure at b makes the result false, yet c, which comes after it, is still removed.
    EXPECT_FALSE(kc.clear_all_known({"a", "b", "c"}));
    EXPECT_FALSE(kc.exists("a"));
    EXPECT_TRUE(kc.exists("b"));
    EXPECT_FALSE(kc.exists("c"));
}

TEST_F(Keychain, BytesThatAreNotUtf8PassOutOfGet) {
    // Planted directly in the table; 0xff and 0xfe never occur in UTF-8. The get below throws
    // although kc was made without raising: that setting covers failed statuses, not a value that
    // cannot be decoded.
    table->put_item("Tessaro", "access", {"\xff\xfe", "kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly"});
    EXPECT_THROW(kc.get("access"), std::runtime_error);
    EXPECT_TRUE(vault_test::log_lines().empty());
}

TEST_F(Keychain, ObjectsThatCannotBeMadeAreNeverInserted) {
    table->fail_string("acct");
    EXPECT_THROW(kc.get("acct"), std::runtime_error);
    EXPECT_THROW(kc.set("acct", "v"), std::runtime_error);
    EXPECT_THROW(kc.exists("acct"), std::runtime_error);
    // The explicit length 3 keeps the zero byte and the b; built from the literal alone, the name
    // would be just "a". Such a name is refused with a different exception type from a string that
    // could not be made.
    EXPECT_THROW(kc.set(std::string("a\0b", 3), "v"), std::invalid_argument);
    table->fail_string(std::nullopt);
    EXPECT_EQ(table->item_count(), 0u);
}

TEST_F(Keychain, WorksWithoutALogger) {
    const IOSKeychain quiet(bindings);
    table->force_status(Call::add, "acct", -4);
    // Without a logger the failure shows only in the result; nothing reaches the shared log.
    EXPECT_FALSE(quiet.set("acct", "v"));
    EXPECT_TRUE(vault_test::log_lines().empty());
}

TEST(KeychainBindingsTest, AMissingConstantRefusesTheBinding) {
    struct Partial : TableKeychain {
        CFTypeRef security_variable(const char* name) override {
            // Compares the text, not the pointers. Every other name goes to the base class, so
            // this one null constant is what makes the constructor throw, before any query is
            // made.
            return std::string_view(name) == "kSecMatchLimitOne" ? nullptr : TableKeychain::security_variable(name);
        }
    };
    EXPECT_THROW(KeychainBindings(std::make_shared<Partial>()), std::runtime_error);
}

}  // namespace
