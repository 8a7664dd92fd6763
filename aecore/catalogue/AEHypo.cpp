#include "aecore/catalogue/AEHypo.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>

#include "aecore/waveform/AEWHeader.h"
#include "base/util/KZ_FileUtil.h"
#include "platform/AtomicFile.h"
#include "platform/ByteOrder.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "platform/UiServices.h"

namespace {

// What `length` bytes hold in records of `size` bytes: "5 records", or "288 stray bytes
// after its 5 whole records" where they end inside one.
std::string RecordsIn(long long length, int size) {
  const long long whole = length / size, stray = length % size;
  if (stray == 0) return plat::Format("%lld records", whole);
  return plat::Format("%lld stray bytes after its %lld whole records", stray, whole);
}

// Why the first `count` records of recSize bytes for n sensors cannot be records of that
// size, or an empty text when they can. A parameter file whose sensor count was changed
// gives another size, and writing with it would overwrite parts of the neighbouring
// records. Records of the right size either hold their own position as their index (or 0,
// as the zero-filled records a write past the end leaves) or at least name sensors of the
// table: a record read at the wrong offset fails both, while a record that only carries a
// stale index (earlier builds stored the source event's number there) is still in its place.
std::string LayoutProblem(plat::File& f, int recSize, int n, long long count) {
  if (recSize < AEH_HEADER_SIZE + 18 * std::max(n, 0)) return "the records are too short";
  std::vector<std::uint8_t> bytes;
  constexpr long long kChunk = 4096;  // records read at once
  for (long long first = 0; first < count; first += kChunk) {
    const long long m = std::min(kChunk, count - first);
    bytes.resize(static_cast<std::size_t>(m * recSize));
    if (!f.Seek(first * recSize, SEEK_SET) || f.Read(bytes.data(), bytes.size()) != bytes.size())
      return plat::Format("record %lld cannot be read", first);
    for (long long j = 0; j < m; ++j) {
      const long long i = first + j;
      const std::uint8_t* rec = bytes.data() + j * recSize;
      const std::int32_t index = le::GetI32(rec + offsetof(AEHRecord, nIndex));
      if (index == i || index == 0) continue;
      bool named = true;
      for (int k = 0; k < n; ++k) {
        const std::uint8_t s = rec[AEH_HEADER_SIZE + 17 * n + k];
        named = named && static_cast<std::int8_t>(s) >= 0 && s < n;
      }
      if (!named)
        return plat::Format("record %lld holds neither its own index (it holds %d) nor sensor "
                            "numbers below %d, so the records do not lie %d bytes apart",
                            i, index, n, recSize);
    }
  }
  return std::string();
}

// Another sensor count whose records the whole file is made of (a length that is a whole
// number of them, each in its place), or 0 when none is.
int OtherSensorCount(plat::File& f, int n) {
  const long long length = f.GetLength();
  for (int k = 1; k <= AEH_MAX_SENSORS; ++k) {
    const int size = AEH_HEADER_SIZE + 18 * k;
    if (k != n && length > 0 && length % size == 0 &&
        LayoutProblem(f, size, k, length / size).empty())
      return k;
  }
  return 0;
}

// The records that hold an event, counted up to `limit`: a record between an old end and
// a store past it, or below the first event of a catalogue that does not start at 0, is
// all zeros but for its index.
int CountEventRecords(plat::File& f, int recSize, int limit) {
  const long long count = recSize > 0 ? f.GetLength() / recSize : 0;
  int events = 0;
  std::vector<std::uint8_t> bytes;
  constexpr long long kChunk = 4096;  // records read at once
  for (long long first = 0; first < count && events <= limit; first += kChunk) {
    const long long n = std::min(kChunk, count - first);
    bytes.resize(static_cast<std::size_t>(n * recSize));
    if (!f.Seek(first * recSize, SEEK_SET) || f.Read(bytes.data(), bytes.size()) != bytes.size())
      break;
    for (long long i = 0; i < n; ++i) {
      const std::uint8_t* h = bytes.data() + i * recSize;
      for (int b = 0; b < AEH_HEADER_SIZE; ++b)
        if (h[b] != 0 && (b < static_cast<int>(offsetof(AEHRecord, nIndex)) ||
                          b >= static_cast<int>(offsetof(AEHRecord, nIndex)) + 4)) {
          ++events;
          break;
        }
    }
  }
  return events;
}

}  // namespace

