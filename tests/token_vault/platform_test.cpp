// The vault's set-up per platform name, and the token manager on the Android
// and iOS stores (their Linux layers).
#include <gtest/gtest.h>

#include "services/token_vault/memory_keystore.h"
#include "services/token_vault/table_keychain.h"
#include "vault_fixture.h"
#include "services/token_vault/vault_module.h"

using namespace token_vault;
using nlohmann::ordered_json;
using vault_test::lines_starting;

namespace {

// Platform names are compared exactly: another case or a trailing space, as in "android ", gives a
// desktop module without a mobile store, yet the module keeps the name as it was passed.
TEST(VaultSetUp, EveryOtherNameIsADesktop) {
    const auto process = VaultModule::process();
    EXPECT_EQ(process->platform(), "linux");
    // The process-wide module is one shared object; a second call returns the same pointer.
    EXPECT_EQ(process, VaultModule::process());
    for (const char* name : {"linux", "Android", "IOS", "win", "macosx", "android "}) {
        const auto m = VaultModule::set_up({.platform = name});
        EXPECT_EQ(m->platform(), name);
        EXPECT_EQ(m->android_storage(), nullptr) << name;
        EXPECT_EQ(m->ios_kc(), nullptr) << name;
    }
}

// Puts a manager on the Android store, backed by an in-memory keystore and a temporary data
// folder. Members are initialised in the order of declaration, so data, lookups and keystore have
// to stay above module, whose set-up receives the keystore and a callback that uses the other two.
class OnAndroid : public vault_test::VaultFixture {
protected:
    // Managers made here share one module and so one store, which lets a second manager stand for
    // a restart of the app.
    std::unique_ptr<SecureTokenManager> make_android() {
        auto o = options();
        o.module = module;
        return std::make_unique<SecureTokenManager>("http://127.0.0.1:9/api", o);
    }
    vault_test::TempDir data;
    // Counts how often the store asks for its folder, so a test can tell whether the set-up
    // already did.
    int lookups = 0;
    std::shared_ptr<MemoryKeystore> keystore = MemoryKeystore::create();
    std::shared_ptr<const VaultModule> module = VaultModule::set_up(
        {.platform = "android", .keystore = keystore, .ensure_dir = [this] { return ++lookups, data.path(); }});
};

// Setting up must stay lazy: no key is generated, the data folder is not asked for and nothing is
// written until a token or secret is needed.
TEST_F(OnAndroid, SetUpTouchesNothing) {
    ASSERT_NE(module->android_storage(), nullptr);
    EXPECT_EQ(module->ios_kc(), nullptr);
    EXPECT_EQ(keystore->generated_keys(), 0);
    EXPECT_EQ(lookups, 0);
    EXPECT_TRUE(std::filesystem::is_empty(data.path()));
}

TEST_F(OnAndroid, TokenPairLivesInTheKeystoreFile) {
    vault_test::note_secret("android-access-token");
    vault_test::note_secret("android-refresh-token");
    auto vault = make_android();
    EXPECT_EQ(vault->access_token(), "");
    EXPECT_EQ(lines_starting("No saved token found in Android storage.").size(), 1u);
    vault->save_tokens("android-access-token", "android-refresh-token");
    EXPECT_TRUE(std::filesystem::exists(data.path() / "auth_secure.json"));
    // A new manager has nothing in memory, so this token can only have come from the store.
    EXPECT_EQ(make_android()->refresh_token(), "android-refresh-token");
    vault->clear_tokens();
    EXPECT_FALSE(std::filesystem::exists(data.path() / "auth_secure.json"));

    // A stored pair without an access token counts as none.
    ASSERT_TRUE(module->android_storage()->save_token_android("", std::string("android-refresh-token")));
    // The first manager already logged the same line when it started, so without this the count
    // below would be 2.
    vault_test::clear_log();
    auto again = make_android();
    EXPECT_EQ(again->access_token(), "");
    // The refresh token is in the store, but it is not taken over without an access token beside
    // it.
    EXPECT_EQ(again->refresh_token(), "");
    EXPECT_EQ(lines_starting("No saved token found in Android storage.").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(key_file()));  // no desktop file on the way
    EXPECT_FALSE(std::filesystem::exists(token_file()));
}

TEST_F(OnAndroid, DeviceKeyIsANamedSecret) {
    auto vault = make_android();
    const std::filesystem::path file = data.path() / ".player_records.dat";
    ASSERT_TRUE(vault->save_encrypted_local_json(ordered_json{{"current_level", 4}}, file));
    const auto key = module->android_storage()->get_secret_android("device_encryption_key");
    // The secret comes back as an optional, so it has to be checked before it is dereferenced
    // below.
    ASSERT_TRUE(key);
    vault_test::note_secret(*key);
    EXPECT_EQ(key->size(), 44u);
    EXPECT_EQ(vault->get_device_encryption_key(), *key);
    EXPECT_EQ(vault->load_encrypted_local_json(file).dump(), R"({"current_level":4})");
    EXPECT_FALSE(std::filesystem::exists(device_key_file()));

    // An empty secret counts as none: a new key is made over it.
    ASSERT_TRUE(module->android_storage()->set_secret_android("device_encryption_key", ""));
    const std::string fresh = vault->get_device_encryption_key();
    EXPECT_NE(fresh, *key);
    // An empty optional never equals a string, so this also shows that the new secret was stored.
    EXPECT_EQ(module->android_storage()->get_secret_android("device_encryption_key"), fresh);

    EXPECT_TRUE(vault->reset_device_encryption_key());
    EXPECT_FALSE(module->android_storage()->get_secret_android("device_encryption_key"));

    // The reset above left no secret, so the next call has to create and store a key. When storing
    // fails it must throw: a key that was returned but not kept would make records encrypted with
    // it unreadable after a restart.
    keystore->fail_next_key_store(true);  // the secrets map cannot be written
    std::filesystem::remove(data.path() / "device_secrets_secure.json");
    // Caught by hand because the message is checked as well; FAIL() is reached only if nothing was
    // thrown.
    try {
        vault->get_device_encryption_key();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to save Android device encryption key");
    }
}

// Puts a manager on the iOS store over a keychain table in memory. The table is declared before
// the module because the set-up receives it.
class OnIos : public vault_test::VaultFixture {
protected:
    // Runs after the test body, when the managers local to it are gone, so the ledger has to
    // balance at the end of every test in this group.
    void TearDown() override { EXPECT_TRUE(table->ledger().balanced()); }
    std::unique_ptr<SecureTokenManager> make_ios() {
        auto o = options();
        o.module = module;
        return std::make_unique<SecureTokenManager>("http://127.0.0.1:9/api", o);
    }
    std::shared_ptr<TableKeychain> table = std::make_shared<TableKeychain>();
    std::shared_ptr<const VaultModule> module = VaultModule::set_up({.platform = "ios", .keychain = table});
};

TEST_F(OnIos, SetUpLeavesTheKeychainAlone) {
    ASSERT_NE(module->ios_kc(), nullptr);
    EXPECT_EQ(module->android_storage(), nullptr);
    EXPECT_EQ(module->ios_kc()->service(), "Tessaro");
    EXPECT_FALSE(module->ios_kc()->raise_on_error());
    // No recorded query means that the set-up did not look into the keychain at all.
    EXPECT_TRUE(table->query_shapes().empty());
}

TEST_F(OnIos, TokenPairIsTwoItems) {
    vault_test::note_secret("ios-access-token");
    auto vault = make_ios();
    // Starting on an empty keychain logs nothing, unlike the Android store, which reports that it
    // found no saved token.
    EXPECT_TRUE(vault_test::log_lines().empty());
    vault->save_tokens("ios-access-token", "");
    EXPECT_EQ(table->item("Tessaro", "access")->data, "ios-access-token");
    EXPECT_EQ(table->item("Tessaro", "refresh")->data, "");  // an empty item, not a missing one
    vault->clear_tokens();
    EXPECT_EQ(table->item_count(), 0u);

    // Only the access item is present. That is enough for a start: the refresh token reads as
    // empty and no error is logged.
    table->put_item("Tessaro", "access", {"ios-access-token", "kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly"});
    auto again = make_ios();
    EXPECT_EQ(again->access_token(), "ios-access-token");
    EXPECT_EQ(again->refresh_token(), "");
    EXPECT_TRUE(vault_test::log_lines().empty());
}

TEST_F(OnIos, AnUnreadableItemDoesNotStopTheStart) {
    // The bytes ff fe are not valid UTF-8, so the item exists but cannot be taken as a token.
    table->put_item("Tessaro", "access", {"\xff\xfe", "kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly"});
    // Declared outside the assertion so that the manager made inside it can be used afterwards.
    std::unique_ptr<SecureTokenManager> vault;
    ASSERT_NO_THROW(vault = make_ios());
    EXPECT_EQ(vault->access_token(), "");
    EXPECT_EQ(lines_starting("Failed to load iOS tokens: ").size(), 1u);
}

TEST_F(OnIos, DeviceKeyIsAKeychainItem) {
    auto vault = make_ios();
    const std::string key = vault->get_device_encryption_key();
    vault_test::note_secret(key);
    // The key returned to the caller and the data in the keychain item have to be the same text.
    EXPECT_EQ(table->item("Tessaro", "device_encryption_key")->data, key);
    const std::filesystem::path file = home.path() / "records.dat";
    ASSERT_TRUE(vault->save_encrypted_local_json(ordered_json{{"a", 1}}, file));
    EXPECT_EQ(vault->load_encrypted_local_json(file).dump(), R"({"a":1})");
    EXPECT_TRUE(vault->reset_device_encryption_key());
    EXPECT_FALSE(table->item("Tessaro", "device_encryption_key"));

    // The reset removed the item, so the next call has to add one, and the forced status makes
    // that add fail. The failure has to reach the caller instead of an unsaved key.
    table->force_status(TableKeychain::Call::add, "device_encryption_key", -34018);
    try {
        vault->get_device_encryption_key();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to save iOS device encryption key");
    }
}

}  // namespace
