/*
 * Tests the stream layer in img_stream.h: memory sources held in numbered slots, a memory sink
 * whose writes are gathered into one ImgMem block, and StreamBinding, which gives file and memory
 * targets the same open, read or write, finish and close calls. The memory cases check slot
 * numbering, clamped reads and the three seek origins. The binding cases write files under
 * TV_TEST_TMPDIR and read them back. They check the length and content, that a failed finish
 * leaves the disk as it was, and how names are matched by case and separator.
 */
#include "imagefiles/img_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(MemorySource, SlotsReadsAndSeeks) {
  BYTE data[50];
  for (int i = 0; i < 50; ++i) data[i] = static_cast<BYTE>(i);
  // A memory source is read-only: asking for write access gives -1 instead of a slot.
  EXPECT_EQ(mem_source_open(data, 50, GENERIC_WRITE), -1);
  int slots[4];
  // Slots are numbered from 1, so the four opens here get 1 to 4 while the fifth finds none free.
  for (int i = 0; i < 4; ++i) slots[i] = mem_source_open(data, 50, GENERIC_READ);
  EXPECT_EQ(slots[0], 1);
  EXPECT_EQ(slots[3], 4);
  EXPECT_EQ(mem_source_open(data, 50, GENERIC_READ), -1);  // a fifth

  BYTE buf[100];
  DWORD done = 99;
  EXPECT_EQ(mem_source_seek(slots[0], 40, STREAM_BEGIN), 40);
  // Asking for 100 bytes at offset 40 of a 50-byte source reads the remaining 10, still reports
  // success (1) and sets done to the count actually read.
  EXPECT_EQ(mem_source_read(slots[0], buf, 100, &done), 1);
  EXPECT_EQ(done, 10u);
  EXPECT_EQ(buf[0], 40);
  // At the end a read still returns 1, but with zero bytes done.
  EXPECT_EQ(mem_source_read(slots[0], buf, 100, &done), 1);
  EXPECT_EQ(done, 0u);
  // STREAM_END counts from the length: 50 - 5 = 45, and STREAM_CURRENT then adds 2 to give 47.
  EXPECT_EQ(mem_source_seek(slots[0], -5, STREAM_END), 45);
  EXPECT_EQ(mem_source_seek(slots[0], 2, STREAM_CURRENT), 47);
  // Slot 9 and slot 0 were never handed out: a read on slot 9 returns 0 and a seek on slot 0
  // returns -1.
  EXPECT_EQ(mem_source_read(9, buf, 1, &done), 0);
  EXPECT_EQ(mem_source_seek(0, 0, STREAM_BEGIN), -1);
  for (int s : slots) EXPECT_EQ(mem_source_close(s), 1);
  // A second close of the same slot returns 0, because the first close freed it.
  EXPECT_EQ(mem_source_close(slots[0]), 0);

  // An empty source accepts a seek past its end: 7 from the end of a zero-length source gives 7.
  int s = mem_source_open(nullptr, 0, GENERIC_READ);
  EXPECT_EQ(mem_source_seek(s, 7, STREAM_END), 7);
  mem_source_close(s);
}

TEST(MemorySink, GatherPlacesChunksByPosition) {
  int s = mem_sink_open();
  ASSERT_GT(s, 0);
  DWORD done = 0;
  const BYTE first[4] = {1, 2, 3, 4}, second[2] = {9, 8};
  ASSERT_EQ(mem_sink_write(s, first, 4, &done), 1);
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(mem_sink_seek(s, 0, STREAM_BEGIN), 0);
  ASSERT_EQ(mem_sink_write(s, second, 2, &done), 1);
  ImgMem block = nullptr;
  ASSERT_EQ(mem_sink_gather(s, &block), 0);
  // A rewrite after seeking back does not lengthen the result.
  ASSERT_EQ(ImgMemSize(block), 4u);
  const BYTE* p = ImgMemLock(block);
  EXPECT_EQ(std::vector<BYTE>(p, p + 4), (std::vector<BYTE>{9, 8, 3, 4}));
  ImgMemFree(block);
  EXPECT_EQ(mem_sink_close(s), 1);

  s = mem_sink_open();
  ASSERT_EQ(mem_sink_write(s, nullptr, 0, &done), 1);
  // Gathering a sink that holds zero bytes gives -14, and so does gathering a slot that has
  // already been closed.
  EXPECT_EQ(mem_sink_gather(s, &block), -14);
  mem_sink_close(s);
  EXPECT_EQ(mem_sink_gather(s, &block), -14);
}