AESensorTable::AESensorTable()
    : m_pSensorXYZ(AEH_MAX_POINTS),
      m_pFaultXYZ(AEH_MAX_FAULT_POINTS),
      m_pSensorSign(AEH_MAX_POINTS, 0.0f),
      m_pSensorGain(AEH_MAX_POINTS, 0.0f),
      m_pFaultAz(AEH_MAX_FAULT_POINTS, 0.0f),
      m_pSensorName(AEH_MAX_POINTS) {}

CAEHypo::CAEHypo() {
  for (int& p : m_PulserSensor) p = -1;
  m_CalibList.reserve(10);
}

CAEHypo::~CAEHypo() { CloseCatalogue(); }

void CAEHypo::CloseCatalogue() {
  if (m_fpAEH) m_fpAEH->Close();
  m_fpAEH.reset();
  ForgetReadAhead();
  m_bStartsRead = false;
}

std::size_t CAEHypo::ReadCatalogue(long long at, std::uint8_t* out, std::size_t size) {
  if (!m_fpAEH || at < 0 || size == 0) return 0;
  if (m_bReadOnly) {  // another copy may be writing it: read as it is now
    if (!m_fpAEH->Seek(at, SEEK_SET)) return 0;
    return m_fpAEH->Read(out, size);
  }
  const long long end = at + static_cast<long long>(size);
  const auto inBuffer = [&] {
    return at >= m_nReadAheadAt &&
           end <= m_nReadAheadAt + static_cast<long long>(m_ReadAhead.size());
  };
  if (!inBuffer()) {
    // A stretch of some hundred records, forwards from the one asked for, or backwards
    // when a reader walks back through the file.
    constexpr long long kStretch = 64 * 1024;
    const long long span = std::max<long long>(kStretch, static_cast<long long>(size));
    const bool backwards = !m_ReadAhead.empty() && at < m_nReadAheadAt && end > m_nReadAheadAt - span;
    const long long from = backwards ? std::max<long long>(0, end - span) : at;
    m_ReadAhead.resize(static_cast<std::size_t>(span));
    std::size_t got = 0;
    if (m_fpAEH->Seek(from, SEEK_SET)) got = m_fpAEH->Read(m_ReadAhead.data(), m_ReadAhead.size());
    m_ReadAhead.resize(got);
    m_nReadAheadAt = from;
  }
  const long long available = m_nReadAheadAt + static_cast<long long>(m_ReadAhead.size()) - at;
  if (at < m_nReadAheadAt || available <= 0) return 0;
  const std::size_t n = static_cast<std::size_t>(std::min<long long>(available, static_cast<long long>(size)));
  std::memcpy(out, m_ReadAhead.data() + (at - m_nReadAheadAt), n);
  return n;
}

int CAEHypo::GetNumAE() {
  if (!m_fpAEH || m_nRecSize <= 0) return 0;
  return static_cast<int>(m_fpAEH->GetLength() / m_nRecSize);
}

int CAEHypo::GetAEHHeader(int i, AEHRecord* buffer) {
  // Another copy of the program may have added records since the count was taken.
  if (m_fpAEH && i >= m_nAE) m_nAE = GetNumAE();
  if (!m_fpAEH || i < 0 || i >= m_nAE) return 0;
  std::uint8_t bytes[AEH_HEADER_SIZE];
  if (ReadCatalogue(static_cast<long long>(i) * m_nRecSize, bytes, AEH_HEADER_SIZE) !=
      AEH_HEADER_SIZE)
    return 0;
  AEHRecord* rec = buffer ? buffer : &m_Rec;
  AEH_DecodeHeader(bytes, rec);
  rec->nIndex = i;
  return 1;
}

