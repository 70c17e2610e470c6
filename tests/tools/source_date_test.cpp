// SOURCE_DATE_EPOCH as the tools read it: decimal seconds or nothing, whatever the value holds.
#include "tools/source_date.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

TEST(SourceDate, ParsesDecimalSecondsAndIgnoresAnythingElse) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> seconds;
  };
  const Case cases[] = {
      {"0", 0},
      {"1700000000", 1700000000},
      {"0001", 1},
      {"253402300799", 253402300799},  // 9999-12-31 23:59:59 UTC, the latest
      {"253402300800", std::nullopt},
      {"99999999999999999999999999999999", std::nullopt},  // would overflow any integer
      {"18446744073709551617", std::nullopt},              // 2^64 + 1: wraps to 1 unchecked
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"+5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"12a", std::nullopt},
      {"1.5", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(source_date::ParseEpoch(c.text), c.seconds) << '"' << c.text << '"';
  }
}

}  // namespace
