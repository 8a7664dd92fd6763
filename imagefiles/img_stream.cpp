/*
 * Gives the codecs one interface over files and memory. A file handle is a heap object that reads
 * a file or writes through an atomic writer, so a failed write leaves the old file. Memory sources
 * and sinks live in two tables of four numbered slots that share one mutex; a sink records each
 * write as a chunk at its offset and builds one block at the end. The binding functions choose the
 * file or memory set at open, and stream_finish_write or stream_close ends the stream. For file
 * writes, the system's first failure reason is kept per thread.
 */
#include "imagefiles/img_stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "imagefiles/ImageDescriptor.h"
#include "platform/AtomicFile.h"
#include "platform/File.h"
#include "platform/FileSystem.h"

namespace {

// A file handle reads an existing file, or writes a new version of one through the
// atomic writer: closing a written file commits it, abandoning it leaves the old file.
struct FileHandle {
  plat::File in;
  plat::AtomicFile out;
  bool writing = false;
  // Writes and seeks go to the atomic writer while one is open; in serves only reads.
  plat::File& F() { return writing ? static_cast<plat::File&>(out) : in; }
};

// The handle value is the address of the heap FileHandle.
FileHandle* AsHandle(StreamHandle h) { return reinterpret_cast<FileHandle*>(h); }
plat::File* AsFile(StreamHandle h) { return &AsHandle(h)->F(); }

// Seeks may move position before 0 or past size; reads there yield no bytes.
struct SourceSlot {
  int number = 0;  // 0 free, else the slot's own number
  const BYTE* data = nullptr;
  std::size_t size = 0;
  std::int64_t position = 0;
};

struct Chunk {
  std::vector<BYTE> data;
  std::int64_t offset = 0;
};

// total sums the bytes written at any position, so it tells only whether anything was written, not
// where the data ends.
struct SinkSlot {
  int number = 0;
  std::int64_t total = 0;
  std::vector<Chunk> chunks;  // in the order written
  std::int64_t position = 0;
};

constexpr int kSlots = 4;
// The slot tables are shared by every codec; codecs on different threads must not
// take the same slot, so the tables carry their own lock.
std::mutex g_slotMutex;
SourceSlot g_sources[kSlots];
SinkSlot g_sinks[kSlots];

// Null for a number outside 1 to 4 or a free slot. Callers hold g_slotMutex.
SourceSlot* Source(StreamHandle slot) {
  if (slot < 1 || slot > kSlots || g_sources[slot - 1].number == 0) return nullptr;
  return &g_sources[slot - 1];
}
SinkSlot* Sink(StreamHandle slot) {
  if (slot < 1 || slot > kSlots || g_sinks[slot - 1].number == 0) return nullptr;
  return &g_sinks[slot - 1];
}

}  // namespace

// ---------------------------------------------------------------- files
// File handles are platform files, which find existing files whatever the case of the
// name and take "\\" as a separator.

StreamHandle file_open_read(const char* path) {
  if (!path || !plat::FileExists(path)) return STREAM_INVALID;
  auto* f = new (std::nothrow) FileHandle;
  if (!f || !f->in.Open(path, "rb")) {
    delete f;
    return STREAM_INVALID;
  }
  return reinterpret_cast<StreamHandle>(f);
}

namespace {
// Cleared by each file_create; NoteWriteFailure keeps only the first failure after that.
thread_local std::string g_writeFailure;
}  // namespace

const std::string& file_write_failure() { return g_writeFailure; }

StreamHandle file_create(const char* path) {
  g_writeFailure.clear();
  if (!path || plat::FolderExists(path)) return STREAM_INVALID;
  auto* f = new (std::nothrow) FileHandle;
  if (!f) return STREAM_INVALID;
  f->writing = true;
  if (!f->out.Open(path, "wb")) {
    g_writeFailure = f->out.Reason();
    delete f;
    return STREAM_INVALID;
  }
  return reinterpret_cast<StreamHandle>(f);
}