int CAEHypo::GetAEH(int nAE, AEHRecord* buffer) {
  // Whether the record exists is a question about the file as it is now: another copy of
  // the program (reading while this one writes, or the reverse) adds records too, and one
  // that cuts the file removes them. The file's length is asked for only when the count
  // taken says no, or the record does not read whole.
  if (m_fpAEH && (nAE >= m_nAE || nAE < 0)) m_nAE = GetNumAE();
  if (!m_fpAEH || nAE < 0 || nAE >= m_nAE) return 0;
  const int n = m_nSensors;
  if (n < 0 || n > AEH_MAX_SENSORS) return 0;
  std::uint8_t bytes[AEH_HEADER_SIZE + 18 * AEH_MAX_SENSORS] = {};
  const std::size_t size = static_cast<std::size_t>(AEH_HEADER_SIZE + 18 * n);
  const std::size_t got = ReadCatalogue(static_cast<long long>(nAE) * m_nRecSize, bytes, size);
  if (got < size) {
    m_nAE = GetNumAE();
    if (nAE >= m_nAE) return 0;
  }
  if (got < static_cast<std::size_t>(m_nHeaderSize > 0 ? m_nHeaderSize : AEH_HEADER_SIZE)) return 0;
  // A record cut short at the end of the file reads its missing arrivals as zero bytes,
  // like the records skipped by a write past the end.
  AEHRecord* rec = buffer ? buffer : &m_Rec;
  if (!buffer) ++m_nRecordReads;
  AEH_DecodeRecord(bytes, n, rec);
  for (int k = 0; k < n; ++k) {
    if (rec->nSensor[k] < 0 || rec->nSensor[k] >= n)
      plat::AfxMessageBox(plat::Format("Bad sensor index %d (arrival %d) in catalogue record %d!",
                                       rec->nSensor[k], k, nAE),
                          MB_ICONEXCLAMATION);
  }
  rec->nIndex = nAE;
  m_nCurAE = nAE;
  return 1;
}

