// The planning of the runs over numbered SEG-2 files, without a view.
#include "aecore/document/TremviaDoc_seg2numbering.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "aecore/catalogue/AEHypo.h"
#include "aecore/document/TremviaDoc.h"
#include "aecore/waveform/AEWave.h"
#include "aecore/waveform/KZ_WaveData.h"
#include "base/util/KZ_FileUtil.h"
#include "platform/FileSystem.h"

namespace seg2numbering {

namespace {

// Pads the number to six digits, so folder "d/", 42 and "sg2" give "d/000042.sg2"; numbers above
// 999999 take more digits.
std::string Numbered(const std::string& folder, int n, const char* ext) {
  char name[32];
  std::snprintf(name, sizeof name, "%06d.%s", n, ext);
  return folder + name;
}

}  // namespace

// Requires ten characters with the dot at index 6, six digits before it and three letters or
// digits after it, so "000042.sg2" passes and "00042.sg2" does not.
bool Shaped(const std::string& name) {
  bool shaped = name.size() == 10 && name[6] == '.';
  for (int i = 0; shaped && i < 10; ++i)
    if (i != 6)
      shaped = i < 6 ? std::isdigit(static_cast<unsigned char>(name[i])) != 0
                     : std::isalnum(static_cast<unsigned char>(name[i])) != 0;
  return shaped;
}

int HeaderEventNumber(const KZ_WaveHeader& header) {
  // Reads the comments no further than the field's size, since the field may have no terminating
  // zero.
  const std::string comments(header.szComments, strnlen(header.szComments, sizeof header.szComments));
  const std::size_t at = comments.find("AE#=");
  if (at == std::string::npos) return -1;
  const char* digits = comments.c_str() + at + 4;
  char* end = nullptr;
  const long n = std::strtol(digits, &end, 10);
  // "AE#=17" gives 17; "AE#=" with no digits after it, or a value outside 0..99999999, gives -1.
  return end != digits && n >= 0 && n <= 99999999 ? static_cast<int>(n) : -1;
}

Scan ReadFiles(const std::string& folder, const std::string& ext, int first,
               const std::function<bool()>& endAtGap) {
  Scan scan;
  int k = 0, last = -1;
  // k counts the files found, so each file's new number is its rank: files 3, 4 and 9 become 0, 1
  // and 2. The scan stops after a million numbers with no file.
  for (int n = first; n - k < 1000000; ++n) {
    const std::string from = Numbered(folder, n, ext.c_str());
    if (plat::FileExists(from)) {
      KZ_WaveDataSeg2 rec;
      if (rec.Load(from, 1, 0, 0) <= 0) {
        scan.foreign = KZ_GetFileName(from, 0);
        // A file that exists but does not load ends the scan; the moves found before it are kept.
        break;
      }
      scan.moves.push_back(
          {n, k, from, Numbered(folder, k, ext.c_str()), HeaderEventNumber(rec.m_header)});
      ++k;
      last = n;
    } else if (n - last > 500) {
      if (endAtGap()) break;
      // If the command says the set goes on, the count restarts, so it is asked again after
      // another 500 missing numbers.
      last = n;
    }
  }
  return scan;
}

const Move* ReplacesOutsider(const std::vector<Move>& moves) {
  std::vector<int> numbers;  // ascending, as the scan found them
  for (const Move& m : moves) numbers.push_back(m.from);
  for (const Move& m : moves) {
    // The binary search relies on the moves being in ascending order, as ReadFiles gives them.
    if (m.from == m.to || std::binary_search(numbers.begin(), numbers.end(), m.to)) continue;
    if (plat::FileExists(plat::ResolvePath(m.toPath))) return &m;
  }
  return nullptr;
}

Disagreement Disagreeing(const std::vector<Move>& moves) {
  Disagreement d;
  for (const Move& m : moves)
    if (m.from != m.to && m.held >= 0 && m.held != m.to) {
      if (!d.first) d.first = &m;
      ++d.count;
    }
  return d;
}

std::vector<Mark> PlanMarks(const std::string& folder, const CAEHypo& hypo) {
  std::vector<Mark> marks;
  // The loop ends once 1000 numbers pass with no loadable file; files that fail to load do not
  // extend it.
  for (int i = 0, last = -1; i - last < 1000; ++i) {
    const std::string path = Numbered(folder, i, "sg2");
    if (!plat::FileExists(path)) continue;
    KZ_WaveDataSeg2 rec;
    if (rec.Load(path, 1, 0, 0) <= 0) continue;
    last = i;
    const int cls = rec.OnsetClass(hypo.m_nNoiseIS, hypo.m_fNoiseTW, hypo.m_fNoiseSN);
    const char* prefix = cls == 2 ? "X_" : cls == 1 ? "S_" : cls == 3 ? "Q_" : nullptr;
    if (!prefix) continue;
    marks.push_back({path, folder + prefix + KZ_GetFileName(path, 0)});
  }
  return marks;
}

Converted ConvertEvents(CTremviaDoc& doc, const std::string& folder, bool aew,
                        const std::function<bool()>& endAtGap) {
  CAEHypo& h = *doc.m_pHypo;
  CAEWave& w = *doc.m_pWave;
  const int s = w.m_nEvent;
  Converted c;
  int last = -1;
  for (int i = s; i <= 999999; ++i) {
    if (w.OpenEvent(i)) {
      int ok = 0;
      if (aew) {
        // Files are named by the opened event's number, w.m_nEvent, not by i.
        ok = w.SaveAew(Numbered(folder, w.m_nEvent, "aew"), h.m_Rec, h);
      } else {
        // If the record does not read, the file is written with whatever h.m_Rec already holds.
        if (h.GetAEH(i)) w.SetPicksFromRecord(h.m_Rec);
        ok = w.SaveSeg2Event(Numbered(folder, w.m_nEvent, "sg2"), h.m_Rec, h);
      }
      c.written += ok ? 1 : 0;
      c.failed += ok ? 0 : 1;
      last = i;
    } else if (i - last > 500) {
      if (endAtGap()) break;
      last = i;
    }
  }
  // The loop leaves another event and record in hand, so event s and its record are opened again
  // here.
  h.GetAEH(s);
  w.OpenEvent(s);
  return c;
}

}  // namespace seg2numbering