// Returns 1 even for a short or empty read; the end of the file shows only as *done 0, which ends
// the loop in stream_read.
int file_read(StreamHandle h, void* buffer, DWORD count, DWORD* done) {
  if (done) *done = 0;
  if (h == STREAM_INVALID || h == 0) return 0;
  std::size_t n = AsFile(h)->Read(buffer, count);
  if (done) *done = static_cast<DWORD>(n);
  return 1;
}

namespace {
// The system's reason for the first write or seek of a written file that failed: a codec
// only learns that it failed, and would be left to guess why.
void NoteWriteFailure(StreamHandle h) {
  FileHandle* f = AsHandle(h);
  if (f->writing && g_writeFailure.empty()) g_writeFailure = f->out.Reason();
}
}  // namespace

// A zero count writes nothing and succeeds. A short write notes the reason and returns 0.
int file_write(StreamHandle h, const void* buffer, DWORD count, DWORD* done) {
  if (done) *done = 0;
  if (h == STREAM_INVALID || h == 0) return 0;
  std::size_t n = count ? AsFile(h)->Write(buffer, count) : 0;
  if (done) *done = static_cast<DWORD>(n);
  if (n != count) NoteWriteFailure(h);
  return n == count;
}

std::int64_t file_seek(StreamHandle h, std::int64_t distance, int method) {
  if (h == STREAM_INVALID || h == 0 || method < 0 || method > 2) return -1;
  int whence = method == STREAM_CURRENT ? SEEK_CUR : method == STREAM_END ? SEEK_END : SEEK_SET;
  if (!AsFile(h)->Seek(distance, whence)) {
    NoteWriteFailure(h);
    return -1;
  }
  return AsFile(h)->Tell();
}

// The handle is deleted whether or not the commit or flush succeeds, so it must not be used again.
int file_close(StreamHandle h) {
  if (h == STREAM_INVALID || h == 0) return 0;
  FileHandle* f = AsHandle(h);
  const bool ok = f->writing ? f->out.Commit() : f->in.Flush();
  if (!ok && f->writing && g_writeFailure.empty()) g_writeFailure = f->out.Reason();
  delete f;  // closes
  return ok;
}

void file_abandon(StreamHandle h) {
  if (h == STREAM_INVALID || h == 0) return;
  delete AsHandle(h);  // a written file not committed leaves the old one
}

bool file_delete(const char* path) { return path && plat::DeleteFile(path); }

bool file_write_all(StreamHandle h, const void* buffer, std::size_t n) {
  DWORD done = 0;
  return n == 0 || (file_write(h, buffer, static_cast<DWORD>(n), &done) && done == n);
}

int file_finish_write(StreamHandle h, const char* /*path*/, int result) {
  if (result != IMG_OK)
    file_abandon(h);
  else if (!file_close(h))
    result = IMG_WRITE_FAILED;
  return result;
}

bool file_exists(const char* path) { return path && plat::FileExists(path); }

// ---------------------------------------------------------------- memory sources

int mem_source_open(const void* data, std::size_t size, DWORD access) {
  // Takes the first free slot. Null data gets size 0, so every read yields nothing.
  if (access != GENERIC_READ) return -1;
  std::lock_guard<std::mutex> g(g_slotMutex);
  for (int i = 0; i < kSlots; ++i) {
    if (g_sources[i].number == 0) {
      g_sources[i] = SourceSlot{i + 1, static_cast<const BYTE*>(data), data ? size : 0, 0};
      return i + 1;
    }
  }
  return -1;
}

// Copies only while position lies in 0 to size; position always moves by the bytes copied, and the
// call returns 1 even when none were.
int mem_source_read(StreamHandle slot, void* buffer, DWORD count, DWORD* done) {
  if (done) *done = 0;
  std::lock_guard<std::mutex> g(g_slotMutex);
  SourceSlot* s = Source(slot);
  if (!s) return 0;
  std::size_t n = 0;
  if (s->position >= 0 && static_cast<std::uint64_t>(s->position) < s->size) {
    n = s->size - static_cast<std::size_t>(s->position);
    if (n > count) n = count;
    std::memcpy(buffer, s->data + s->position, n);
  }
  s->position += static_cast<std::int64_t>(n);
  if (done) *done = static_cast<DWORD>(n);
  return 1;
}