int CAEHypo::PutAEH(int nAE, bool checkLock, std::string* why) {
  // A refusal is said once: to the caller that says it in its own words, or here. Without
  // a caller to say it, a catalogue that is not there or not writable (said at opening), a
  // record number below 0 and a lock refuse silently.
  const auto refuse = [why](const std::string& text, bool box = true) {
    if (why)
      *why = text;
    else if (box)
      plat::AfxMessageBox(text, MB_ICONHAND);
    return 0;
  };
  if (!m_fpAEH) return refuse("No catalogue is open.", false);
  ForgetReadAhead();  // whatever happens below, the file is read anew afterwards
  if (m_bReadOnly)
    return refuse("The catalogue is open for reading only: " +
                      (m_strReadOnlyWhy.empty() ? m_strAehPath + "." : m_strReadOnlyWhy),
                  false);
  if (nAE < 0) return refuse(plat::Format("Record %d is no catalogue record.", nAE), false);
  if (nAE > AEH_MAX_RECORD)
    return refuse(plat::Format("Record %d is past the last record a catalogue holds (%d): a "
                               "catalogue numbers its records with at most nine digits. "
                               "Nothing was written.",
                               nAE, AEH_MAX_RECORD));
  if (checkLock && (m_Rec.nFlags & AEH_FLAG_LOCKED))
    return refuse(plat::Format("Record %d is locked.", nAE), false);
  const int n = m_nSensors;
  for (int k = 0; k < n; ++k) {
    if (m_Rec.nSensor[k] < 0 || m_Rec.nSensor[k] >= n)
      return refuse(plat::Format("Error detected in CAEHypo::PutAEH(nAE=%d)", nAE));
  }
  // A file another program replaced, emptied, cut or grew is not the one the records
  // were read from: writing would go to a deleted file or leave zero records in a gap.
  const std::string change = CatalogueChange();
  if (!change.empty()) return refuse(change + plat::Format(" Record %d was not written.", nAE));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(AEH_HEADER_SIZE + 18 * n));
  // The record is stored with the index of its position, whatever the record in memory came
  // from: readers take the position as the index, and the open-time layout check relies on
  // the two agreeing.
  AEHRecord stored = m_Rec;
  stored.nIndex = nAE;
  AEH_EncodeRecord(stored, n, bytes.data());
  const long long oldLength = m_fpAEH->GetLength();
  const long long at = static_cast<long long>(nAE) * m_nRecSize;
  // A record past the end writes the records before it as blank ones: a catalogue that
  // would then hold more than its disk has room for is no catalogue anyone can read or
  // copy (the file system may keep the gap unwritten, but every reader goes through it).
  if (at > oldLength) {
    std::error_code ec;
    const std::filesystem::space_info room =
        std::filesystem::space(std::filesystem::path(m_fpAEH->Path()).parent_path(), ec);
    const long long grows = at + static_cast<long long>(bytes.size()) - oldLength;
    if (!ec && static_cast<unsigned long long>(grows) > room.available)
      return refuse(plat::Format("Record %d lies %lld records past the end of %s: with the "
                                 "blank records before it the catalogue would grow by %lld "
                                 "bytes, more than the %llu bytes free on its disk. Nothing was "
                                 "written.",
                                 nAE, (at - oldLength) / m_nRecSize, m_fpAEH->Path().c_str(),
                                 grows, static_cast<unsigned long long>(room.available)));
  }
  // The bytes a failed overwrite is to put back.
  std::vector<std::uint8_t> old;
  if (at < oldLength) {
    old.resize(static_cast<std::size_t>(std::min<long long>(oldLength - at, m_nRecSize)));
    if (!m_fpAEH->Seek(at, SEEK_SET) || m_fpAEH->Read(old.data(), old.size()) != old.size())
      old.clear();
  }
  // A write that does not reach the disk (disk full, file turned read-only) must not
  // count as saved: the caller would go on as if the record were stored.
  bool ok = m_fpAEH->Seek(at, SEEK_SET) &&
            m_fpAEH->Write(bytes.data(), bytes.size()) == bytes.size() && m_fpAEH->Flush();
  if (!ok) {
    // The system's reason, taken before the repair below can meet another failure.
    const int error = m_fpAEH->Error();
    // Whatever part of the record reached the file would be read as a record of another
    // sensor count on the next opening: the file goes back to its whole records.
    const bool restored =
        m_fpAEH->Truncate(oldLength) &&
        (old.empty() || (m_fpAEH->Seek(at, SEEK_SET) &&
                         m_fpAEH->Write(old.data(), old.size()) == old.size() &&
                         m_fpAEH->Flush()));
    m_nExpectedLength = m_fpAEH->GetLength();
    return refuse(plat::Format("Catalogue record %d could not be written to %s: %s. %s", nAE,
                               m_fpAEH->Path().c_str(),
                               error ? std::strerror(error) : "the write was refused",
                               restored ? "The catalogue is as it was before."
                                        : "The catalogue could not be put back as it was."));
  }
  m_nExpectedLength = std::max(oldLength, at + static_cast<long long>(bytes.size()));
  if (nAE + 1 > m_nAE) m_nAE = nAE + 1;
  if (m_bStartsRead && m_nStartsLength == oldLength) {
    NoteStart(nAE, StartKey(stored));
    m_nStartsLength = m_fpAEH->GetLength();
  } else {
    m_bStartsRead = false;
  }
  return 1;
}

int CAEHypo::CutAEH(int nRecords, std::string* why) {
  if (!m_fpAEH || m_bReadOnly || nRecords < 0) {
    *why = "the catalogue is not open for writing.";
    return 0;
  }
  if (const std::string change = CatalogueChange(); !change.empty()) {
    *why = change;
    return 0;
  }
  const long long length = static_cast<long long>(nRecords) * m_nRecSize;
  if (length >= m_fpAEH->GetLength()) return 1;
  ForgetReadAhead();
  if (!m_fpAEH->Truncate(length)) {
    const int error = m_fpAEH->Error();
    m_nExpectedLength = m_fpAEH->GetLength();
    *why = plat::Format("%s could not be cut back to %d records: %s.", m_fpAEH->Path().c_str(),
                        nRecords, error ? std::strerror(error) : "the system refused it");
    return 0;
  }
  m_nExpectedLength = length;
  m_nAE = nRecords;
  m_bStartsRead = false;
  return 1;
}

