// Seeding of the default settings and the device identifier.
#include "db/settings_defaults.hpp"

#include <regex>

#include <gtest/gtest.h>

#include "db/device_id.hpp"
#include "db/schema.hpp"
#include "support/test_env.hpp"

namespace zoplin::db::settings_defaults {
namespace {

using namespace std::chrono;

// The test database arrives already seeded, so the explicit call further down is a second seeding,
// over rows that were changed or deleted in between.
TEST(SeedDefaults, InsertsTheDefaultsAndTheDeviceIdOnce) {
  Conn c = test::memory_db();
  EXPECT_EQ(*read_int(c, "SELECT COUNT(*) FROM settings"), 25);
  // Values are stored as JSON text, so the quotes around a string are part of the value compared.
  EXPECT_EQ(*read_text(c, "SELECT value FROM settings WHERE key = 'domain_topics'"),
            "[\"ai_ml\",\"software_engineering\"]");
  auto device = *read_text(c, "SELECT value FROM settings WHERE key = 'device_id'");

  // A changed value survives, a deleted row comes back, the device id stays the first one.
  ASSERT_TRUE(
      c.exec("UPDATE settings SET value = '\"light\"' WHERE key = 'theme';"
             "DELETE FROM settings WHERE key = 'dnd_mode';"
             "UPDATE settings SET value = '\"first-device\"' WHERE key = 'device_id';"));
  // Seeding must only fill gaps: the count is 24 after the deletion and 25 again after this call.
  ASSERT_TRUE(seed_defaults(c));
  EXPECT_EQ(*read_int(c, "SELECT COUNT(*) FROM settings"), 25);
  EXPECT_EQ(*read_text(c, "SELECT value FROM settings WHERE key = 'theme'"), "\"light\"");
  EXPECT_EQ(*read_text(c, "SELECT value FROM settings WHERE key = 'dnd_mode'"), "\"\"");
  EXPECT_EQ(*read_text(c, "SELECT value FROM settings WHERE key = 'device_id'"),
            "\"first-device\"");
  EXPECT_FALSE(device.empty());
}

TEST(SeedDefaults, FailsWithTheDatabaseErrorWithoutASettingsTable) {
  // Opened directly, not through the test helper, so that no schema has created the settings
  // table.
  Conn c = std::move(*Conn::open_memory());
  auto r = seed_defaults(c);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("no such table: settings"), std::string::npos);
}

// The sources are tried in order and an absent file is passed over, so the second path supplies
// the id.
TEST(HardwareUuid, IsAKeyedHashOfTheMachineIdNeverTheIdItself) {
  test::TempDir dir;
  util::ManualClock clock(util::SysTime(nanoseconds(0x1234abcd)));
  auto id_file = dir.path() / "machine-id";
  test::write_file(id_file, "0123456789abcdef0123456789abcdef\n");
  std::string uuid = db::hardware_uuid_from({dir.path() / "absent", id_file}, clock);
  EXPECT_TRUE(std::regex_match(uuid, std::regex("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$")))
      << uuid;
  EXPECT_EQ(uuid.find("0123456789"), std::string::npos);
  // Leaving out the absent path changes nothing: the result follows from the id that was found,
  // not from the list.
  EXPECT_EQ(db::hardware_uuid_from({id_file}, clock), uuid);  // stable

  // Same path, other content: the identifier has to change with the id in the file.
  test::write_file(id_file, "ffffffffffffffffffffffffffffffff\n");
  EXPECT_NE(db::hardware_uuid_from({id_file}, clock), uuid);
}

TEST(HardwareUuid, FallsBackToHexNanosWhenNoSourceHoldsAnId) {
  test::TempDir dir;
  // A file holding only white space counts as having no id, just like a missing one.
  test::write_file(dir.path() / "empty", "  \n");
  util::ManualClock clock(util::SysTime(nanoseconds(0x1234abcd)));
  EXPECT_EQ(db::hardware_uuid_from({dir.path() / "empty", dir.path() / "none"}, clock),
            "fallback-1234abcd");
  // A time before the epoch is held at zero, so -5 nanoseconds gives 0 and not a negative or
  // wrapped number. The empty list goes straight to the fallback.
  util::ManualClock before_epoch(util::SysTime(nanoseconds(-5)));
  EXPECT_EQ(db::hardware_uuid_from({}, before_epoch), "fallback-0");
}

}  // namespace
}  // namespace zoplin::db::settings_defaults