// No bounds check here: a block of 100 bytes seeked by -10 from the end is at 90. An unknown
// method leaves the position as it was.
std::int64_t mem_source_seek(StreamHandle slot, std::int64_t distance, int method) {
  std::lock_guard<std::mutex> g(g_slotMutex);
  SourceSlot* s = Source(slot);
  if (!s) return -1;
  if (method == STREAM_BEGIN) s->position = distance;
  else if (method == STREAM_CURRENT) s->position += distance;
  else if (method == STREAM_END) s->position = static_cast<std::int64_t>(s->size) + distance;
  return s->position;
}

int mem_source_close(StreamHandle slot) {
  std::lock_guard<std::mutex> g(g_slotMutex);
  SourceSlot* s = Source(slot);
  if (!s) return 0;
  *s = SourceSlot{};
  return 1;
}

// ---------------------------------------------------------------- memory sinks

int mem_sink_open() {
  std::lock_guard<std::mutex> g(g_slotMutex);
  for (int i = 0; i < kSlots; ++i) {
    if (g_sinks[i].number == 0) {
      g_sinks[i] = SinkSlot{};
      g_sinks[i].number = i + 1;
      return i + 1;
    }
  }
  return -1;
}

// A negative position refuses the write. When the chunk cannot be allocated, 0 is returned and the
// slot is unchanged.
int mem_sink_write(StreamHandle slot, const void* data, DWORD count, DWORD* done) {
  if (done) *done = 0;
  std::lock_guard<std::mutex> g(g_slotMutex);
  SinkSlot* s = Sink(slot);
  if (!s || s->position < 0) return 0;
  try {
    Chunk c;
    c.offset = s->position;
    if (count > 0) c.data.assign(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + count);
    s->chunks.push_back(std::move(c));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  s->position += count;
  s->total += count;
  if (done) *done = count;
  return 1;
}

// There is no STREAM_END for sinks: method 2 leaves the position unchanged and returns it.
std::int64_t mem_sink_seek(StreamHandle slot, std::int64_t distance, int method) {
  std::lock_guard<std::mutex> g(g_slotMutex);
  SinkSlot* s = Sink(slot);
  if (!s) return -1;
  if (method == STREAM_BEGIN) s->position = distance;
  else if (method == STREAM_CURRENT) s->position += distance;
  return s->position;
}

// Chunks are copied in the order written, so later bytes win. For 100 bytes written at 0, then a
// seek to 0 and a 14-byte header, the block is 100 bytes long and starts with the second write.
// The slot stays open until mem_sink_close.
int mem_sink_gather(StreamHandle slot, ImgMem* result) {
  std::lock_guard<std::mutex> g(g_slotMutex);
  SinkSlot* s = Sink(slot);
  if (!s || s->total == 0) return -14;
  // A header rewritten after a seek back must not make the file longer: the block ends
  // at the highest position any write reached.
  std::int64_t end = 0;
  for (const Chunk& c : s->chunks) {
    std::int64_t e = c.offset + static_cast<std::int64_t>(c.data.size());
    if (e > end) end = e;
  }
  ImgMem block = ImgMemAlloc(static_cast<std::size_t>(end));
  BYTE* p = block ? ImgMemLock(block) : nullptr;
  if (!p) {
    ImgMemFree(block);
    return -14;
  }
  for (const Chunk& c : s->chunks) {
    if (!c.data.empty()) std::memcpy(p + c.offset, c.data.data(), c.data.size());
  }
  *result = block;
  return 0;
}

int mem_sink_close(StreamHandle slot) {
  std::lock_guard<std::mutex> g(g_slotMutex);
  SinkSlot* s = Sink(slot);
  if (!s) return 0;
  *s = SinkSlot{};
  return 1;
}

// ---------------------------------------------------------------- bindings

int stream_open_read(StreamBinding* b, const char* path, const void* data, std::size_t size) {
  *b = StreamBinding{};
  if (path) {
    b->handle = file_open_read(path);
    b->read = file_read;
    b->seek = file_seek;
    b->close = file_close;
  } else {
    b->handle = mem_source_open(data, size, GENERIC_READ);
    b->read = mem_source_read;
    b->seek = mem_source_seek;
    b->close = mem_source_close;
  }
  return b->handle == STREAM_INVALID ? -4 : 0;
}

int stream_open_write(StreamBinding* b, const char* path, ImgMem* out) {
  *b = StreamBinding{};
  if (path) {
    b->handle = file_create(path);
    b->write = file_write;
    b->seek = file_seek;
    b->close = file_close;
  } else {
    // *out is null from the start, so a write that fails hands out no block.
    if (out) *out = nullptr;
    b->handle = mem_sink_open();
    b->write = mem_sink_write;
    b->seek = mem_sink_seek;
    b->close = mem_sink_close;
  }
  return b->handle == STREAM_INVALID ? -10 : 0;
}

// A handle that never opened leaves result as it was. For memory, a block gathered with no out is
// freed. A failed file write is abandoned without close; every other binding is closed, and a
// close failure turns only a successful file write into IMG_WRITE_FAILED.
int stream_finish_write(StreamBinding* b, const char* path, ImgMem* out, int result) {
  if (b->handle == STREAM_INVALID) return result;
  if (!path && result == 0) {
    ImgMem block = nullptr;
    result = mem_sink_gather(b->handle, &block);
    if (result == 0) {
      if (out) *out = block;
      else ImgMemFree(block);
    }
  }
  if (path && result != 0)
    file_abandon(b->handle);  // the file keeps what it held
  else if (!b->close(b->handle) && path && result == 0)
    result = IMG_WRITE_FAILED;
  b->handle = STREAM_INVALID;
  return result;
}

void stream_close(StreamBinding* b) {
  if (b->handle != STREAM_INVALID && b->close) b->close(b->handle);
  b->handle = STREAM_INVALID;
}

// Asks for at most 1 GiB at a time so the count fits a DWORD; it stops at the first failed or
// empty read.
std::size_t stream_read(StreamBinding* b, void* buffer, std::size_t count) {
  auto p = static_cast<BYTE*>(buffer);
  std::size_t got = 0;
  while (got < count) {
    DWORD ask = static_cast<DWORD>(std::min<std::size_t>(count - got, 0x40000000u));
    DWORD done = 0;
    if (!b->read(b->handle, p + got, ask, &done) || done == 0) break;
    got += done;
  }
  return got;
}

bool stream_read_exact(StreamBinding* b, void* buffer, std::size_t count) {
  return stream_read(b, buffer, count) == count;
}

bool stream_write_all(StreamBinding* b, const void* buffer, std::size_t count) {
  auto p = static_cast<const BYTE*>(buffer);
  while (count > 0) {
    DWORD ask = static_cast<DWORD>(std::min<std::size_t>(count, 0x40000000u));
    DWORD done = 0;
    if (!b->write(b->handle, p, ask, &done) || done != ask) return false;
    p += done;
    count -= done;
  }
  return true;
}

std::int64_t stream_seek(StreamBinding* b, std::int64_t distance, int method) {
  return b->seek(b->handle, distance, method);
}

// For a memory sink, STREAM_END leaves the position unchanged, so the length returned is the
// current position.
std::int64_t stream_length(StreamBinding* b) {
  std::int64_t here = b->seek(b->handle, 0, STREAM_CURRENT);
  if (here < 0) return -1;
  std::int64_t end = b->seek(b->handle, 0, STREAM_END);
  if (b->seek(b->handle, here, STREAM_BEGIN) < 0) return -1;
  return end;
}