std::int64_t CAEHypo::StartKey(const AEHRecord& r) {
  if (AEH_IsBlank(r)) return kNoStart;
  return r.nTimeUs;
}

void CAEHypo::NoteStart(int nAE, std::int64_t key) {
  if (nAE < 0) return;
  if (static_cast<std::size_t>(nAE) >= m_StartOf.size())
    m_StartOf.resize(static_cast<std::size_t>(nAE) + 1, kNoStart);  // records a write skipped are blank
  std::int64_t& old = m_StartOf[static_cast<std::size_t>(nAE)];
  if (old != kNoStart) {
    auto [from, to] = m_RecordsByStart.equal_range(old);
    for (auto it = from; it != to; ++it)
      if (it->second == nAE) {
        m_RecordsByStart.erase(it);
        break;
      }
  }
  old = key;
  if (key != kNoStart) m_RecordsByStart.emplace(key, nAE);
}

std::vector<int> CAEHypo::RecordsStartingAt(std::int32_t usec) {
  std::vector<int> found;
  if (!m_fpAEH) return found;
  const long long length = m_fpAEH->GetLength();
  if (!m_bStartsRead || m_bReadOnly || length != m_nStartsLength) {
    m_StartOf.clear();
    m_RecordsByStart.clear();
    const int records = GetNumAE();
    for (int i = 0; i < records; ++i) {
      AEHRecord r{};
      NoteStart(i, GetAEHHeader(i, &r) ? StartKey(r) : kNoStart);
    }
    m_bStartsRead = true;
    m_nStartsLength = length;
  }
  const std::int64_t key = usec;
  auto [from, to] = m_RecordsByStart.equal_range(key);
  for (auto it = from; it != to; ++it) found.push_back(it->second);
  std::sort(found.begin(), found.end());
  return found;
}

std::string CAEHypo::CatalogueChange() {
  if (!m_fpAEH || m_strAehPath.empty()) return std::string();
  const char* path = m_strAehPath.c_str();
  plat::File::Id open, now;
  if (!plat::File::PathIdentity(m_strAehPath, &now))
    return plat::Format("%s was removed or renamed by another program since it was opened.",
                        path);
  if (!m_fpAEH->Identity(&open) || !(open == now))
    return plat::Format("%s was replaced by another program since it was opened: the file "
                        "at that path is no longer the one the program reads and writes.",
                        path);
  const long long length = m_fpAEH->GetLength();
  const long long expected = m_nExpectedLength;
  if (length == expected) return std::string();
  const int size = m_nRecSize > 0 ? m_nRecSize : 1;
  if (length == 0)
    return plat::Format("%s was emptied by another program since it was opened (it held "
                        "%lld records).",
                        path, expected / size);
  if (length < expected)
    return plat::Format(
        "%s was cut by another program: it holds %lld bytes (%s) where the "
        "program expects %lld (%lld records).",
        path, length, RecordsIn(length, size).c_str(), expected, expected / size);
  return plat::Format("%s was grown by another program: it holds %lld bytes (%lld records) "
                      "where the program expects %lld (%lld records).",
                      path, length, length / size, expected, expected / size);
}

int CAEHypo::ReopenCatalogue() {
  if (m_strAehPath.empty()) return 0;
  const std::string aeh = m_strAehPath;
  return OpenCatalogueFile(aeh);
}

int CAEHypo::ConvertAEF(const std::string& oldPath, const std::string& newPath) {
  return ConvertLegacy(oldPath, newPath, false);
}

