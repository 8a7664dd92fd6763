// The noise mark over a catalogue whose records hold any bytes 65-66 (where a mark keeps the
// arrival count it covers, and older catalogues keep whatever they kept): the sample's
// catalogue with those bytes of its records taken from the input, one of its events opened
// with its record marked or not, and "Mark as noise" given twice (on and off, or off and
// on), every question answered as the input says. No input may stop the program, store a
// value that is not finite or a count outside the sensors; and a record that was not
// marked, marked and unmarked again, holds its arrivals and location as before.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "aecore/catalogue/AEHRecord.h"
#include "aecore/catalogue/AEHypo.h"
#include "aecore/document/TremviaDoc.h"
#include "fuzz/fuzz_support.h"
#include "platform/AtomicFile.h"
#include "platform/DocumentHost.h"
#include "platform/FileSystem.h"
#include "platform/UiServices.h"

namespace {

constexpr std::size_t kRecordBytes = 416;  // the sample's 16 sensors: 128 + 16 * 18
constexpr int kEvents = 8;                 // the sample's events laid in the scratch folder

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& bytes) {
  plat::WriteFileAtomically(path, bytes);
}

// Every question answered by the next bit of the input (1: Yes); the parameter file asked
// for is the sample's.
class Answers : public plat::UiServices {
 public:
  Answers(std::string pad, std::uint32_t bits) : pad_(std::move(pad)), bits_(bits) {}
  int MessageBox(const std::string&, UINT type, const std::string&) override {
    if ((type & MB_TYPEMASK) == MB_OK) return IDOK;
    const bool yes = bits_ & 1u;
    bits_ >>= 1;
    return yes ? IDYES : IDNO;
  }
  void MessageBeep(UINT) override {}
  std::optional<std::string> FileDialog(const plat::FileDialogOptions&) override { return pad_; }
  std::optional<std::string> BrowseFolder(const std::string&) override { return std::nullopt; }
  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}
  void SetPaneText(int, const std::string&, bool) override {}
  bool GetInputState() override { return false; }

 private:
  std::string pad_;
  std::uint32_t bits_;
};

class Host : public plat::DocumentHost {
 public:
  void UpdateAllViews(void*, LONG, void*) override {}
  void SetTitle(const std::string& t) override { title_ = t; }
  std::string GetTitle() const override { return title_; }
  void SetModifiedFlag(bool m) override { modified_ = m; }
  bool IsModified() const override { return modified_; }

 private:
  std::string title_;
  bool modified_ = false;
};

// The sample's parameter file and first events, laid once in the scratch folder; its
// catalogue as read.
const std::string& Catalogue() {
  static const std::string bytes = [] {
    const std::string from = TV_FUZZ_SAMPLE_DIR;
    const std::string to = tv_fuzz::Dir();
    plat::CreateFolder(to + "CUBE.00");
    WriteAll(to + "Cube.pad", ReadAll(from + "/Cube.pad"));
    for (int k = 0; k < kEvents; ++k) {
      char name[32];
      std::snprintf(name, sizeof name, "/CUBE.00/%06d.WAV", k);
      WriteAll(to + name, ReadAll(from + name));
    }
    return ReadAll(from + "/Cube.aeh");
  }();
  return bytes;
}

bool Finite(const AEHRecord& r) {
  for (const float v : {r.fX, r.fY, r.fZ, r.fT0, r.fMw, r.fFc, r.fStrike, r.fDip, r.fRake})
    if (!std::isfinite(v)) return false;
  return true;
}

bool Read(CAEHypo& h, int n, AEHRecord* r) {
  const int current = h.m_nCurAE;
  const bool read = h.GetAEH(n, r) != 0;
  h.m_nCurAE = current;
  return read;
}

}  // namespace

// Input: the event (byte 0), whether its record is marked first (byte 1, bit 0) and its
// located flag cleared (bit 1), the answers (bytes 2 to 5), then bytes 65-66 of record 0,
// 1, 2, ... in turn.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  std::string aeh = Catalogue();
  const std::size_t records = aeh.size() / kRecordBytes;
  const int event = data[0] % kEvents;
  if (static_cast<std::size_t>(event) >= records) return 0;
  const bool marked = data[1] & 1u, unflagged = data[1] & 2u;
  std::uint32_t bits = 0;
  std::memcpy(&bits, data + 2, 4);
  for (std::size_t i = 6, r = 0; i + 1 < size && r < records; i += 2, ++r) {
    aeh[r * kRecordBytes + 65] = static_cast<char>(data[i]);
    aeh[r * kRecordBytes + 66] = static_cast<char>(data[i + 1]);
  }
  if (marked) aeh[event * kRecordBytes + 6] = static_cast<char>(-1);
  if (unflagged) aeh[event * kRecordBytes + 67] &= static_cast<char>(~AEH_FLAG_LOCATED);
  const std::string dir = tv_fuzz::Dir();
  WriteAll(dir + "Cube.aeh", aeh);
  Answers ui(dir + "Cube.pad", bits);
  plat::UiServices* previous = plat::InstallUi(&ui);
  {
    Host host;
    CTremviaDoc doc(host);
    char name[32];
    std::snprintf(name, sizeof name, "CUBE.00/%06d.WAV", event);
    if (doc.OnOpenDocument(dir + name) && doc.m_pHypo && doc.m_pHypo->m_fpAEH) {
      CAEHypo& h = *doc.m_pHypo;
      const int sensors = h.m_nSensors;
      AEHRecord before{}, after{};
      const bool had = Read(h, event, &before);
      bool first = false, second = false;
      const bool once = doc.ToggleEventNoiseMark(&first);
      const bool twice = once && doc.ToggleEventNoiseMark(&second);
      if (Read(h, event, &after)) {
        if (!Finite(after) || after.nArrivals < -1 || after.nArrivals > sensors) __builtin_trap();
        // A mark the program gave, taken off again: the record as it was where the
        // location is concerned.
        if (had && twice && before.nArrivals >= 0 && before.nArrivals <= sensors && first &&
            !second && !(before.nFlags & AEH_FLAG_LOCKED) &&
            (after.nArrivals != before.nArrivals || after.fX != before.fX ||
             after.fY != before.fY || after.fZ != before.fZ || after.fT0 != before.fT0))
          __builtin_trap();
      }
    }
  }
  plat::InstallUi(previous);
  return 0;
}