TEST(StreamBinding, FileAndMemoryWritersEndAlike) {
  std::string path = std::string(TV_TEST_TMPDIR) + "/stream.bin";
  StreamBinding b;
  ASSERT_EQ(stream_open_write(&b, path.c_str(), nullptr), 0);
  ASSERT_TRUE(stream_write_all(&b, "abcdef", 6));
  EXPECT_EQ(stream_finish_write(&b, path.c_str(), nullptr, 0), 0);
  ASSERT_EQ(stream_open_read(&b, path.c_str(), nullptr, 0), 0);
  EXPECT_EQ(stream_length(&b), 6);
  char buf[8] = {};
  EXPECT_EQ(stream_read(&b, buf, 8), 6u);
  stream_close(&b);

  // A failed save leaves the file that was there as it was, and makes none where there
  // was none.
  ASSERT_EQ(stream_open_write(&b, path.c_str(), nullptr), 0);
  ASSERT_TRUE(stream_write_all(&b, "zz", 2));
  // Passing a failure code into stream_finish_write returns that code unchanged.
  EXPECT_EQ(stream_finish_write(&b, path.c_str(), nullptr, -3), -3);
  ASSERT_EQ(stream_open_read(&b, path.c_str(), nullptr, 0), 0);
  EXPECT_EQ(stream_length(&b), 6);
  stream_close(&b);
  const std::string fresh = std::string(TV_TEST_TMPDIR) + "/stream-new.bin";
  std::remove(fresh.c_str());
  ASSERT_EQ(stream_open_write(&b, fresh.c_str(), nullptr), 0);
  EXPECT_EQ(stream_finish_write(&b, fresh.c_str(), nullptr, -3), -3);
  EXPECT_FALSE(file_exists(fresh.c_str()));
  // After the failed save no file was made, so opening it for reading gives -4.
  EXPECT_EQ(stream_open_read(&b, fresh.c_str(), nullptr, 0), -4);
  // Opening for writing in a folder that does not exist gives -10.
  EXPECT_EQ(stream_open_write(&b, TV_TEST_TMPDIR "/no/such/dir/x.bin", nullptr), -10);

  // Without a path the finished block goes to the caller.
  ImgMem out = reinterpret_cast<ImgMem>(1);
  ASSERT_EQ(stream_open_write(&b, nullptr, &out), 0);
  EXPECT_EQ(out, nullptr);
  ASSERT_TRUE(stream_write_all(&b, "xyz", 3));
  EXPECT_EQ(stream_finish_write(&b, nullptr, &out, 0), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::memcmp(ImgMemLock(out), "xyz", 3), 0);
  ImgMemFree(out);

  // Existing files are found whatever the case of the name.
  std::string mixed = std::string(TV_TEST_TMPDIR) + "/Mixed.BIN";
  ASSERT_EQ(stream_open_write(&b, mixed.c_str(), nullptr), 0);
  ASSERT_TRUE(stream_write_all(&b, "q", 1));
  ASSERT_EQ(stream_finish_write(&b, mixed.c_str(), nullptr, 0), 0);
  // The file was written as Mixed.BIN and is opened here as mixed.bin.
  EXPECT_EQ(stream_open_read(&b, (std::string(TV_TEST_TMPDIR) + "/mixed.bin").c_str(), nullptr, 0), 0);
  stream_close(&b);

  // Backslashes separate folders too.
  std::string back = std::string(TV_TEST_TMPDIR) + "\\stream2.bin";
  ASSERT_EQ(stream_open_write(&b, back.c_str(), nullptr), 0);
  stream_finish_write(&b, back.c_str(), nullptr, 0);
  EXPECT_TRUE(file_exists((std::string(TV_TEST_TMPDIR) + "/stream2.bin").c_str()));
}

}  // namespace