int CAEHypo::ConvertAED(const std::string& oldPath, const std::string& newPath) {
  return ConvertLegacy(oldPath, newPath, true);
}

int CAEHypo::ConvertLegacy(const std::string& oldPath, const std::string& newPath, bool aed) {
  plat::File in;
  if (!in.Open(oldPath, "rb")) return 0;
  // The new catalogue appears whole or not at all: a conversion stopped half way (a full
  // disk, a kill) leaves no partial catalogue that the next opening would take for a
  // finished one, and the old file is there to be converted again.
  plat::AtomicFile out;
  if (!out.Open(newPath, "wb")) {
    plat::AfxMessageBox(plat::Format("Converting %s: %s can not be created (%s). Nothing was "
                                     "converted; the old catalogue is kept.",
                                     oldPath.c_str(), newPath.c_str(), out.Reason().c_str()),
                        MB_ICONHAND);
    return -1;
  }
  const int n = m_nSensors;
  const int oldSize = AEH_HEADER_SIZE + (aed ? 7 : 11) * n;
  const int newSize = AEH_HEADER_SIZE + 18 * n;
  const long long count = in.GetLength() / oldSize;
  std::vector<std::uint8_t> src(static_cast<std::size_t>(oldSize));
  std::vector<std::uint8_t> dst(static_cast<std::size_t>(newSize));
  int done = 0;
  for (long long i = 0; i < count; ++i) {
    in.Seek(i * oldSize, SEEK_SET);
    if (in.Read(src.data(), src.size()) != src.size()) break;
    AEHRecord rec{};
    AEH_DecodeHeader(src.data(), &rec);
    const std::uint8_t* p = src.data() + AEH_HEADER_SIZE;
    for (int k = 0; k < n; ++k) rec.fTime[k] = le::GetF32(p + 4 * k);
    const std::uint8_t* bytes = p + 4 * n;
    if (!aed) {
      for (int k = 0; k < n; ++k) rec.fAmp[k] = le::GetF32(p + 4 * n + 4 * k);
      bytes = p + 8 * n;
    }
    for (int k = 0; k < n; ++k) {
      int value = static_cast<std::int8_t>(bytes[k]);
      rec.nPolarity[k] = static_cast<std::int8_t>(bytes[n + k]);
      rec.nSensor[k] = static_cast<std::int8_t>(bytes[2 * n + k]);
      rec.fSN[k] = value * 0.1f;
      rec.fRise[k] = 0.0f;
      if (aed) rec.fAmp[k] = static_cast<float>(rec.nPolarity[k] * value * 2000);
    }
    if (aed) rec.nFlags = rec.nArrivals > 3 ? 1 : rec.nFlags;
    rec.nIndex = static_cast<std::int32_t>(i);
    AEH_EncodeRecord(rec, n, dst.data());
    if (out.Write(dst.data(), dst.size()) != dst.size()) break;
    ++done;
  }
  if (done == count && !out.Commit() && out.InPlace()) {
    // The new catalogue is whole and in place; only flushing its folder failed.
    plat::AfxMessageBox(plat::Format("Converting %s: all %d records were converted into %s.\n%s.",
                                     oldPath.c_str(), done, newPath.c_str(),
                                     out.Reason().c_str()),
                        MB_ICONEXCLAMATION);
    return done;
  }
  if (done < count || !out.InPlace()) {
    const std::string why = !out.Reason().empty()
                                ? out.Reason()
                                : plat::Format("record %d of %lld could not be read from %s", done,
                                               count, oldPath.c_str());
    out.Abandon();
    plat::AfxMessageBox(plat::Format("Converting %s: %s could not be written (%s). Nothing was "
                                     "converted; the old catalogue is kept.",
                                     oldPath.c_str(), newPath.c_str(), why.c_str()),
                        MB_ICONHAND);
    return -1;
  }
  return done;
}

