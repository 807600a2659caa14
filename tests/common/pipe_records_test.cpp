// The pipe records are checked at compile time on each architecture this file
// is built for; here the unaligned fields are read back from the bytes a peer
// would send.

#include "common/pipe_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

template <class T>
void Put(std::vector<uint8_t>& bytes, size_t offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

TEST(PipeRecords, UnalignedFieldsReadFromTheWireBytes) {
  std::vector<uint8_t> bytes(sizeof(corvex::CalibrationRecord));
  Put<uint64_t>(bytes, 0, 0x1122334455667788ull);
  Put<uint8_t>(bytes, 8, 1);
  Put<float>(bytes, 9, 1.25f);
  Put<float>(bytes, 13, -0.5f);
  Put<float>(bytes, 17, 2.0f);
  Put<float>(bytes, 21, 0.75f);
  corvex::CalibrationRecord record;
  std::memcpy(&record, bytes.data(), sizeof record);
  EXPECT_EQ(record.deviceHandle, 0x1122334455667788ull);
  EXPECT_EQ(record.calibrated, 1);
  EXPECT_EQ(record.kX, 1.25f);
  EXPECT_EQ(record.kY, -0.5f);
  EXPECT_EQ(record.kcLX, 2.0f);
  EXPECT_EQ(record.kcLY, 0.75f);

  std::vector<uint8_t> caps(sizeof(corvex::DeviceCapsRecord));
  Put<uint32_t>(caps, 9, 0x00ABCDEF);
  Put<uint16_t>(caps, 25, 1);
  Put<uint32_t>(caps, 27, 0x01020304);
  corvex::DeviceCapsRecord capsRecord;
  std::memcpy(&capsRecord, caps.data(), sizeof capsRecord);
  EXPECT_EQ(capsRecord.maxX, 0x00ABCDEFu);
  EXPECT_EQ(capsRecord.newGeneration, 1);
  EXPECT_EQ(capsRecord.firmwareVersion, 0x01020304u);
}

}  // namespace
