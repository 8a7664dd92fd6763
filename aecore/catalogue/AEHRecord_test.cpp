#include "aecore/catalogue/AEHRecord.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// A record is blank when its header in the file is zero bytes but for the index: every
// other byte of the header, set alone, makes it an event, whatever field it falls in.
TEST(AEHRecordBlank, EveryHeaderByteButTheIndexCounts) {
  std::uint8_t bytes[AEH_HEADER_SIZE] = {};
  AEHRecord r{};
  AEH_DecodeHeader(bytes, &r);
  r.nIndex = 4711;
  EXPECT_TRUE(AEH_IsBlank(r));
  for (int k = 0; k < AEH_HEADER_SIZE; ++k) {
    SCOPED_TRACE(k);
    std::uint8_t one[AEH_HEADER_SIZE] = {};
    one[k] = 0x80;  // the sign bit alone where it falls on a float: -0.0 is not blank
    AEHRecord e{};
    AEH_DecodeHeader(one, &e);
    const bool index = k >= 112 && k < 116;
    EXPECT_EQ(AEH_IsBlank(e), index);
  }
  // The arrivals are no part of it.
  r.fTime[0] = 12.5f;
  r.nSensor[3] = 2;
  EXPECT_TRUE(AEH_IsBlank(r));
}

}  // namespace