int CAEHypo::OpenCatalogue(const std::string& parPath) {
  CloseCatalogue();
  m_nHeaderSize = AEH_HEADER_SIZE;
  m_nRecSize = AEH_HEADER_SIZE + 18 * m_nSensors;
  std::string base = parPath.size() >= 3 ? parPath.substr(0, parPath.size() - 3) : parPath;
  std::string aeh = base + "aeh";
  if (!KZ_FileExists(aeh.c_str())) {
    std::string aef = base + "aef";
    std::string aed = base + "aed";
    if (KZ_FileExists(aef.c_str())) {
      if (plat::AfxMessageBox("Convert AEF to AEH?", MB_YESNO) != IDYES) return 0;
      if (ConvertAEF(aef, aeh) < 0) return 0;
    } else if (KZ_FileExists(aed.c_str())) {
      if (plat::AfxMessageBox("Convert AED to AEH?", MB_YESNO) != IDYES) return 0;
      if (ConvertAED(aed, aeh) < 0) return 0;
    }
  }
  if (!OpenCatalogueFile(aeh)) return 0;
  // The symbols shrink as the catalogue's events crowd the plots: counted by the events it
  // holds, not by its records, which for a catalogue numbered from 9950 are ten thousand
  // for a hundred events.
  const int events = m_fpAEH ? CountEventRecords(*m_fpAEH, m_nRecSize, 10000) : 0;
  if (events > 10000)
    m_fHypoScale = 10.0f;
  else if (events > 5000)
    m_fHypoScale = 20.0f;
  else if (events > 1000)
    m_fHypoScale = 30.0f;
  else
    m_fHypoScale = 40.0f;
  return 1;
}

int CAEHypo::OpenCatalogueFile(const std::string& aeh) {
  CloseCatalogue();
  m_bReadOnly = 0;
  m_strReadOnlyWhy.clear();
  m_nAE = 0;
  m_nExpectedLength = 0;
  m_strAehPath.clear();
  m_bCreatedAtOpen = false;
  static std::uint64_t openings = 0;
  m_nOpening = ++openings;
  auto file = std::make_unique<plat::RecordFile>();
  // Said once, here: every later save into it fails.
  auto readOnly = [this, &aeh](const std::string& why) {
    m_bReadOnly = 1;
    m_strReadOnlyWhy = why;
    plat::Ui().SetPaneText(0, "Read-only catalogue: " + aeh, true);
    plat::AfxMessageBox(
        why + " The catalogue is opened for reading only; no record is written to it.",
        MB_ICONEXCLAMATION);
  };
  // Records are written one by one in place: two writers would replace each other's
  // records unseen, so the one open for writing holds a lock the others see.
  const std::string lockedWhy = plat::Format(
      "%s is open for writing in another copy of the program (or another document of this "
      "one); it is not written from here while that copy has it open.",
      aeh.c_str());
  if (!KZ_FileExists(aeh.c_str())) {
    if (plat::AfxMessageBox(aeh + " open failed!, create??", MB_YESNO) != IDYES) return 0;
    // A new, empty catalogue: created only, so a file another program made meanwhile is
    // never emptied (records are then written in place, under the lock, as in any other).
    if (!file->Open(aeh, "w+bx")) {
      // Without a word here the first store would be the first to say that nothing can be
      // kept, after a whole run of picking and locating.
      const int error = errno ? errno : EIO;
      plat::AfxMessageBox(plat::Format("%s could not be created (%s): no catalogue is open, "
                                       "and no result is stored.",
                                       aeh.c_str(), std::strerror(error)),
                          MB_ICONEXCLAMATION);
      return 1;
    }
    file->Unbuffered();
    m_fpAEH = std::move(file);
    m_strAehPath = m_fpAEH->Path();
    m_bCreatedAtOpen = true;
    if (!m_fpAEH->LockForWriting()) readOnly(lockedWhy);
    return 1;
  }
  // A catalogue its user marked read-only for everyone is read only, also where the system
  // would let this user write it: the same rule as for every file the program replaces.
  const bool marked = plat::MarkedReadOnly(aeh);
  if (const auto catalogue = plat::CataloguePath::Of(aeh);
      !marked && catalogue && file->Open(*catalogue, "r+b")) {
    file->Unbuffered();
    m_fpAEH = std::move(file);
    if (!m_fpAEH->LockForWriting()) {
      readOnly(lockedWhy);
    }
  } else {
    // The system's reason for refusing to write it: no permission, a read-only disk.
    const int error = marked ? EACCES : errno;
    if (file->Open(aeh, "rb")) {
      m_fpAEH = std::move(file);
      readOnly(
          error == EACCES || error == EPERM || error == 0
              ? plat::Format("%s can not be written (no write permission).", aeh.c_str())
              : plat::Format("%s can not be written (%s).", aeh.c_str(), std::strerror(error)));
    }
  }
  if (!m_fpAEH) return 1;
  m_strAehPath = m_fpAEH->Path();
  long long length = m_fpAEH->GetLength();
  if (!m_bReadOnly) {
    const long long whole = length / m_nRecSize;
    const long long stray = length % m_nRecSize;
    std::string problem = LayoutProblem(*m_fpAEH, m_nRecSize, m_nSensors, whole);
    const int other = stray != 0 || !problem.empty() ? OtherSensorCount(*m_fpAEH, m_nSensors) : 0;
    if (stray != 0 && (other != 0 || !problem.empty())) {
      std::string sizes = plat::Format(
          "its %lld bytes are not a whole number of %d-byte records", length, m_nRecSize);
      problem = sizes + (problem.empty() ? "" : "; " + problem);
    }
    if (other != 0)
      problem += plat::Format(" (they are %lld records of %d bytes, as %d sensors give)",
                              length / (AEH_HEADER_SIZE + 18 * other),
                              AEH_HEADER_SIZE + 18 * other, other);
    if (!problem.empty()) {
      readOnly(plat::Format("%s does not fit the %d-byte records of the %d sensors of the "
                            "parameter file: %s. It was written for another sensor count.",
                            aeh.c_str(), m_nRecSize, m_nSensors, problem.c_str()));
    } else if (stray != 0) {
      // Whole records of the right size and a piece of one more. A write that did not
      // finish (a full disk, a kill) leaves it, and so does a copy or another program that
      // cut the file inside a record: the file cannot tell which, so the message says only
      // what it holds. The piece holds no record that could be read.
      const std::string what = plat::Format(
          "%s ends in a partial record: %s of %d bytes. The stray bytes hold no record "
          "that can be read.",
          aeh.c_str(), RecordsIn(length, m_nRecSize).c_str(), m_nRecSize);
      if (plat::AfxMessageBox(what + plat::Format(" Cut the %lld stray bytes, so that the "
                                                  "catalogue can be written again?",
                                                  stray),
                              MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES &&
          m_fpAEH->Truncate(whole * m_nRecSize)) {
        length = m_fpAEH->GetLength();
      } else {
        readOnly(what + " They were left as they are.");
      }
    }
  }
  m_nAE = static_cast<int>(length / m_nRecSize);
  m_nExpectedLength = length;
  return 1;
}

void CAEHypo::ClearRecord(int nAE, const AEWHeader* header) {
  ++m_nRecordReads;
  m_Rec = AEHRecord{};
  m_Rec.nIndex = nAE;
  for (int k = 0; k < AEH_MAX_SENSORS; ++k)
    m_Rec.nSensor[k] = static_cast<std::int8_t>(k < m_nSensors ? k : 0);
  if (header) {
    m_Rec.nYear = static_cast<std::uint8_t>(header->nYear & 0xFF);
    m_Rec.nMonth = static_cast<std::uint8_t>(header->nMonth);
    m_Rec.nDay = static_cast<std::uint8_t>(header->nDay);
    m_Rec.nHour = static_cast<std::uint8_t>(header->nHour);
    m_Rec.nMinute = static_cast<std::uint8_t>(header->nMinute);
    m_Rec.nSecond = static_cast<std::uint8_t>(header->nSecond);
    m_Rec.nTimeSec = header->nSec;
    m_Rec.nTimeUs = header->nUsec;
  }
}
