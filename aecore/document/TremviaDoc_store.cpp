// The gate of the catalogue: whether a result may replace a stored record, and its write.
#include <algorithm>
#include <iterator>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "aecore/catalogue/AEHypo.h"
#include "aecore/document/EventFileRun.h"
#include "aecore/document/TremviaDoc.h"
#include "aecore/waveform/AEWave.h"
#include "base/util/KZ_FileUtil.h"
#include "platform/AtomicFile.h"
#include "platform/ByteOrder.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "platform/UiServices.h"

namespace {

// The first line of every refused write of a record; the reason follows on the next.
constexpr const char* kCanNotSave = "Can not save data to AED file!";
constexpr const char* kLockedEvent = "Locked event!";

// Parts that come from the samples of the waveform.
constexpr unsigned kFromSamples =
    AEH_PART_PICKS | AEH_PART_LOCATION | AEH_PART_SOURCE | AEH_PART_MECHANISM;

// A folder as the file system knows it, for comparison without regard to case.
std::string FolderKey(const std::string& folder) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(plat::ResolvePath(folder), ec);
  std::string s = (ec ? std::filesystem::path(plat::ResolvePath(folder)) : p).string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return plat::ToUpper(s);
}

// The record read from the catalogue holds something worth keeping.
bool HoldsValues(const AEHRecord& r, int sensors) {
  AEHRecord blank{};
  blank.nIndex = r.nIndex;
  if (std::memcmp(&r, &blank, AEH_HEADER_SIZE) != 0) return true;
  for (int k = 0; k < sensors; ++k)
    if (r.fTime[k] != 0.0f || r.fAmp[k] != 0.0f || r.fSN[k] != 0.0f) return true;
  return false;
}

// The name of the first number among those `parts` write that is NaN or infinite, or
// empty. Numbers the store leaves as they are (an old record may hold Mw = -inf) are no
// reason to refuse a lock or a mark.
std::string FirstNonFinite(const AEHRecord& r, int sensors, unsigned parts) {
  const bool all = (parts & AEH_PART_RECORD) != 0;
  const struct {
    const char* name;
    float value;
    unsigned part;
  } fields[] = {{"corner frequency", r.fFc, AEH_PART_SOURCE},
                {"Mw", r.fMw, AEH_PART_SOURCE},
                {"iso", r.fIso, AEH_PART_MECHANISM},
                {"CLVD", r.fClvd, AEH_PART_MECHANISM},
                {"x", r.fX, AEH_PART_LOCATION},
                {"y", r.fY, AEH_PART_LOCATION},
                {"z", r.fZ, AEH_PART_LOCATION},
                {"t0", r.fT0, AEH_PART_LOCATION},
                {"dX", r.fDX, AEH_PART_LOCATION},
                {"dY", r.fDY, AEH_PART_LOCATION},
                {"dZ", r.fDZ, AEH_PART_LOCATION},
                {"dT", r.fDT, AEH_PART_LOCATION},
                {"CC", r.fCC, AEH_PART_RECORD},
                {"sn1", r.fSN1, AEH_PART_RECORD},
                {"sn2", r.fSN2, AEH_PART_RECORD},
                {"second Mw", r.fMw2, AEH_PART_SOURCE},
                {"strike", r.fStrike, AEH_PART_MECHANISM},
                {"dip", r.fDip, AEH_PART_MECHANISM},
                {"rake", r.fRake, AEH_PART_MECHANISM},
                {"Vx", r.fVx, AEH_PART_LOCATION},
                {"Vy", r.fVy, AEH_PART_LOCATION},
                {"Vz", r.fVz, AEH_PART_LOCATION}};
  for (const auto& f : fields)
    if ((all || (parts & f.part)) && !std::isfinite(f.value)) return f.name;
  if (!all && !(parts & AEH_PART_PICKS)) return std::string();
  for (int k = 0; k < sensors; ++k) {
    const float v[4] = {r.fTime[k], r.fSN[k], r.fAmp[k], r.fRise[k]};
    const char* names[4] = {"arrival time", "S/N", "amplitude", "rise time"};
    for (int j = 0; j < 4; ++j)
      if (!std::isfinite(v[j])) return plat::Format("%s of arrival %d", names[j], k);
  }
  return std::string();
}

// The arrivals a record holds in its first `slots` slots, in no particular order (a
// location may order the slots anew and holds the same arrivals all the same): sensor,
// time, polarity and amplitude, the numbers by their bits as the catalogue keeps them.
std::vector<std::tuple<int, std::uint32_t, int, std::uint32_t>> Arrivals(const AEHRecord& r,
                                                                          int slots) {
  std::vector<std::tuple<int, std::uint32_t, int, std::uint32_t>> out;
  for (int k = 0; k < slots; ++k)
    out.emplace_back(r.nSensor[k], std::bit_cast<std::uint32_t>(r.fTime[k]), r.nPolarity[k],
                     std::bit_cast<std::uint32_t>(r.fAmp[k]));
  std::sort(out.begin(), out.end());
  return out;
}

bool SameArrivals(const AEHRecord& a, const AEHRecord& b, int slots) {
  return Arrivals(a, slots) == Arrivals(b, slots);
}

// The same source estimate, by the bits the catalogue keeps.
bool SameSource(const AEHRecord& a, const AEHRecord& b) {
  const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  return bits(a.fFc) == bits(b.fFc) && bits(a.fMw) == bits(b.fMw) && bits(a.fMw2) == bits(b.fMw2);
}

// The calendar a record was stored with (bytes 0-5, copied from the header of the file
// it was stored from; the year by its low 8 bits): none when the record holds no date
// of a recording (a blank record, one made without a file, the placeholder 2000-01-01
// 00:00:00 of records made elsewhere).
bool RecordHasCalendar(const AEHRecord& r) {
  if (r.nMonth < 1 || r.nMonth > 12 || r.nDay < 1 || r.nDay > 31 || r.nHour > 23 ||
      r.nMinute > 59 || r.nSecond > 60)
    return false;
  return !(r.nYear == 0 && r.nMonth == 1 && r.nDay == 1 && r.nHour == 0 && r.nMinute == 0 &&
           r.nSecond == 0);
}

// The header's year and the record's year byte name one year: its low 8 bits, or its
// last two digits (a SEG-2 file may give the year without its century, and be written
// back with it).
bool YearsAgree(int headerYear, std::uint8_t recordYear) {
  const int years[] = {headerYear, headerYear < 100 ? headerYear + 1900 : headerYear,
                       headerYear < 100 ? headerYear + 2000 : headerYear};
  for (const int y : years)
    if ((y & 0xFF) == recordYear || y % 100 == recordYear) return true;
  return false;
}

// The record's calendar as a date, its year the one nearest the header's with the low 8
// bits the record keeps.
std::string RecordCalendarText(const AEHRecord& r, int headerYear) {
  int year = headerYear - ((headerYear - r.nYear) & 0xFF);
  if (headerYear - year > 128) year += 256;
  return plat::Format("%04d/%02d/%02d %02d:%02d:%02d", year, r.nMonth, r.nDay, r.nHour,
                      r.nMinute, r.nSecond);
}

// The record holds no time at all: no calendar, no seconds count, no microseconds (a result
// that nothing was processed into, the empty record the pages show for a file that is not
// the record's recording).
bool HoldsNoTime(const AEHRecord& r) {
  return !RecordHasCalendar(r) && r.nTimeSec == 0 && r.nTimeUs == 0;
}

// The picks a record holds: its slots with an arrival time.
int PicksHeld(const AEHRecord& r, int sensors) {
  int n = 0;
  for (int k = 0; k < std::clamp(sensors, 0, AEH_MAX_SENSORS); ++k)
    if (r.fTime[k] > 0.0f) ++n;
  return n;
}

// What storing `would` over `stored` takes from the record, as a question names it before
// its Yes: "its date and time (2024/05/01 10:00:37, started at 37.123456 s), its 12 picks
// and its location, Mw, Fc and mechanism"; empty when it takes none of these. `year` is the
// year the calendars are read near (the file's).
std::string WhatStoringTakes(const AEHRecord& stored, const AEHRecord& would, int sensors,
                             bool locatedBefore, bool locatedAfter, int year) {
  std::vector<std::string> named;
  const bool timeChanges =
      std::memcmp(&stored, &would, 6) != 0 || stored.nTimeSec != would.nTimeSec ||
      stored.nTimeUs != would.nTimeUs;
  if (!HoldsNoTime(stored) && timeChanges)
    named.push_back(plat::Format(
        "its date and time (%s, started at %s s, %s)",
        RecordHasCalendar(stored) ? RecordCalendarText(stored, year).c_str() : "no calendar",
        AEW_SecondsText(stored.nTimeSec, stored.nTimeUs).c_str(),
        HoldsNoTime(would)
            ? "which the result does not hold"
            : plat::Format("replaced by %s, started at %s s",
                           RecordHasCalendar(would) ? RecordCalendarText(would, year).c_str()
                                                    : "no calendar",
                           AEW_SecondsText(would.nTimeSec, would.nTimeUs).c_str())
                  .c_str()));
  const int n = std::clamp(sensors, 0, AEH_MAX_SENSORS);
  const int picks = PicksHeld(stored, n);
  bool picksChange = false;
  for (int k = 0; k < n; ++k)
    picksChange = picksChange || stored.fTime[k] != would.fTime[k] ||
                  stored.nSensor[k] != would.nSensor[k];
  if (picks > 0 && picksChange)
    named.push_back(plat::Format("its %d pick%s (the result holds %d)", picks,
                                 picks > 1 ? "s" : "", PicksHeld(would, n)));
  if (locatedBefore && !locatedAfter) named.push_back("its location, Mw, Fc and mechanism");
  std::string text;
  for (std::size_t i = 0; i < named.size(); ++i)
    text += (i == 0 ? "" : i + 1 == named.size() ? " and " : ", ") + named[i];
  return text;
}

// What a location was made with besides the arrivals: it, the source estimate (distances
// from it) and the mechanism (first motions of its arrivals, angles from it).
constexpr unsigned kMadeWithLocation = AEH_PART_LOCATION | AEH_PART_SOURCE | AEH_PART_MECHANISM;

// The arrivals a located record's location was made from: its first nArrivals slots (in
// the order the location gave them; fresh picks hold their slots in sensor order).
int UsedSlots(const AEHRecord& r, int sensors) {
  return std::clamp(static_cast<int>(r.nArrivals), 0, std::clamp(sensors, 0, AEH_MAX_SENSORS));
}

// Picks stored without a location of their own over a record that holds one: each stored
// slot's sensor keeps its slot, so that the first nArrivals slots stay the arrivals the
// location used, in its order (the pages, the Foc page's first motions and hypoDD's
// phase.pha read them as the location's). True when the picks hold every arrival the
// location used, on its sensor at its time, so that the location, source and mechanism
// made from them still describe them (a location made again from them is the stored one);
// false when one of them differs or is missing. A slot the location did not use, and the
// S/N of any, go with the picks and leave the location as it is.
bool PicksKeepLocation(const AEHRecord& stored, int sensors, AEHRecord* out) {
  const AEHRecord picks = *out;
  const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  const int used = UsedSlots(stored, sensors);
  bool taken[AEH_MAX_SENSORS] = {};
  int slot = 0;
  bool same = true;
  const auto move = [&](int from) {
    out->fTime[slot] = picks.fTime[from];
    out->fSN[slot] = picks.fSN[from];
    out->fAmp[slot] = picks.fAmp[from];
    out->fRise[slot] = picks.fRise[from];
    out->nPolarity[slot] = picks.nPolarity[from];
    out->nSensor[slot] = picks.nSensor[from];
    taken[from] = true;
    ++slot;
  };
  for (int k = 0; k < std::clamp(sensors, 0, AEH_MAX_SENSORS); ++k) {
    int from = 0;
    while (from < AEH_MAX_SENSORS && (taken[from] || picks.nSensor[from] != stored.nSensor[k]))
      ++from;
    if (from == AEH_MAX_SENSORS) {
      if (k < used) same = false;  // an arrival the location used has no slot among the picks
      continue;
    }
    if (k < used) same = same && bits(picks.fTime[from]) == bits(stored.fTime[k]);
    move(from);
  }
  for (int from = 0; from < AEH_MAX_SENSORS; ++from)
    if (!taken[from]) move(from);
  return same;
}

// A location named with picks that is the stored one as it stands (its count, hypocentre,
// origin time, errors and velocities, by their bits): carried in the event's record since
// it was read, under picks made since (a hand pick on the Trace page, a Pickup not stored),
// not made from them. The picks are then stored as picks alone are, over the stored
// location: kept where they are its arrivals, else it is taken off.
bool CarriesStoredLocation(const AEHRecord& stored, const AEHRecord& result, unsigned parts) {
  const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  if ((parts & (AEH_PART_PICKS | AEH_PART_LOCATION | AEH_PART_RECORD)) !=
          (AEH_PART_PICKS | AEH_PART_LOCATION) ||
      stored.nArrivals <= 0 || result.nArrivals != stored.nArrivals)
    return false;
  const float a[] = {stored.fX,  stored.fY,  stored.fZ,  stored.fT0, stored.fDX, stored.fDY,
                     stored.fDZ, stored.fDT, stored.fVx, stored.fVy, stored.fVz};
  const float b[] = {result.fX,  result.fY,  result.fZ,  result.fT0, result.fDX, result.fDY,
                     result.fDZ, result.fDT, result.fVx, result.fVy, result.fVz};
  for (std::size_t i = 0; i < std::size(a); ++i)
    if (bits(a[i]) != bits(b[i])) return false;
  return true;
}

// Whether two records hold one location: arrival count, hypocentre and origin time by
// their bits.
bool SameLocationBits(const AEHRecord& a, const AEHRecord& b) {
  const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  return a.nArrivals == b.nArrivals && bits(a.fX) == bits(b.fX) && bits(a.fY) == bits(b.fY) &&
         bits(a.fZ) == bits(b.fZ) && bits(a.fT0) == bits(b.fT0);
}

// The parts a store of `parts` of `result` over `stored` writes as made anew: a location
// carried under new picks is none (see CarriesStoredLocation).
unsigned PartsMadeAnew(const AEHRecord& stored, const AEHRecord& result, unsigned parts) {
  return CarriesStoredLocation(stored, result, parts) ? parts & ~AEH_PART_LOCATION : parts;
}

// The location, and what was made with it, taken off a record whose arrivals are not the
// ones it was made from: the record holds what a record never located holds (no arrivals
// used, no hypocentre, origin time, errors or velocities), its Mw and Fc unknown, no
// mechanism. A hypocentre left under "not located" would still be exported and drawn by
// whatever reads the numbers without the flag.
void TakeLocationOff(AEHRecord* out) {
  out->nArrivals = 0;
  out->fX = out->fY = out->fZ = out->fT0 = 0.0f;
  out->fDX = out->fDY = out->fDZ = out->fDT = 0.0f;
  out->fVx = out->fVy = out->fVz = 0.0f;
  out->fFc = 0.0f;
  out->fMw = out->fMw2 = AEH_MAG_UNKNOWN;
  out->fIso = out->fClvd = 0.0f;
  out->nMecType = 0;
  out->fStrike = out->fDip = out->fRake = 0.0f;
  out->nFlags &= static_cast<std::uint8_t>(~(AEH_FLAG_LOCATED | AEH_FLAG_MECHANISM));
}

// A location stored as not located: the record then holds what a never-located record
// holds, as TakeLocationOff leaves it, but an Mw it held unknown keeps the way it said so (0
// in a record stored from picks alone, AEH_MAG_UNKNOWN from a processing that estimated
// none), so that the same record stored again is the same bytes.
void LeaveNotLocated(AEHRecord* out) {
  const float mw = out->fMw, mw2 = out->fMw2;
  TakeLocationOff(out);
  const auto unknown = [](float m) { return m == 0.0f || m == AEH_MAG_UNKNOWN; };
  if (unknown(mw)) out->fMw = mw;
  if (unknown(mw2)) out->fMw2 = mw2;
}

// A noise mark keeps, in the two bytes of the record that readers do not interpret, the
// arrival count it covers and whether the record was located, so that taking the mark off
// gives the record back whole (its location with the arrivals it was made from) whatever
// was written to it meanwhile, in this copy of the program or another. A mark made where
// the bytes hold no such count (an older catalogue) covers a count nobody knows.
constexpr std::uint8_t kCountUnderMark = 0x4E;
constexpr std::uint8_t kLocatedUnderMark = 0x80;

void HoldCountUnderMark(const AEHRecord& unmarked, AEHRecord* marked) {
  marked->reserved65[0] = kCountUnderMark;
  marked->reserved65[1] = static_cast<std::uint8_t>(
      std::clamp<int>(unmarked.nArrivals, 0, AEH_MAX_SENSORS) |
      ((unmarked.nFlags & AEH_FLAG_LOCATED) ? kLocatedUnderMark : 0));
}

// The count a noise mark covers, with the record's located flag; false when it holds none.
bool CountUnderMark(const AEHRecord& marked, int* count, bool* located) {
  if (marked.nArrivals >= 0 || marked.reserved65[0] != kCountUnderMark) return false;
  const int n = marked.reserved65[1] & ~kLocatedUnderMark;
  if (n > AEH_MAX_SENSORS) return false;
  *count = n;
  *located = (marked.reserved65[1] & kLocatedUnderMark) != 0;
  return true;
}

// A record that is not marked covers no count.
void DropCountUnderMark(AEHRecord* r) {
  if (r->nArrivals >= 0 && r->reserved65[0] == kCountUnderMark)
    r->reserved65[0] = r->reserved65[1] = 0;
}

// The parts of a record's solution a researcher may store by hand. Header byte 68, which
// readers leave uninterpreted (zero in every record the program made before it took this
// mark, so that an older catalogue reads as holding no result stored by hand), holds those
// stored by hand as their AERecordPart bits.
constexpr unsigned kHandParts =
    AEH_PART_PICKS | AEH_PART_LOCATION | AEH_PART_SOURCE | AEH_PART_MECHANISM;

void SetHandParts(AEHRecord* r, unsigned parts) {
  r->reserved68[0] = static_cast<std::uint8_t>(parts & kHandParts);
}

// The record holds a hypocentre or an origin time.
bool HoldsLocationValues(const AEHRecord& r) {
  return r.fX != 0.0f || r.fY != 0.0f || r.fZ != 0.0f || r.fT0 != 0.0f;
}

// A mechanism taken off a record whose used arrivals no longer have the first motions it
// was made from; the location stays.
void TakeMechanismOff(AEHRecord* out) {
  out->fIso = out->fClvd = 0.0f;
  out->nMecType = 0;
  out->fStrike = out->fDip = out->fRake = 0.0f;
  out->nFlags &= static_cast<std::uint8_t>(~AEH_FLAG_MECHANISM);
}

bool HoldsMechanism(const AEHRecord& r) {
  return r.nMecType != 0 || (r.nFlags & AEH_FLAG_MECHANISM);
}

// Whether the first `used` slots of `picks` are those of `made` with the same first motions
// (polarity and amplitude, what a mechanism is made from), slot by slot.
bool SameFirstMotions(const AEHRecord& made, const AEHRecord& picks, int used) {
  const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  for (int k = 0; k < used; ++k)
    if (picks.nSensor[k] != made.nSensor[k] || picks.nPolarity[k] != made.nPolarity[k] ||
        bits(picks.fAmp[k]) != bits(made.fAmp[k]))
      return false;
  return true;
}

// Whether every arrival the location of `made` used (its first nArrivals slots) is held in
// `now`, on its sensor in whatever slot, with the same first motion (polarity and
// amplitude): a location made again may order and choose its slots anew.
bool SameFirstMotionsBySensor(const AEHRecord& made, const AEHRecord& now, int sensors) {
  const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  const int slots = std::clamp(sensors, 0, AEH_MAX_SENSORS);
  for (int k = 0; k < UsedSlots(made, sensors); ++k) {
    int j = 0;
    while (j < slots && now.nSensor[j] != made.nSensor[k]) ++j;
    if (j == slots || now.nPolarity[j] != made.nPolarity[k] ||
        bits(now.fAmp[j]) != bits(made.fAmp[k]))
      return false;
  }
  return true;
}

// Whether `result` stores a mechanism of its own over `stored` (not the stored one carried).
bool MakesMechanismAnew(const AEHRecord& stored, const AEHRecord& result, unsigned parts) {
  const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  if (!(parts & AEH_PART_MECHANISM)) return false;
  return result.nMecType != stored.nMecType || bits(result.fStrike) != bits(stored.fStrike) ||
         bits(result.fDip) != bits(stored.fDip) || bits(result.fRake) != bits(stored.fRake) ||
         bits(result.fIso) != bits(stored.fIso) || bits(result.fClvd) != bits(stored.fClvd);
}

// Whether storing picks of `result` under the location of `stored` took its mechanism off
// in `merged`, the location kept (see Merge).
bool PicksTookMechanism(const AEHRecord& stored, const AEHRecord& result, const AEHRecord& merged,
                        unsigned parts);

// Whether storing `parts` of `result` took the location of `stored` off in `merged` (see
// Merge).
bool PicksTookLocation(const AEHRecord& stored, const AEHRecord& result, const AEHRecord& merged,
                       unsigned parts) {
  parts = PartsMadeAnew(stored, result, parts);
  return (parts & AEH_PART_PICKS) && !(parts & (AEH_PART_LOCATION | AEH_PART_RECORD)) &&
         stored.nArrivals > 0 && merged.nArrivals == 0;
}

bool PicksTookMechanism(const AEHRecord& stored, const AEHRecord& result, const AEHRecord& merged,
                        unsigned parts) {
  parts = PartsMadeAnew(stored, result, parts);
  return (parts & AEH_PART_PICKS) && !(parts & (AEH_PART_LOCATION | AEH_PART_RECORD)) &&
         stored.nArrivals > 0 && merged.nArrivals > 0 && HoldsMechanism(stored) &&
         !HoldsMechanism(merged) && !MakesMechanismAnew(stored, result, parts);
}

// `parts` of `result` over `stored`, a record of `sensors` arrival slots.
AEHRecord Merge(const AEHRecord& stored, const AEHRecord& result, unsigned parts, int sensors) {
  if (parts & AEH_PART_RECORD) return result;
  if (parts & AEH_PART_BLANK) {
    AEHRecord blank{};
    blank.nIndex = stored.nIndex;
    return blank;
  }
  parts = PartsMadeAnew(stored, result, parts);
  AEHRecord out = stored;
  auto flag = [&](std::uint8_t bit) {
    out.nFlags = static_cast<std::uint8_t>((out.nFlags & ~bit) | (result.nFlags & bit));
  };
  if (parts & AEH_PART_TIME) {
    out.nYear = result.nYear;
    out.nMonth = result.nMonth;
    out.nDay = result.nDay;
    out.nHour = result.nHour;
    out.nMinute = result.nMinute;
    out.nSecond = result.nSecond;
    out.nTimeSec = result.nTimeSec;
    out.nTimeUs = result.nTimeUs;
  }
  if (parts & AEH_PART_PICKS) {
    std::memcpy(out.fTime, result.fTime, sizeof out.fTime);
    std::memcpy(out.fSN, result.fSN, sizeof out.fSN);
    std::memcpy(out.fAmp, result.fAmp, sizeof out.fAmp);
    std::memcpy(out.fRise, result.fRise, sizeof out.fRise);
    std::memcpy(out.nPolarity, result.nPolarity, sizeof out.nPolarity);
    std::memcpy(out.nSensor, result.nSensor, sizeof out.nSensor);
    // What was made with a location taken off goes with it, whatever the result carries.
    if (!(parts & AEH_PART_LOCATION) && stored.nArrivals > 0) {
      if (!PicksKeepLocation(stored, sensors, &out)) {
        TakeLocationOff(&out);
        parts &= ~(AEH_PART_SOURCE | AEH_PART_MECHANISM);
      } else if (HoldsMechanism(stored) && !MakesMechanismAnew(stored, result, parts) &&
                 !SameFirstMotions(stored, out, UsedSlots(stored, sensors))) {
        // The location's arrivals are where they were, but one of them has another first
        // motion (a drag at its own sample the other way): the stored mechanism was made
        // from the old one, and goes.
        TakeMechanismOff(&out);
        parts &= ~AEH_PART_MECHANISM;
      }
    }
  }
  if (parts & AEH_PART_LOCATION) {
    out.nArrivals = result.nArrivals;
    out.fX = result.fX;
    out.fY = result.fY;
    out.fZ = result.fZ;
    out.fT0 = result.fT0;
    out.fDX = result.fDX;
    out.fDY = result.fDY;
    out.fDZ = result.fDZ;
    out.fDT = result.fDT;
    out.fVx = result.fVx;
    out.fVy = result.fVy;
    out.fVz = result.fVz;
  }
  if (parts & AEH_PART_SOURCE) {
    out.fFc = result.fFc;
    out.fMw = result.fMw;
    out.fMw2 = result.fMw2;
  }
  if (parts & AEH_PART_MECHANISM) {
    out.fIso = result.fIso;
    out.fClvd = result.fClvd;
    out.nMecType = result.nMecType;
    out.fStrike = result.fStrike;
    out.fDip = result.fDip;
    out.fRake = result.fRake;
    flag(AEH_FLAG_MECHANISM);
  }
  if (parts & AEH_PART_NOISE) {
    out.nArrivals = result.nArrivals;
    flag(AEH_FLAG_LOCATED);
    std::memcpy(out.reserved65, result.reserved65, sizeof out.reserved65);
  }
  if (parts & AEH_PART_EM) flag(AEH_FLAG_EM);
  if (parts & AEH_PART_LOCK) flag(AEH_FLAG_LOCKED);
  if (parts & AEH_PART_FLAGS) flag(static_cast<std::uint8_t>(~AEH_FLAG_LOCKED));
  if (parts & AEH_PART_PEAK) out.nPeakLevel = result.nPeakLevel;
  return out;
}

}  // namespace

AEHRecord CTremviaDoc::MergedRecord(const AEHRecord& base, const AEHRecord& result,
                                     unsigned parts) const {
  const CAEHypo& h = *m_pHypo;
  AEHRecord out = Merge(base, result, parts, h.m_nSensors);
  if (parts & AEH_PART_NOISE) {
    // The count a mark covers is the one the record holds, whatever a copy in memory says.
    std::memcpy(out.reserved65, base.reserved65, sizeof out.reserved65);
    int count = 0;
    bool located = false;
    if (out.nArrivals < 0 && base.nArrivals >= 0) {
      HoldCountUnderMark(base, &out);
    } else if (out.nArrivals >= 0 && CountUnderMark(base, &count, &located)) {
      out.nArrivals = static_cast<std::int8_t>(std::min(count, h.m_nSensors));
      out.nFlags = static_cast<std::uint8_t>((out.nFlags & ~AEH_FLAG_LOCATED) |
                                             (located ? AEH_FLAG_LOCATED : 0));
    }
  }
  DropCountUnderMark(&out);
  if (PicksTookLocation(base, result, out, parts)) parts |= kMadeWithLocation;
  // The flags say what the record holds where the store writes a location (or a noise
  // mark over it): a location its method refused, or one outside the specimen, is stored
  // as not located. A lock or a mark leaves the location and its flag as they are.
  if (parts & (AEH_PART_LOCATION | AEH_PART_RECORD | AEH_PART_NOISE)) {
    const bool located = h.IsLocated(out);
    if ((parts & (AEH_PART_LOCATION | AEH_PART_RECORD)) == AEH_PART_LOCATION) {
      // Not located holds what a record never located holds: no hypocentre (a solution
      // outside the specimen included), and no Mw, Fc or mechanism made with it, which
      // exports and statistics that read the numbers would take for the event's. A noise
      // mark keeps the location under it (taking the mark off gives it back).
      if (!located && out.nArrivals >= 0) LeaveNotLocated(&out);
      if (located) out.nFlags |= AEH_FLAG_LOCATED;
    }
    if (!located) out.nFlags &= static_cast<std::uint8_t>(~AEH_FLAG_LOCATED);
  }
  return out;
}

bool CTremviaDoc::HasEvent() const {
  return m_pWave && m_pWave->m_pHeader && !m_pWave->m_pSamples.empty() &&
         !m_pWave->m_strPath.empty();
}

bool CTremviaDoc::IsOwnNumberedSet(const std::string& name, const std::string& folder) const {
  const std::string& par =
      m_pHypo && !m_pHypo->m_strParFile.empty() ? m_pHypo->m_strParFile : m_strParFile;
  if (par.empty()) return false;
  const std::string parFolder = KZ_GetFolder(plat::NormalizeSeparators(par));
  return FolderKey(folder) == FolderKey(parFolder) &&
         plat::ToUpper(name) == plat::ToUpper(KZ_GetFileName(par, 1));
}

std::string CTremviaDoc::OtherSetQuestion(int nAE) const {
  const std::string& par = m_pHypo->m_strParFile.empty() ? m_strParFile : m_pHypo->m_strParFile;
  const std::string parFolder = KZ_GetFolder(plat::NormalizeSeparators(par));
  const std::string parName = KZ_GetFileName(par, 1);
  std::string name, folder;
  m_pWave->EventSet(&name, &folder);
  const std::string fileFolder = KZ_GetFolder(plat::NormalizeSeparators(m_pWave->m_strPath));
  const std::string own = KZ_GetFileName(fileFolder.substr(0, fileFolder.size() - 1), 0);
  const std::size_t dot = own.rfind('.');
  // A numbered set lies in NAME.kk folders beside its parameter file NAME.pad; other event
  // files (SEG-2, .aew) belong to the experiment whose folder holds them.
  const bool numbered = dot != std::string::npos && dot + 1 < own.size() &&
                        own.find_first_not_of("0123456789", dot + 1) == std::string::npos;
  const std::string base = FolderKey(parFolder);
  // The experiment's folder or one inside it, not a sibling whose name begins the same.
  const auto within = [&base](const std::string& key) {
    return key == base || (key.rfind(base, 0) == 0 &&
                           (base.back() == '/' || key[base.size()] == '/'));
  };
  bool same =
      numbered ? IsOwnNumberedSet(name, folder) : !base.empty() && within(FolderKey(fileFolder));
  if (same) return std::string();
  return plat::Format(
      "The waveform %s belongs to the set %s in %s, not to the open experiment %s (set %s in "
      "%s). Store its result as record %d of this experiment's catalogue?",
      m_pWave->m_strPath.c_str(), name.c_str(), folder.c_str(), par.c_str(), parName.c_str(),
      parFolder.c_str(), nAE);
}

namespace {

// What a file's header says it holds, its event named by the whole number: a header that
// keeps only the number's low 16 bits names, of the numbers that share them, the one of the
// record known to hold its recording (`holder`), else the one nearest the number the file
// is read as (event 131072, not 0, in a file read as 131073).
AEWIdentity WholeIdentity(const AEWIdentity& id, int read, int holder = -1) {
  AEWIdentity whole = id;
  if (!id.event16 || id.event < 0) return whole;
  if (holder >= 0 && (holder & 0xFFFF) == (id.event & 0xFFFF)) {
    whole.event = holder;
    return whole;
  }
  if (read < 0) return whole;
  const long long at = read, same = (at & ~0xFFFFLL) | (id.event & 0xFFFF);
  long long best = same;
  for (const long long m : {same - 0x10000, same + 0x10000})
    if (m >= 0 && m <= 0x7FFFFFFF && std::llabs(m - at) < std::llabs(best - at)) best = m;
  whole.event = static_cast<int>(best);
  return whole;
}

}  // namespace

std::string CTremviaDoc::OtherSetNameQuestion(int nAE, const AEWIdentity& id) const {
  // Only a numbered event file names its set where the experiment's set is defined: the
  // parameter file NAME.pad beside the NAME.kk folders.
  if (!id.known || !id.event16 || id.set.empty()) return std::string();
  const std::string& par = m_pHypo->m_strParFile.empty() ? m_strParFile : m_pHypo->m_strParFile;
  if (par.empty()) return std::string();
  const std::string parName = KZ_GetFileName(par, 1);
  const std::string own = plat::ToUpper(parName), named = plat::ToUpper(id.set);
  // The header's field keeps 8 characters: a longer set name is cut there.
  if (named == own || (named.size() == 8 && own.rfind(named, 0) == 0)) return std::string();
  return plat::Format(
      "%s holds %s by its header, not an event of the open experiment's set %s (%s). Store "
      "its result as record %d of this experiment's catalogue?",
      m_pWave->m_strPath.c_str(), WholeIdentity(id, m_pWave->m_nEvent).Text().c_str(),
      parName.c_str(), par.c_str(), nAE);
}

namespace {

// The record holds the recording `id` names: the same calendar (where both have one) and
// the same start time to the microsecond (where the file carries it). With a calendar, the
// clock's second and the microseconds name the start: the catalogue's seconds count is
// moved on purpose (a time-mark correction re-times it, "AE time correction" shifts every
// record), the clock is not.
bool RecordIsRecording(const AEHRecord& r, const AEWIdentity& id) {
  if (id.HasCalendar() &&
      !(YearsAgree(id.year, r.nYear) && id.month == r.nMonth && id.day == r.nDay &&
        id.hour == r.nHour && id.minute == r.nMinute && id.second == r.nSecond))
    return false;
  // A file that gives its clock's fraction of the second and no seconds count is told by
  // its clock alone; one that gives neither is compared no further (UntoldRecordingQuestion).
  if (!id.timed) return !(id.clockUs && id.HasCalendar()) || (RecordHasCalendar(r) && r.nTimeUs == id.usec);
  if (id.HasCalendar() && RecordHasCalendar(r)) return r.nTimeUs == id.usec;
  return r.nTimeSec == id.sec && r.nTimeUs == id.usec;
}

}  // namespace

std::string CTremviaDoc::OtherRecordingQuestion(int nAE, const AEHRecord& stored,
                                                const AEWIdentity& id) const {
  if (!id.known || !RecordHasCalendar(stored) || RecordIsRecording(stored, id))
    return std::string();
  return plat::Format(
      "%s holds a recording of %04d/%02d/%02d %02d:%02d:%02d, but catalogue record %d was "
      "stored from a recording of %s (the file: %s; the record: started at %s s): the "
      "file is not the recording the record holds (a copy of another event or experiment, or "
      "a file whose time was corrected without its record?). Store its result over record %d?",
      m_pWave->m_strPath.c_str(), id.year, id.month, id.day, id.hour, id.minute, id.second, nAE,
      RecordCalendarText(stored, id.year).c_str(),
      WholeIdentity(id, m_pWave->m_nEvent).Text().c_str(),
      AEW_SecondsText(stored.nTimeSec, stored.nTimeUs).c_str(), nAE);
}

std::string CTremviaDoc::UntoldRecordingQuestion(int nAE, const AEHRecord& stored,
                                                  const AEWIdentity& id) const {
  if (!id.known || id.HasStart() || !RecordHasCalendar(stored)) return std::string();
  return plat::Format(
      "%s does not say when its recording started to the microsecond (%s), so whether it "
      "holds the recording catalogue record %d was stored from (%s, started at %s s) "
      "cannot be told. Store its result over record %d?",
      m_pWave->m_strPath.c_str(), WholeIdentity(id, m_pWave->m_nEvent).Text().c_str(), nAE,
      RecordCalendarText(stored, id.HasCalendar() ? id.year : 2000).c_str(),
      AEW_SecondsText(stored.nTimeSec, stored.nTimeUs).c_str(), nAE);
}

int CTremviaDoc::RecordHoldingRecording(int nAE, const AEWIdentity& id,
                                        const RunRecords* run) const {
  if (!id.known || !id.HasStart() || !m_pHypo) return -1;
  CAEHypo& h = *m_pHypo;
  const int step = id.event16 ? 0x10000 : 0;
  const int current = h.m_nCurAE;
  int found = -1;
  // A walking run's records are looked at as the run leaves them: its planned records, and
  // every record of the catalogue it does not write over.
  if (run) {
    const auto holds = [&](int m) {
      AEHRecord r{};
      return m != nAE && run->At(m, &r) && !AEH_IsBlank(r) && RecordIsRecording(r, id);
    };
    for (long long m = id.event; m >= 0 && m <= 0x7FFFFFFF && found < 0; m += step) {
      if (m < h.GetNumAE() || run->Numbers().contains(static_cast<int>(m)))
        if (holds(static_cast<int>(m))) found = static_cast<int>(m);
      if (step == 0 || m >= h.GetNumAE()) break;
    }
    if (found < 0)
      for (const int m : h.RecordsStartingAt(id.usec))
        if (holds(m)) {
          found = m;
          break;
        }
    if (found < 0)
      for (const int m : run->Numbers())
        if (holds(m)) {
          found = m;
          break;
        }
    h.m_nCurAE = current;
    return found;
  }
  const int records = h.GetNumAE();
  for (long long m = id.event; m >= 0 && m < records && found < 0; m += step) {
    if (m != nAE) {
      AEHRecord r{};
      const AEHRecord* waiting = DeferredRecordOf(static_cast<int>(m));
      if (waiting) r = *waiting;
      if ((waiting || h.GetAEH(static_cast<int>(m), &r)) && !AEH_IsBlank(r) &&
          RecordIsRecording(r, id))
        found = static_cast<int>(m);
    }
    if (step == 0) break;
  }
  // Under any other number: a file a run has written as another number and left behind
  // (a gap closed, a run cut short) still names its old number and the same start.
  const auto holds = [&](int m, const AEHRecord& r) {
    // (A recorder that writes no calendar: its files and records are told by the seconds.)
    return m != nAE && !AEH_IsBlank(r) && RecordIsRecording(r, id);
  };
  if (found < 0)
    for (const int m : h.RecordsStartingAt(id.usec)) {
      AEHRecord r{};
      if (DeferredRecordOf(m)) continue;  // what waits to be written is looked at below
      if (h.GetAEH(m, &r) && holds(m, r)) {
        found = m;
        break;
      }
    }
  for (const DeferredRecord& d : m_Deferred)
    if (found < 0 && DeferredRecordOf(d.nAE) == &d.rec && holds(d.nAE, d.rec)) found = d.nAE;
  h.m_nCurAE = current;
  return found;
}

bool CTremviaDoc::HoldsOtherRecording() const {
  if (!m_pWave || !m_pWave->m_pHeader || !m_pHypo || m_pWave->IsVelocityShot()) return false;
  // The record as the catalogue holds it (the current one may be a blank shown in its place).
  CAEHypo& h = *m_pHypo;
  const int event = m_pWave->m_nEvent;
  const int current = h.m_nCurAE;
  AEHRecord stored{};
  const bool exists = h.GetAEH(event, &stored) != 0;
  h.m_nCurAE = current;
  return exists && !AEH_IsBlank(stored) &&
         !OtherRecordingQuestion(event, stored, m_pWave->m_Identity).empty();
}

std::string CTremviaDoc::NoRecordReason() const {
  if (!m_pWave || !m_pWave->m_pHeader || m_pWave->IsVelocityShot()) return std::string();
  const CAEWave& wave = *m_pWave;
  if (!wave.HoldsEvent(wave.m_nEvent))
    return plat::Format(": its header names event %d (set %s), so no record is shown",
                        WholeIdentity(wave.m_Identity, wave.m_nEvent).event,
                        wave.m_Identity.set.c_str());
  if (HoldsOtherRecording())
    return plat::Format(": it is another recording than the one record %d was stored from, so "
                        "no record is shown",
                        wave.m_nEvent);
  return std::string();
}

bool CTremviaDoc::AskOrKeep(const std::string& question, const std::string& kept) {
  bool asked = false;
  if (BatchAnswer(&m_Batch.worse, question, nullptr, &asked) == IDYES) return true;
  if (!asked) {
    // The batch's held No: the rule's outcome, said where a run shows its progress and
    // named in its account (see AdmitAndSay), never in a box that would stop the run.
    ++m_Batch.kept;
    plat::Ui().SetPaneText(0, kept, true);
  }
  return false;
}

bool CTremviaDoc::KeepsStoredLocation(int nAE, const AEHRecord& merged, const AEHRecord& stored,
                                      bool picks) {
  constexpr int kLocatedArrivals = 4;  // the fewest arrivals a location is made from
  const CAEHypo& h = *m_pHypo;
  // A noise mark (-1) is a verdict on the waveform, not a failed result; a rework that
  // leaves the location as stored (flags, times, levels) replaces none.
  if (merged.nArrivals < 0 || stored.nArrivals < kLocatedArrivals) return true;
  if (merged.nArrivals == stored.nArrivals && merged.fX == stored.fX && merged.fY == stored.fY &&
      merged.fZ == stored.fZ && merged.fT0 == stored.fT0)
    return true;
  const std::string kept = plat::Format("Event %d: the stored location is kept.", nAE);
  const std::string held =
      plat::Format("Event %d is stored located from %d arrivals; ", nAE, stored.nArrivals);
  // Picks that are not the arrivals the stored location was made from leave no location
  // that describes them: stored, they leave the event not located until it is located
  // again.
  if (picks)
    return AskOrKeep(
        held + "these picks are not the arrivals it was located from. Stored, they take its "
               "location, Mw, Fc and mechanism off the record, which then says the event is not "
               "located until it is located again. Store the picks?",
        plat::Format("Event %d: the picks are not stored; the stored location and its arrivals "
                     "are kept.",
                     nAE));
  // A failed or empty result (a damaged file, a location that did not converge) would
  // replace the event's stored location: only the user may decide that.
  if (!h.IsLocated(merged)) {
    // The question names all that its Yes takes from the record.
    const std::string takes = WhatStoringTakes(
        stored, merged, h.m_nSensors, h.IsLocated(stored), false,
        m_pWave && m_pWave->m_Identity.HasCalendar() ? m_pWave->m_Identity.year : 2000);
    return AskOrKeep(
        held + plat::Format("this result is not located (%d arrivals).%s Replace the stored "
                            "record?",
                            static_cast<int>(merged.nArrivals),
                            takes.empty()
                                ? ""
                                : (" Stored, it takes from the record " + takes + ".").c_str()),
        kept);
  }
  if (!h.IsLocated(stored)) return true;  // no location held that a result could worsen
  // A template match places its event only as well as the template's grid: over a
  // location made from the event's own arrivals it is a worse one.
  if ((merged.nFlags & AEH_FLAG_DETECTED) && !(stored.nFlags & AEH_FLAG_DETECTED))
    return AskOrKeep(held + plat::Format("this result is a detection, at (%.2f %.2f %.2f) from %d "
                                         "arrivals. Replace the stored record?",
                                         merged.fX, merged.fY, merged.fZ,
                                         static_cast<int>(merged.nArrivals)),
                     kept);
  // Clearly fewer: under three quarters of the stored arrivals (4 of 6 asks, 5 of 6 not);
  // a pick or two more or less is the ordinary spread between settings.
  if (4 * merged.nArrivals < 3 * stored.nArrivals)
    return AskOrKeep(held + plat::Format("this result is located from only %d. Replace the "
                                         "stored record?",
                                         static_cast<int>(merged.nArrivals)),
                     kept);
  // The origin time precedes every arrival by no more than a P wave takes across the
  // specimen (at the slowest velocity the location used; half as long again for its
  // errors): an origin after the first arrival, or long before it, lies outside the record.
  float first = INFINITY;
  for (int k = 0; k < merged.nArrivals && k < AEH_MAX_SENSORS; ++k)
    if (std::isfinite(merged.fTime[k])) first = std::min(first, merged.fTime[k]);
  float slowest = INFINITY;
  for (float v : {merged.fVx, merged.fVy, merged.fVz})
    if (v > 0) slowest = std::min(slowest, v);
  const double width = h.m_nShape == 0 ? h.m_fDiameter : std::hypot(h.m_fSizeX, h.m_fSizeY);
  const double across = std::hypot(width, static_cast<double>(h.m_fSizeZ)) / slowest;
  constexpr double kSlackUs = 1.0;
  if (std::isfinite(first) && std::isfinite(slowest) &&
      (merged.fT0 > first + kSlackUs || merged.fT0 < first - 1.5 * across - kSlackUs))
    return AskOrKeep(held + plat::Format("this result's origin time %.1f us lies outside its "
                                         "record (its first arrival is at %.1f us). Replace the "
                                         "stored record?",
                                         merged.fT0, first),
                     kept);
  return true;
}

bool CTremviaDoc::LosesSourceEstimate(const AEHRecord& stored, const AEHRecord& result) {
  const auto knownMw = [](float m) { return std::isfinite(m) && m > AEH_MAG_UNKNOWN && m != 0.0f; };
  const auto knownFc = [](float f) { return std::isfinite(f) && f > 0.0f; };
  return (knownMw(stored.fMw) && !knownMw(result.fMw)) ||
         (knownFc(stored.fFc) && !knownFc(result.fFc));
}

bool CTremviaDoc::KeepsStoredSource(int nAE, const AEHRecord& merged, const AEHRecord& stored) {
  if (!LosesSourceEstimate(stored, merged)) return true;
  const std::string why = m_pWave ? m_pWave->m_strSourceNote : std::string();
  return AskOrKeep(
      plat::Format("Event %d is stored with Mw %.2f and Fc %.3f MHz; this result leaves %s "
                   "unknown%s%s. Replace the stored values?",
                   nAE, static_cast<double>(stored.fMw), static_cast<double>(stored.fFc),
                   merged.fMw <= AEH_MAG_UNKNOWN || !std::isfinite(merged.fMw)
                       ? (merged.fFc > 0.0f ? "Mw" : "Mw and Fc")
                       : "Fc",
                   why.empty() ? "" : " (", why.empty() ? "" : (why + ")").c_str()),
      plat::Format("Event %d: its Mw or Fc could not be estimated; the stored values are kept.",
                   nAE));
}

// ---- The gate's rules ----
// AdmitRecord reads what is being stored (GateCase) and applies the rules below in turn.
// A rule that refuses leaves its reason in *why: empty when the user has just answered,
// or a batch has said it already.

bool CTremviaDoc::ReadGateRecord(int nAE, AEHRecord* stored) {
  CAEHypo& h = *m_pHypo;
  const int curAE = h.m_nCurAE;
  bool exists = h.GetAEH(nAE, stored) != 0;
  h.m_nCurAE = curAE;
  // A record admitted before in this run, whose write waits for its file, is what the
  // catalogue is going to hold.
  if (const AEHRecord* waiting = DeferredRecordOf(nAE)) {
    *stored = *waiting;
    exists = true;
  }
  // A run's plan puts the event's stored result here, moved with it from its old number.
  if (const auto held = m_RunPlanHolds.find(nAE); held != m_RunPlanHolds.end()) {
    *stored = held->second;
    exists = true;
  }
  return exists;
}

int CTremviaDoc::BatchAnswer(int* kept, const std::string& question, const char* forRun,
                             bool* asked, unsigned icon) {
  *asked = !m_bSaveBatch || *kept == 0;
  const int answer =
      *asked ? plat::AfxMessageBox(m_bSaveBatch && forRun ? question + forRun : question,
                                   MB_YESNO | icon | MB_DEFBUTTON2)
             : *kept;
  if (m_bSaveBatch) *kept = answer;
  return answer;
}

bool CTremviaDoc::AdmitsBlanking(int nAE, const AEHRecord& result, const AEHRecord& stored,
                                 bool exists, AEHRecord* merged, std::string* why) {
  CAEHypo& h = *m_pHypo;
  if (!exists || AEH_IsBlank(stored)) {
    *why = plat::Format("Record %d holds no event: nothing is blanked.", nAE);
    return false;
  }
  if (stored.nFlags & AEH_FLAG_LOCKED) {
    *why = plat::Format("Record %d is locked: it is not blanked.", nAE);
    return false;
  }
  const int other = result.nIndex;
  AEHRecord twin{};
  bool has = false;
  if (const AEHRecord* waiting = DeferredRecordOf(other)) {
    twin = *waiting;
    has = true;
  } else if (other >= 0 && other != nAE) {
    const int curAE = h.m_nCurAE;
    has = h.GetAEH(other, &twin) != 0;
    h.m_nCurAE = curAE;
  }
  // One recording: its calendar and microseconds (a time-mark correction moves only the
  // seconds count of the record it re-times).
  if (!has || other == nAE || AEH_IsBlank(twin) || !RecordHasCalendar(stored) ||
      std::memcmp(&twin, &stored, 6) != 0 || twin.nTimeUs != stored.nTimeUs) {
    *why = plat::Format("Record %d is not blanked: record %d does not describe its "
                        "recording, and no record would.",
                        nAE, other);
    return false;
  }
  *merged = AEHRecord{};
  merged->nIndex = nAE;
  return true;
}

bool CTremviaDoc::AdmitsRunsNotes(int nAE, std::string* why) {
  const std::string run = StandingRunWrites(nAE);
  if (run.empty()) return true;
  *why = std::string(kCanNotSave) + "\n" + run;
  return false;
}

bool CTremviaDoc::GivesMark(const AEHRecord& stored, bool exists, const AEHRecord& would,
                            unsigned parts) {
  return (parts & (AEH_PART_NOISE | AEH_PART_LOCK | AEH_PART_EM)) != 0 ||
         (exists && ((would.nArrivals < 0) != (stored.nArrivals < 0) ||
                     ((would.nFlags ^ stored.nFlags) & AEH_FLAG_LOCKED) != 0 ||
                     (would.nFlags & ~stored.nFlags & AEH_FLAG_EM) != 0));
}

bool CTremviaDoc::GivesTime(const AEHRecord& stored, bool exists, const AEHRecord& would,
                            unsigned parts) {
  return (parts & AEH_PART_TIME) != 0 ||
         (exists && (std::memcmp(&would, &stored, 6) != 0 || would.nTimeSec != stored.nTimeSec ||
                     would.nTimeUs != stored.nTimeUs));
}

CTremviaDoc::GateCase CTremviaDoc::WhatIsStored(int nAE, const AEHRecord& result, unsigned parts,
                                                const AEHRecord& stored, bool exists) const {
  static const AEWIdentity kNoFile{};
  GateCase c;
  c.stored = stored;
  c.exists = exists;
  const CAEWave* w = m_pWave.get();
  const int n = m_pHypo->m_nSensors;
  c.loaded = HasEvent();
  // Which recording the event in hand is comes from the file it was read from, as that
  // file held it when read.
  c.numbered = c.loaded && w->m_nEvent == nAE;
  // A rework of record nAE as stored: what it stores comes from the record itself, whoever
  // asks and whatever file is in hand (a relocation from its arrivals, a mechanism from
  // their first motions, its flags, its peak level). It holds an event, carries the
  // arrivals it holds and any source estimate it holds, and no mark or event time, which
  // only the page showing the event gives. A whole record written under the event in
  // hand's number is that event's (a template made from its file, a detection read from it).
  // Judged by what the record would hold, not by the parts named: a whole record or a
  // location carries a time, a noise mark and the flags as well.
  const AEHRecord would = exists ? Merge(stored, result, parts, n) : result;
  c.marks = GivesMark(stored, exists, would, parts);
  c.timed = GivesTime(stored, exists, would, parts);
  c.sameArrivals = exists && SameArrivals(result, stored, std::min(n, AEH_MAX_SENSORS));
  c.reworked = exists && !AEH_IsBlank(stored) && !c.marks && !c.timed &&
               !(c.numbered && (parts & AEH_PART_RECORD)) && c.sameArrivals &&
               (!(parts & (AEH_PART_SOURCE | AEH_PART_RECORD)) || SameSource(result, stored));
  // Anything else stored under the event in hand's number is that waveform's result, and is
  // checked as such.
  c.inHand = !c.reworked && c.numbered;
  // The processing of an event a run's plan holds: the walk took the event up in hand and
  // asked then about its file and recording; the file in hand now is another.
  c.planned = m_RunPlanHolds.contains(nAE);
  if (c.planned) c.reworked = c.inHand = false;
  c.id = !w ? &kNoFile : &w->m_Identity;
  // The record describes the recording the file holds already.
  c.describes = exists && !AEH_IsBlank(stored) && RecordHasCalendar(stored) &&
                RecordIsRecording(stored, *c.id);
  return c;
}

bool CTremviaDoc::AdmitsFileAsEvent(int nAE, GateCase* c, std::string* why) {
  const CAEWave* w = m_pWave.get();
  const AEWIdentity& id = *c->id;
  if (w->IsVelocityShot()) {
    *why = plat::Format("%s is shot %d of a velocity measurement, not an AE event: nothing "
                        "is stored in the catalogue.",
                        w->m_strPath.c_str(), w->m_nEvent);
    return false;
  }
  // The file must hold event nAE by its own header (one renumbered, copied or moved
  // under another number holds the event its header says; event 0 is an event).
  const bool holds = id.known ? id.Names(nAE) : w->m_nEvent == nAE;
  if (!holds) {
    c->identityAsked = true;
    const AEWIdentity whole = WholeIdentity(id, w->m_nEvent);
    bool asked = false;
    const int answer = BatchAnswer(
        &m_Batch.otherEvent,
        plat::Format("%s is named as event %d, but its header says it holds event %d (%s). "
                     "Store its result as record %d of this experiment's catalogue?%s",
                     w->m_strPath.c_str(), w->m_nEvent, whole.event, whole.Text().c_str(), nAE,
                     Takes(nAE, *c).c_str()),
        nullptr, &asked);
    if (answer != IDYES) {
      *why = asked ? std::string()
                   : plat::Format("Event %d: its file holds event %d by its header; nothing is "
                                  "stored.",
                                  nAE, whole.event);
      return false;
    }
  }
  // What was read must be of this experiment's set (renumbered or not): by the folder it
  // lies in, and by the set its header names (a run may write it into another set).
  std::string other = OtherSetQuestion(nAE);
  if (other.empty()) other = OtherSetNameQuestion(nAE, w->m_Identity);
  if (!other.empty()) {
    other += Takes(nAE, *c);
    c->identityAsked = true;
    // A batch runs through one set: its answer holds for the whole batch.
    bool asked = false;
    const int answer = BatchAnswer(&m_Batch.otherSet, other, nullptr, &asked);
    // The No just given needs no word; the batch's earlier No is noted for this event.
    if (answer != IDYES) {
      *why = asked ? std::string() : plat::Format("Event %d of another set: nothing is stored.", nAE);
      return false;
    }
  }
  return true;
}

std::string CTremviaDoc::Takes(int nAE, const GateCase& c) {
  if (c.takes.empty()) return std::string();
  return plat::Format(" Its Yes takes from record %d %s.", nAE, c.takes.c_str());
}

std::string CTremviaDoc::StrayResultRefusal(int nAE, const GateCase& c) const {
  // No waveform in hand is this record's, and the result is no rework of it: arrivals
  // the record does not hold were read from some waveform, and a mark or an event time
  // is given by the page that shows the event. A blank record (left before an event
  // stored beyond the catalogue's end) holds no event to rework: a time shift or a flag
  // over it would make it read as one.
  if (c.exists && AEH_IsBlank(c.stored))
    return plat::Format("Record %d holds no event (a blank record): nothing is stored.", nAE);
  if (!c.loaded && (!c.exists || c.marks || c.sameArrivals))
    return "No AE event is loaded: nothing is stored in the catalogue.";
  if (!c.exists) return plat::Format("Record %d holds no event: nothing is stored.", nAE);
  if (!c.loaded)
    return plat::Format("Record %d: the result holds arrivals the record does not; nothing is "
                        "stored.",
                        nAE);
  if (c.marks)
    return plat::Format("Record %d: a mark is given on the page that shows its event, not by a "
                        "run over the catalogue; nothing is stored.",
                        nAE);
  return plat::Format("Record %d is not that of event %d in hand: nothing is stored.", nAE,
                      m_pWave->m_nEvent);
}

std::string CTremviaDoc::MarkWithoutRecord(int nAE, bool exists, unsigned parts) {
  // A lock or EM mark is a verdict on a stored record: without one it would write a blank
  // record (no time, no location) that then reads as an event.
  if (!exists && (parts & ~(AEH_PART_LOCK | AEH_PART_EM)) == 0)
    return plat::Format("Event %d has no catalogue record yet: nothing is marked.", nAE);
  return std::string();
}

bool CTremviaDoc::LockRefuses(const AEHRecord& stored, const AEHRecord& result, unsigned parts) {
  return parts != AEH_PART_LOCK && ((stored.nFlags | result.nFlags) & AEH_FLAG_LOCKED);
}

bool CTremviaDoc::AdmitsRecording(int nAE, GateCase* c, std::string* why) {
  // A file of another recording under this set's name and number passes the questions
  // above: a copy from another experiment, or a file a run has written as nAE (read back)
  // while record nAE still holds the event that had the number. Record nAE's calendar and
  // start time were copied from the header of the file it was stored from; a header whose
  // calendar or start time (to the microsecond: events share calendar seconds) differs holds
  // another recording.
  // A file that does not say when it started to the microsecond cannot be told from it:
  // asked likewise.
  if (!c->inHand || c->identityAsked || !c->exists || AEH_IsBlank(c->stored)) return true;
  const std::string differs = OtherRecordingQuestion(nAE, c->stored, *c->id);
  std::string other =
      differs.empty() ? UntoldRecordingQuestion(nAE, c->stored, *c->id) : differs;
  if (other.empty()) return true;
  other += Takes(nAE, *c);
  c->identityAsked = true;
  // A Yes that would also leave the recording with two records says so: the one question
  // covers both.
  c->holder = RecordHoldingRecording(nAE, *c->id, c->run);
  if (c->holder >= 0)
    other += plat::Format(" Record %d holds this recording already: Yes makes record %d a "
                          "second record of it.",
                          c->holder, nAE);
  // In a run the answer is kept for every such file after it: the question says so,
  // and the run's end names the records a Yes let such files replace.
  bool asked = false;
  const int answer = BatchAnswer(&m_Batch.otherRecording, other,
                                 " (The answer holds for every such file of this run.)", &asked);
  if (m_bSaveBatch && answer == IDYES) m_Batch.otherRecordings.push_back(nAE);
  if (m_bSaveBatch && answer == IDYES && c->holder >= 0)
    m_Batch.twoRecordPairs.emplace_back(nAE, c->holder);
  if (answer == IDYES) return true;
  *why = asked ? std::string()
               : plat::Format(differs.empty()
                                  ? "Event %d: its file does not say whether it is the recording "
                                    "record %d was stored from; nothing is stored."
                                  : "Event %d: its file is another recording than the one record "
                                    "%d was stored from; nothing is stored.",
                              nAE, nAE);
  return false;
}

bool CTremviaDoc::AdmitsOneRecordPerRecording(int nAE, const GateCase& c, std::string* why) {
  // The same recording held by another record would be described twice: one found among
  // the numbers the file's own may stand for or by its start time under any number (a
  // record that describes this recording already makes no second one).
  // A Yes to another event's or set's file, or to another recording over this record, is
  // no Yes to a second record of one recording.
  if (!c.inHand || c.describes || c.holder >= 0) return true;  // (asked with the recording)
  const CAEWave* w = m_pWave.get();
  const int holder = RecordHoldingRecording(nAE, *c.id, c.run);
  if (holder < 0) return true;
  bool asked = false;
  const int answer = BatchAnswer(
      &m_Batch.twoRecords,
      plat::Format("%s holds %s, which catalogue record %d holds already. Store its result as "
                   "record %d too (two records of one recording)?",
                   w->m_strPath.c_str(), WholeIdentity(*c.id, w->m_nEvent, holder).Text().c_str(),
                   holder, nAE),
      " (The answer holds for every such file of this run.)", &asked);
  if (m_bSaveBatch && answer == IDYES) {
    m_Batch.otherRecordings.push_back(nAE);
    m_Batch.twoRecordPairs.emplace_back(nAE, holder);
  }
  if (answer == IDYES) return true;
  *why = asked ? std::string()
               : plat::Format("Event %d: its file holds the recording record %d holds; nothing "
                              "is stored.",
                              nAE, holder);
  return false;
}

bool CTremviaDoc::AdmitsOneSolution(int nAE, const AEHRecord& result, unsigned* parts,
                                    const GateCase& c, const AEHRecord& base, AEHRecord* out,
                                    GateSolution* s, std::string* why) {
  CAEHypo& h = *m_pHypo;
  const int n = h.m_nSensors;
  // Picks that have taken the location off (see Merge) store the location, source and
  // mechanism as well, and are judged as such a store is.
  s->picksOverLocation = PicksTookLocation(base, result, *out, *parts);
  if (s->picksOverLocation) *parts |= kMadeWithLocation;
  // A location made in memory (Loc, a processing not stored yet) is held to the arrivals it
  // was made from, which the record on disk may not hold at all: a used arrival moved since
  // (a drag on the Trace page) leaves a location that does not describe the picks stored
  // with it, and a first motion changed since leaves the mechanism without its data.
  s->mechanismOff = PicksTookMechanism(base, result, *out, *parts);
  if (c.inHand && m_LocatedFrom.held && m_LocatedFrom.event == nAE &&
      (PartsMadeAnew(base, result, *parts) & (AEH_PART_LOCATION | AEH_PART_RECORD)) ==
          AEH_PART_LOCATION &&
      (*parts & AEH_PART_PICKS) && SameLocationBits(m_LocatedFrom.rec, result)) {
    const AEHRecord& made = m_LocatedFrom.rec;
    const int used = UsedSlots(made, n);
    // The picks in the location's slot order (P after Loc writes them in sensor order).
    AEHRecord ordered = *out;
    if (PicksKeepLocation(made, n, &ordered)) {
      *out = ordered;
      if (HoldsMechanism(*out) && !SameFirstMotions(made, *out, used)) {
        TakeMechanismOff(out);
        s->mechanismOff = true;
      }
    } else {
      if (!AskOrKeep(
              plat::Format("Event %d was located from %d arrivals; these picks are not the "
                           "arrivals it was located from. Stored, they go without its location, "
                           "Mw, Fc and mechanism, and the record says the event is not located "
                           "until it is located again. Store the picks?",
                           nAE, used),
              plat::Format("Event %d: the picks are not stored; the record is kept as it is.",
                           nAE))) {
        why->clear();
        return false;
      }
      TakeLocationOff(out);
      out->nFlags &= static_cast<std::uint8_t>(~AEH_FLAG_LOCATED);
      *parts |= kMadeWithLocation;
      s->picksOverLocation = true;
      s->pickedAsked = true;
    }
  }
  // The stored mechanism carried under a result whose arrivals have other first motions
  // than the ones it was made from (a drag the other way on the Trace page, then Loc): it
  // goes, as it goes when the picks alone are stored. A mechanism the result made anew is
  // its own. A record marked as noise is judged by the count its mark covers; a mark that
  // kept none (an older catalogue's) leaves nothing to show that the mechanism holds for the
  // arrivals stored over it: it goes too.
  AEHRecord unmarked = c.stored;
  int covered = 0;
  bool wasLocated = false;
  const bool countUnknown = c.exists && c.stored.nArrivals < 0 &&
                            !CountUnderMark(c.stored, &covered, &wasLocated);
  if (c.exists && c.stored.nArrivals < 0 && !countUnknown)
    unmarked.nArrivals = static_cast<std::int8_t>(covered);
  if ((*parts & AEH_PART_MECHANISM) && !(*parts & AEH_PART_RECORD) && c.exists &&
      HoldsMechanism(c.stored) && HoldsMechanism(*out) &&
      !MakesMechanismAnew(c.stored, result, *parts) &&
      (countUnknown || !SameFirstMotionsBySensor(unmarked, *out, n))) {
    TakeMechanismOff(out);
    s->mechanismOff = true;
    s->motionsUnknown = countUnknown;
  }
  // Flags set anew claim a location only where the record holds one.
  if ((*parts & AEH_PART_FLAGS) && (out->nFlags & AEH_FLAG_LOCATED) &&
      !(c.stored.nFlags & AEH_FLAG_LOCATED) && !h.IsLocated(*out))
    out->nFlags &= static_cast<std::uint8_t>(~AEH_FLAG_LOCATED);
  return true;
}

void CTremviaDoc::KeepsPlaceInTime(const GateCase& c, unsigned parts, AEHRecord* out) {
  // A record of this very recording keeps its place on the catalogue's time axis, which
  // "AE time correction" may have moved from the files' clock as a whole: a store from the
  // file would put this one record back on the clock, among records that stay shifted.
  if (c.inHand && c.describes && (parts & AEH_PART_TIME)) {
    out->nTimeSec = c.stored.nTimeSec;
    out->nTimeUs = c.stored.nTimeUs;
  }
}

bool CTremviaDoc::AdmitsFileSamples(int nAE, unsigned parts, const GateCase& c) {
  CAEHypo& h = *m_pHypo;
  const int n = h.m_nSensors;
  const CAEWave* w = m_pWave.get();
  if (!c.inHand || !(parts & kFromSamples) || !c.exists || !HoldsValues(c.stored, n)) return true;
  if (w->m_bShort &&
      !AskOrKeep(plat::Format("%s is shorter than its header says; its missing values were set "
                              "to 0. Replace catalogue record %d with the result processed "
                              "from it?",
                              w->m_strPath.c_str(), nAE),
                 plat::Format("Event %d: its file is short; the stored record is kept.", nAE)))
    return false;
  // A file of fewer channels than the experiment has sensors (another recorder set-up, a
  // file of another experiment) gives no arrival for the sensors beyond its channels: its
  // result would replace what the stored record holds for them.
  if (!h.m_bReadOnly && w->GetNumChannels() < n &&
      !AskOrKeep(plat::Format("%s holds %d channels, but the experiment has %d sensors: sensors "
                              "%d to %d have no samples in it. Replace catalogue record %d with "
                              "the result processed from it?",
                              w->m_strPath.c_str(), w->GetNumChannels(), n,
                              w->GetNumChannels() + 1, n, nAE),
                 plat::Format("Event %d: its file holds %d channels for %d sensors; the stored "
                              "record is kept.",
                              nAE, w->GetNumChannels(), n)))
    return false;
  return true;
}

namespace {

// Whether storing `out` over `stored`, a record marked as noise, changes what processing
// makes (the mark, the arrivals, location, source or mechanism); the date, time, flags and
// template values are not processing's. A result that keeps the record as marked (a resave of
// the record as stored) replaces nothing.
bool ReplacesNoiseRecord(const AEHRecord& stored, const AEHRecord& out, int sensors) {
  AEHRecord a = out;
  std::memcpy(&a, &stored, 6);
  a.nTimeSec = stored.nTimeSec;
  a.nTimeUs = stored.nTimeUs;
  a.nPeakLevel = stored.nPeakLevel;
  std::memcpy(a.reserved65, stored.reserved65, sizeof a.reserved65);
  std::memcpy(a.reserved68, stored.reserved68, sizeof a.reserved68);
  a.nFlags = static_cast<std::uint8_t>((stored.nFlags & ~AEH_FLAG_MECHANISM) |
                                       (out.nFlags & AEH_FLAG_MECHANISM));
  a.fCC = stored.fCC;
  a.fSN1 = stored.fSN1;
  a.fSN2 = stored.fSN2;
  a.nIndex = stored.nIndex;
  const int n = std::clamp(sensors, 0, AEH_MAX_SENSORS);
  std::vector<std::uint8_t> x(static_cast<std::size_t>(AEH_HEADER_SIZE + 18 * n)), y(x.size());
  AEH_EncodeRecord(a, n, x.data());
  AEH_EncodeRecord(stored, n, y.data());
  return x != y;
}

}  // namespace

bool CTremviaDoc::AdmitsOverNoiseMark(int nAE, unsigned parts, const GateCase& c,
                                      AEHRecord* out) {
  if (!c.exists || c.stored.nArrivals >= 0 || (parts & AEH_PART_NOISE) ||
      !(parts & (kFromSamples | AEH_PART_RECORD)) ||
      !ReplacesNoiseRecord(c.stored, *out, m_pHypo->m_nSensors))
    return true;
  // The researcher's verdict on the waveform: an auto-loading run, a re-estimate or a
  // relocation with other settings would otherwise bring every noise event back into the
  // list, the statistics and the plots.
  // A result that brings no location of its own (picks alone) leaves none under the mark's
  // place: the location there was made from the arrivals the result replaces.
  const bool takesLocation = out->nArrivals < 0 && HoldsLocationValues(*out);
  bool asked = false;
  const int answer = BatchAnswer(
      &m_Batch.noise,
      plat::Format("Event %d is marked as noise (record %d holds the mark). Stored, this result "
                   "takes the noise mark off the record%s. Store it over the mark?",
                   nAE, nAE,
                   takesLocation ? ", and its location, Mw, Fc and mechanism with it" : ""),
      nullptr, &asked);
  if (answer == IDYES) {
    if (takesLocation) TakeLocationOff(out);
    if (out->nArrivals < 0) out->nArrivals = 0;
    DropCountUnderMark(out);
    return true;
  }
  if (!asked) {
    // Kept as the researcher marked it: no failure, and no better result kept either; said
    // in the pane and the run's account, never in a box that would stop an unattended run.
    m_Batch.noiseKept.push_back(nAE);
    plat::Ui().SetPaneText(
        0, plat::Format("Event %d is marked as noise: its record is kept as it is.", nAE), true);
  }
  return false;
}

bool CTremviaDoc::AdmitsNoiseMarkOff(int nAE, unsigned parts, const GateCase& c,
                                     AEHRecord* out) {
  int count = 0;
  bool located = false;
  if (!(parts & AEH_PART_NOISE) || !c.exists || c.stored.nArrivals >= 0 || out->nArrivals < 0 ||
      CountUnderMark(c.stored, &count, &located) || !HoldsLocationValues(c.stored))
    return true;
  // Nobody knows how many arrivals the location under this mark was made from: taken off,
  // the mark would leave a hypocentre under no arrivals, which exports and pages that read
  // the numbers without the flag would still show.
  if (!AskOrKeep(plat::Format("Event %d was marked as noise where its record kept no count of "
                              "the arrivals its location was made from. Taken off, the mark "
                              "leaves the record without its location, Mw, Fc and mechanism "
                              "(its picks stay, to be located again). Take the noise mark off?",
                              nAE),
                 plat::Format("Event %d: the noise mark is kept.", nAE)))
    return false;
  TakeLocationOff(out);
  return true;
}

unsigned CTremviaDoc::HandParts(const AEHRecord& r) {
  const unsigned byte = r.reserved68[0];
  return (byte & ~kHandParts) != 0 ? 0u : byte;
}

unsigned CTremviaDoc::HandWorkReplaced(const AEHRecord& stored, const AEHRecord& would,
                                       int sensors) {
  const unsigned hand = HandParts(stored);
  if (!hand) return 0;
  const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  unsigned replaced = 0;
  if ((hand & AEH_PART_PICKS) &&
      !SameArrivals(stored, would, std::clamp(sensors, 0, AEH_MAX_SENSORS)))
    replaced |= AEH_PART_PICKS;
  // The location with what was made with it: its count, hypocentre, origin time, errors.
  if ((hand & AEH_PART_LOCATION) &&
      (!SameLocationBits(stored, would) || bits(stored.fDX) != bits(would.fDX) ||
       bits(stored.fDY) != bits(would.fDY) || bits(stored.fDZ) != bits(would.fDZ) ||
       bits(stored.fDT) != bits(would.fDT)))
    replaced |= AEH_PART_LOCATION;
  if ((hand & AEH_PART_SOURCE) && !SameSource(stored, would)) replaced |= AEH_PART_SOURCE;
  if ((hand & AEH_PART_MECHANISM) && MakesMechanismAnew(stored, would, AEH_PART_MECHANISM))
    replaced |= AEH_PART_MECHANISM;
  return replaced;
}

namespace {
// The parts of its solution a record holds: arrivals, a location, a known Mw or Fc, a
// mechanism.
unsigned PartsHeld(const AEHRecord& r, const CAEHypo& h, int sensors) {
  unsigned held = 0;
  const int slots = std::clamp(sensors, 0, AEH_MAX_SENSORS);
  for (int k = 0; k < slots; ++k)
    if (r.fTime[k] != 0.0f) held |= AEH_PART_PICKS;
  // A noise mark keeps the location under it.
  if (r.nArrivals >= 0 ? h.IsLocated(r) : HoldsLocationValues(r)) held |= AEH_PART_LOCATION;
  if (r.fMw != AEH_MAG_UNKNOWN || r.fFc > 0.0f) held |= AEH_PART_SOURCE;
  if (r.nMecType != 0) held |= AEH_PART_MECHANISM;
  return held;
}

// Which of a record's parts differ between `stored` and `out` (see HandWorkReplaced).
unsigned PartsChanged(const AEHRecord& stored, const AEHRecord& out, int sensors) {
  AEHRecord all = stored;
  all.reserved68[0] = static_cast<std::uint8_t>(kHandParts);
  return CTremviaDoc::HandWorkReplaced(all, out, sensors);
}
}  // namespace

unsigned CTremviaDoc::HandPartsKept(unsigned marks, const AEHRecord& out, int sensors) const {
  return marks & kHandParts & PartsHeld(out, *m_pHypo, sensors);
}

unsigned CTremviaDoc::HandPartsAfterStore(unsigned marks, unsigned parts, const AEHRecord& stored,
                                          const AEHRecord& out, int sensors) const {
  const unsigned made = parts & kHandParts & PartsChanged(stored, out, sensors);
  return HandPartsKept(marks | made, out, sensors);
}

namespace {
// The parts as the researcher knows them: "the picks, location and Mw and Fc".
std::string HandPartsText(unsigned parts) {
  std::vector<const char*> named;
  if (parts & AEH_PART_PICKS) named.push_back("picks");
  if (parts & AEH_PART_LOCATION) named.push_back("location");
  if (parts & AEH_PART_SOURCE) named.push_back("Mw and Fc");
  if (parts & AEH_PART_MECHANISM) named.push_back("mechanism");
  std::string text = "the";
  for (std::size_t i = 0; i < named.size(); ++i)
    text += std::string(i == 0 ? " " : i + 1 == named.size() ? " and " : ", ") + named[i];
  return text;
}
}  // namespace

bool CTremviaDoc::AdmitsOverHandResult(int nAE, unsigned parts, const GateCase& c,
                                       AEHRecord* out) {
  if (parts & AEH_PART_BLANK) return true;
  const int n = m_pHypo->m_nSensors;
  // The marks the record holds (a byte that is no set of marks holds none); a whole record
  // written carries its own.
  const unsigned marks = (parts & AEH_PART_RECORD) ? HandParts(*out) : HandParts(c.stored);
  if (!m_bSaveBatch && !m_bStoringProcessing) {
    // The researcher's own store: the parts it stores and changes are theirs from now on;
    // the parts it leaves as they were keep their marks, and a part it takes off has none.
    SetHandParts(out, (parts & AEH_PART_RECORD)
                          ? marks
                          : HandPartsAfterStore(marks, parts, c.exists ? c.stored : AEHRecord{},
                                                *out, n));
    return true;
  }
  SetHandParts(out, HandPartsKept(marks, *out, n));
  if (!c.exists || (parts & AEH_PART_RECORD)) return true;
  const unsigned replaced = HandWorkReplaced(c.stored, *out, n);
  if (!replaced) return true;
  const bool named = std::find(m_Batch.handNamed.begin(), m_Batch.handNamed.end(), nAE) !=
                     m_Batch.handNamed.end();
  // The program's processing of one event outside any command's batch asks its own question.
  const int held = m_bSaveBatch ? m_Batch.hand : 0;
  int answer = IDNO;
  if (held == IDYES) {
    // A Yes covers the records its question named, no others (one stored by hand since).
    answer = m_bSaveBatch && named ? IDYES : IDNO;
  } else if (held == 0) {
    answer = plat::AfxMessageBox(
        plat::Format("Event %d holds %s stored by hand (record %d). Stored, this result "
                     "replaces them. Replace the results stored by hand? (No keeps the record "
                     "as it is.)",
                     nAE, HandPartsText(replaced).c_str(), nAE),
        MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    if (m_bSaveBatch) {
      m_Batch.hand = answer;
      (answer == IDYES ? m_Batch.handNamed : m_Batch.handKept).push_back(nAE);
    }
    if (answer != IDYES) return false;  // the user's No, just given
  }
  if (answer == IDYES) {
    // The parts replaced are the program's now; the rest stay the researcher's.
    SetHandParts(out, HandPartsKept(HandParts(c.stored) & ~replaced, *out, n));
    return true;
  }
  KeepHandWork(nAE, replaced);
  return false;
}

void CTremviaDoc::KeepHandWork(int nAE, unsigned replaced) {
  if (std::find(m_Batch.handKept.begin(), m_Batch.handKept.end(), nAE) == m_Batch.handKept.end())
    m_Batch.handKept.push_back(nAE);
  plat::Ui().SetPaneText(
      0,
      plat::Format("Event %d holds %s stored by hand: its record is kept as it is.", nAE,
                   HandPartsText(replaced).c_str()),
      true);
}

bool CTremviaDoc::KeptAsHandWorkBeforeAsking(int nAE, const AEHRecord& result, unsigned parts,
                                             const AEHRecord& stored) {
  if (!m_bSaveBatch || m_Batch.hand == 0 || (parts & (AEH_PART_BLANK | AEH_PART_RECORD)))
    return false;
  if (m_Batch.hand == IDYES && std::find(m_Batch.handNamed.begin(), m_Batch.handNamed.end(),
                                         nAE) != m_Batch.handNamed.end())
    return false;
  const unsigned replaced =
      HandWorkReplaced(stored, MergedRecord(stored, result, parts), m_pHypo->m_nSensors);
  if (!replaced) return false;
  KeepHandWork(nAE, replaced);
  return true;
}

void CTremviaDoc::AnswerHandResults(int answer, std::vector<int> named) {
  m_Batch.hand = answer == IDYES ? IDYES : answer == 0 ? 0 : IDNO;
  m_Batch.handNamed = answer == IDYES ? std::move(named) : std::vector<int>{};
}

std::vector<int> CTremviaDoc::HandResultsAmong(const std::vector<int>& records) {
  std::vector<int> hand;
  if (!m_pHypo || !m_pHypo->m_fpAEH) return hand;
  CAEHypo& h = *m_pHypo;
  const int current = h.m_nCurAE, count = h.GetNumAE();
  for (const int m : records) {
    AEHRecord r{};
    if (m < 0 || m >= count || !h.GetAEHHeader(m, &r)) continue;
    if (HandParts(r) && r.nArrivals >= 0 && !(r.nFlags & AEH_FLAG_LOCKED)) hand.push_back(m);
  }
  h.m_nCurAE = current;
  return hand;
}

bool CTremviaDoc::AdmitsNoWorseResult(int nAE, unsigned parts, const GateCase& c,
                                      const AEHRecord& out, const GateSolution& s) {
  if (!c.exists) return true;
  if ((parts & (AEH_PART_LOCATION | AEH_PART_RECORD)) && !s.pickedAsked &&
      !KeepsStoredLocation(nAE, out, c.stored, s.picksOverLocation))
    return false;
  // A source estimate that failed, where the location did not (that rule has decided).
  if ((parts & AEH_PART_SOURCE) && !((parts & AEH_PART_LOCATION) && !m_pHypo->IsLocated(out)) &&
      !KeepsStoredSource(nAE, out, c.stored))
    return false;
  return true;
}

bool CTremviaDoc::AdmitRecord(int nAE, const AEHRecord& result, unsigned parts,
                              AEHRecord* merged, std::string* why) {
  const auto refuse = [why](std::string text) {
    *why = std::move(text);
    return false;
  };
  CAEHypo& h = *m_pHypo;
  const unsigned asked = parts;
  if (!h.m_fpAEH)
    return refuse(std::string(kCanNotSave) +
                  "\nNo catalogue is open (it could not be opened, or its creation was "
                  "declined): nothing is stored.");
  AEHRecord stored{};
  const bool exists = ReadGateRecord(nAE, &stored);
  // A record let go at a run's end: written blank only when another record describes its
  // recording (the result's nIndex names that one), so that nothing is lost with it.
  if (parts == AEH_PART_BLANK) return AdmitsBlanking(nAE, result, stored, exists, merged, why);
  // A record that a run cut short is to write takes no store while its note stands: the
  // run would find it holding neither what it read nor what it was to write, and could be
  // neither finished nor put back. (Blanking is the end of a run, its note standing.)
  if (!AdmitsRunsNotes(nAE, why)) return false;
  GateCase c = WhatIsStored(nAE, result, parts, stored, exists);
  // A result of the file in hand that holds no time (nothing was processed into it) is stored
  // with the file's date, time and start: a record says which recording it describes.
  const bool timedByFile = c.inHand && (parts & AEH_PART_TIME) && HoldsNoTime(result) &&
                           m_pWave && m_pWave->m_pHeader;
  if (c.inHand && exists && !AEH_IsBlank(stored) && !m_bSaveBatch) {
    AEHRecord would = MergedRecord(stored, result, parts);
    if (timedByFile) m_pWave->CopyDateTime(would);
    KeepsPlaceInTime(c, parts, &would);
    c.takes = WhatStoringTakes(stored, would, h.m_nSensors, h.IsLocated(stored),
                               h.IsLocated(would),
                               c.id->HasCalendar() ? c.id->year : 2000);
  }
  // A record the batch's answer keeps as stored by hand is kept before any question about
  // its identity is asked: a Yes there could not take effect.
  if (exists && KeptAsHandWorkBeforeAsking(nAE, result, parts, stored))
    return refuse(std::string());
  // Identity: a result of the waveform in hand is stored only as the event its file holds;
  // any other result is a rework of the record as stored, or refused.
  if (c.inHand && !AdmitsFileAsEvent(nAE, &c, why)) return false;
  if (!c.inHand && !c.reworked && !c.planned) return refuse(StrayResultRefusal(nAE, c));
  // Marks and the lock.
  if (const std::string mark = MarkWithoutRecord(nAE, exists, parts); !mark.empty())
    return refuse(mark);
  if (!exists)
    for (int k = 0; k < AEH_MAX_SENSORS; ++k) c.stored.nSensor[k] = static_cast<std::int8_t>(k);
  if (LockRefuses(c.stored, result, parts)) return refuse(kLockedEvent);
  // Identity of the recording: the one the record was stored from, and no second record.
  if (!AdmitsRecording(nAE, &c, why)) return false;
  if (!AdmitsOneRecordPerRecording(nAE, c, why)) return false;
  // What is stored: the parts of the result over the record, as one solution.
  AEHRecord out = MergedRecord(c.stored, result, parts);
  if (timedByFile) m_pWave->CopyDateTime(out);
  out.nIndex = nAE;
  GateSolution s;
  if (!AdmitsOneSolution(nAE, result, &parts, c, c.stored, &out, &s, why)) return false;
  KeepsPlaceInTime(c, parts, &out);
  // Judged on the result as given too: a location stored as not located drops its numbers,
  // and a result that carries NaN among them is no result to store all the same.
  std::string bad = FirstNonFinite(result, h.m_nSensors, parts);
  if (bad.empty()) bad = FirstNonFinite(out, h.m_nSensors, parts);
  if (!bad.empty())
    return refuse(plat::Format("Record %d: its %s is not a finite number; nothing is stored.", nAE,
                               bad.c_str()));
  // The researcher's noise mark stays unless a question named it; a Yes may take the
  // location under it off with it.
  const bool heldLocation = HoldsLocationValues(out);
  if (!AdmitsOverNoiseMark(nAE, parts, c, &out)) return refuse(std::string());
  if (!AdmitsNoiseMarkOff(nAE, parts, c, &out)) return refuse(std::string());
  // No worse result unasked: from a file that lacks samples, or replacing a better one.
  if (!AdmitsFileSamples(nAE, parts, c)) return refuse(std::string());
  if (!AdmitsNoWorseResult(nAE, parts, c, out, s)) return refuse(std::string());
  // The researcher's results stored by hand stay unless the command's question named them;
  // a store by hand marks the parts it was asked to store (not those it took off with them).
  if (!AdmitsOverHandResult(nAE, asked, c, &out)) return refuse(std::string());
  // A mechanism the store takes off is said where the user looks, with the location where
  // that went too (a Yes that took it off with the noise mark over it).
  const bool locationOff = heldLocation && !HoldsLocationValues(out);
  if ((s.mechanismOff || locationOff) && !m_bSaveBatch) {
    std::string text = plat::Format("Event %d: ", nAE);
    if (s.mechanismOff)
      text += std::string(s.motionsUnknown ? "the record was marked as noise and no longer says "
                                             "which arrivals its mechanism was made from"
                                           : "an arrival its mechanism was made from has another "
                                             "first motion now") +
              (locationOff ? "; " : "; the mechanism is taken off the record, the location stays.");
    if (locationOff)
      text += "its location, Mw, Fc and mechanism went with the noise mark (the event is not "
              "located until it is located again).";
    plat::Ui().SetPaneText(0, text, true);
  }
  *merged = out;
  return true;
}

bool CTremviaDoc::StoreRecord(int nAE, const AEHRecord& result, unsigned parts) {
  const std::size_t handBefore = m_Batch.handKept.size();
  const bool stored = WriteRecord(nAE, result, parts);
  // A record kept as stored by hand is named as such, not as left.
  if (!stored && m_bSaveBatch && m_Batch.handKept.size() == handBefore)
    m_Batch.left.push_back(nAE);
  return stored;
}

bool CTremviaDoc::AdmitAndSay(int nAE, const AEHRecord& result, unsigned parts,
                              AEHRecord* merged) {
  CAEHypo& h = *m_pHypo;
  std::string why;
  if (!CatalogueUnchanged(nAE)) return false;
  // A catalogue open for reading only takes no record, whatever the result: said with the
  // reason (another copy holds it, no permission) before any question whose Yes could not
  // be kept. PutAEH writes nothing into it and gives that reason.
  if (h.m_fpAEH && h.m_bReadOnly) {
    h.PutAEH(nAE, false, &why);
    ReportFailedSave(nAE, std::string(kCanNotSave) + "\n" + why);
    return false;
  }
  const int keptBefore = m_Batch.kept;
  const std::size_t noiseBefore = m_Batch.noiseKept.size();
  const std::size_t handBefore = m_Batch.handKept.size();
  const std::size_t otherBefore = m_Batch.otherRecordings.size();
  const std::size_t pairsBefore = m_Batch.twoRecordPairs.size();
  if (AdmitRecord(nAE, result, parts, merged, &why)) return true;
  // A Yes to a question about the record's recording took no effect where a later rule kept
  // the record: the account names only records written.
  m_Batch.otherRecordings.resize(otherBefore);
  m_Batch.twoRecordPairs.resize(pairsBefore);
  if (m_bSaveBatch && why == kLockedEvent) {
    // A locked record is kept by its lock, as the researcher asked: no failure, and no box
    // that would stop the batch; its account names it.
    if (std::find(m_Batch.lockedKept.begin(), m_Batch.lockedKept.end(), nAE) ==
        m_Batch.lockedKept.end())
      m_Batch.lockedKept.push_back(nAE);
    plat::Ui().SetPaneText(0, plat::Format("Record %d is locked: it is kept as it is.", nAE), true);
  } else if (!why.empty()) {
    ReportFailedSave(nAE, why);
  } else if (m_bSaveBatch && m_Batch.kept != keptBefore) {
    if (std::find(m_Batch.keptByRules.begin(), m_Batch.keptByRules.end(), nAE) ==
        m_Batch.keptByRules.end())
      m_Batch.keptByRules.push_back(nAE);
  } else if (m_bSaveBatch && m_Batch.kept == keptBefore &&
           m_Batch.noiseKept.size() == noiseBefore && m_Batch.handKept.size() == handBefore)
    ++m_Batch.failures;  // the user's No, just given: a record not saved, said already
  return false;
}

bool CTremviaDoc::WriteRecord(int nAE, const AEHRecord& result, unsigned parts) {
  CAEHypo& h = *m_pHypo;
  AEHRecord merged{};
  std::string why;
  const std::size_t otherBefore = m_Batch.otherRecordings.size();
  const std::size_t pairsBefore = m_Batch.twoRecordPairs.size();
  // A Yes about the record's recording that a later step kept from being written names no
  // record in the accounts.
  const auto notWritten = [&] {
    m_Batch.otherRecordings.resize(std::min(otherBefore, m_Batch.otherRecordings.size()));
    m_Batch.twoRecordPairs.resize(std::min(pairsBefore, m_Batch.twoRecordPairs.size()));
    return false;
  };
  if (!AdmitAndSay(nAE, result, parts, &merged)) return false;
  const int needs = std::min(nAE, RecordsWithDeferred());
  if (!AdmitsGapBefore(nAE)) return notWritten();
  const AEHRecord before = h.m_Rec;
  const bool checkLock = parts != AEH_PART_LOCK;
  h.m_Rec = merged;
  if (plat::WriteRun* run = plat::WriteRun::Current(); run && run->HoldsFiles()) {
    // The event files of the run that wait to be put in place may include this record's:
    // the record is written once they are in place, never before.
    const std::uint64_t id = ++m_nDeferredSerial;
    m_Deferred.push_back({id, nAE, merged});
    run->AfterPlaced([this, alive = std::weak_ptr<bool>(m_pAlive), id, nAE, merged, checkLock,
                      needs](bool placed) {
      if (!alive.expired()) WriteDeferredRecord(id, nAE, merged, checkLock, needs, placed);
    });
  } else {
    // A write that failed says once what was not written, why (the system's reason) and
    // whether the catalogue is as before.
    if (!h.PutAEH(nAE, checkLock, &why)) {
      h.m_Rec = before;
      ReportFailedSave(nAE, std::string(kCanNotSave) + "\n" + why);
      return notWritten();
    }
    ListAsStored(nAE);
  }
  // The current record holds what was stored when it was the result; a mark or an event
  // time set on the current record's event (a copy with that part changed) changes only
  // that part of it, so that results not stored yet stay as the pages show them.
  if (&result != &h.m_Rec)
    h.m_Rec = before.nIndex == nAE ? Merge(before, merged, parts, h.m_nSensors) : before;
  return true;
}

const AEHRecord* CTremviaDoc::DeferredRecordOf(int nAE) const {
  for (auto it = m_Deferred.rbegin(); it != m_Deferred.rend(); ++it)
    if (it->nAE == nAE) return &it->rec;
  return nullptr;
}

int CTremviaDoc::RecordsWithDeferred() {
  int count = m_pHypo->GetNumAE();
  for (const DeferredRecord& d : m_Deferred) count = std::max(count, d.nAE + 1);
  return count;
}

void CTremviaDoc::WriteDeferredRecord(std::uint64_t id, int nAE, const AEHRecord& rec,
                                      bool checkLock, int needs, bool placed) {
  std::erase_if(m_Deferred, [id](const DeferredRecord& d) { return d.id == id; });
  CAEHypo& h = *m_pHypo;
  if (!placed)
    return LateFailure(nAE, plat::Format("%s\nRecord %d is not stored: the event files written "
                                         "before it were not all put in place.",
                                         kCanNotSave, nAE));
  // Admitted after records that were to be written before it: without them it would leave
  // blank records nobody agreed to.
  if (const int count = h.GetNumAE(); count < needs)
    return LateFailure(nAE, plat::Format("%s\nRecord %d is not stored: record %d before it "
                                         "could not be written and would be left blank.",
                                         kCanNotSave, nAE, count));
  const AEHRecord current = h.m_Rec;
  const int curAE = h.m_nCurAE;
  h.m_Rec = rec;
  std::string why;
  const bool written = h.PutAEH(nAE, checkLock, &why) != 0;
  h.m_Rec = current;
  h.m_nCurAE = curAE;
  if (!written) return LateFailure(nAE, std::string(kCanNotSave) + "\n" + why);
  ListAsStored(nAE);
}

void CTremviaDoc::ForgetOtherRecording(int nAE) {
  std::vector<int>& other = m_Batch.otherRecordings;
  if (const auto it = std::find(other.rbegin(), other.rend(), nAE); it != other.rend())
    other.erase(std::next(it).base());
  auto& pairs = m_Batch.twoRecordPairs;
  if (const auto it = std::find_if(pairs.rbegin(), pairs.rend(),
                                   [nAE](const auto& p) { return p.first == nAE; });
      it != pairs.rend())
    pairs.erase(std::next(it).base());
}

void CTremviaDoc::LateFailure(int nAE, const std::string& text) {
  ForgetOtherRecording(nAE);
  ++m_Batch.lateFailures;
  if (m_bSaveBatch) m_Batch.left.push_back(nAE);
  ReportFailedSave(nAE, text);
}

bool CTremviaDoc::CatalogueUnchanged(int nAE) {
  CAEHypo& h = *m_pHypo;
  const std::string change = h.CatalogueChange();
  if (change.empty()) return true;
  // The records read so far came from the file opened; the user decides whether the file
  // at the path now is the catalogue to go on with.
  bool asked = false;
  if (BatchAnswer(&m_Batch.reopen,
                  change + plat::Format(" Nothing was written. Open the catalogue again as it "
                                        "is now at %s, and store record %d in it?",
                                        h.CataloguePath().c_str(), nAE),
                  nullptr, &asked, MB_ICONEXCLAMATION) != IDYES) {
    if (!asked) ReportFailedSave(nAE, change + " Nothing is written to it.");
    return false;
  }
  // A catalogue opened again for reading only has said why.
  return h.ReopenCatalogue() && h.m_fpAEH && !h.m_bReadOnly;
}

bool CTremviaDoc::AdmitsGapBefore(int nAE, int end) {
  CAEHypo& h = *m_pHypo;
  // The records a run stores before this one are no gap: they will be there.
  const int written = RecordsWithDeferred();
  const int count = std::max(written, end);
  if (nAE <= count) return true;
  // The records in between are written blank: no time, no arrivals. They hold no event
  // (the event list and the commands that rework records pass them over); an event stored
  // there later fills one. Numbers the recorder skipped (or whose files were deleted)
  // between the set's events can never be filled: no question.
  // (The set looked in is that of the file in hand, when that file is event nAE.)
  const bool skipped = HasEvent() && m_pWave->m_nEvent == nAE && count > 0 &&
                       m_pWave->EventFileIn(count, nAE - 1) < 0 &&
                       m_pWave->EventFileIn(count - 1, 0) >= 0;
  if (skipped) return true;
  const std::string gap =
      nAE == count + 1 ? plat::Format("record %d does not exist yet", count)
                       : plat::Format("records %d..%d do not exist yet", count, nAE - 1);
  const std::string records =
      count == written ? plat::Format("%d records", written)
                       : plat::Format("%d records, %d with those this run stores before it",
                                      written, count);
  const std::string path = h.CataloguePath();
  if (m_bSaveBatch) {
    // The Yes the run began with was for the catalogue it found created at this opening.
    if (m_Batch.gapCatalogue != 0 && m_Batch.gapCatalogue != h.Opening()) {
      m_Batch.gap = 0;
      m_Batch.gapCatalogue = 0;
    }
    // Asked once for the run, as the other-set question is: Yes stores every event of the
    // run, No none that lies beyond the end.
    const bool asked = m_Batch.gap == 0;
    if (asked)
      m_Batch.gap = plat::AfxMessageBox(
          plat::Format("Event %d lies beyond the end of the catalogue %s (%s): %s. "
                       "Storing events beyond the end writes the missing records before them as "
                       "blank records (no time, no arrivals), which an event stored later "
                       "replaces. Store every event of this run, with the blank records before "
                       "them?",
                       nAE, path.c_str(), records.c_str(), gap.c_str()),
          MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    if (m_Batch.gap == IDYES) return true;
    if (!asked)
      ReportFailedSave(nAE, plat::Format("Event %d lies beyond the end of the catalogue %s "
                                         "(%s): %s; nothing is stored.",
                                         nAE, path.c_str(), records.c_str(), gap.c_str()));
    else
      ++m_Batch.failures;
    return false;
  }
  return plat::AfxMessageBox(
             plat::Format("Event %d lies beyond the end of the catalogue %s (%s): %s. "
                          "Storing it writes them as blank records (no time, no arrivals), which "
                          "an event stored later replaces. Store record %d and the blank "
                          "records?",
                          nAE, path.c_str(), records.c_str(), gap.c_str(), nAE),
             MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

bool CTremviaDoc::StorePlannedRecord(const EFR_Record& r, bool forward, int sensors,
                                     std::string* why) {
  CAEHypo& h = *m_pHypo;
  if (!h.m_fpAEH || h.m_nSensors != sensors) {
    *why = "the run's catalogue is not open.";
    return false;
  }
  const auto bytes = [sensors](const AEHRecord& x) {
    AEHRecord c = x;
    c.nIndex = 0;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(AEH_HEADER_SIZE + 18 * sensors));
    AEH_EncodeRecord(c, sensors, out.data());
    return out;
  };
  const AEHRecord& to = forward ? r.after : r.before;
  const AEHRecord& from = forward ? r.before : r.after;
  const bool fromNothing = forward ? !r.existed : false;
  const AEHRecord current = h.m_Rec;
  const int curAE = h.m_nCurAE;
  AEHRecord now{};
  const bool exists = r.number < h.GetNumAE() && h.GetAEH(r.number, &now) != 0;
  h.m_nCurAE = curAE;
  if (exists && bytes(now) == bytes(to)) return true;  // there already: never twice
  if (!(fromNothing ? !exists || AEH_IsBlank(now) : exists && bytes(now) == bytes(from))) {
    *why = plat::Format("record %d holds neither what the run read from it nor what it was "
                        "to write: changed since.",
                        r.number);
    return false;
  }
  // Put back over a record the catalogue did not hold: a blank record, which holds no event.
  AEHRecord write = to;
  if (!forward && !r.existed) write = AEHRecord{};
  write.nIndex = r.number;
  h.m_Rec = write;
  const bool written = h.PutAEH(r.number, false, why) != 0;
  h.m_Rec = current;
  h.m_nCurAE = curAE;
  if (!written) *why = std::string(kCanNotSave) + "\n" + *why;
  if (written) ListAsStored(r.number);
  return written;
}

bool CTremviaDoc::StoreEventRecord(const AEHRecord& result, unsigned parts) {
  if (!StoreRecord(m_pWave ? m_pWave->m_nEvent : -1, result, parts)) return false;
  NoteEventStored(parts);
  return true;
}

void CTremviaDoc::ReportFailedSave(int nAE, const std::string& text) {
  if (m_bSaveBatch && m_Batch.failures++ > 0) {
    // One line in the pane: the reason follows the first line there. It names the record
    // refused (a walk over records holds another event in hand).
    std::string line = text;
    std::replace(line.begin(), line.end(), '\n', ' ');
    plat::Ui().SetPaneText(0,
                           plat::Format("%s (record %d not saved; %d records not saved so far)",
                                        line.c_str(), nAE, m_Batch.failures),
                           true);
    return;
  }
  plat::AfxMessageBox(text);
}

void CTremviaDoc::BeginSaveBatch() { ResumeSaveBatch(SaveBatchMemory{}); }

void CTremviaDoc::ResumeSaveBatch(SaveBatchMemory memory) {
  m_bSaveBatch = true;
  m_Batch = std::move(memory);
  if (m_Batch.serial != 0) return;  // a run's batch going on
  m_Batch.serial = ++m_nBatchesBegun;
  if (m_Batch.gap == 0 && m_pHypo && m_pHypo->m_fpAEH && m_pHypo->CreatedAtOpen()) {
    m_Batch.gap = IDYES;
    m_Batch.gapCatalogue = m_pHypo->Opening();
  }
}

CTremviaDoc::SaveBatchMemory CTremviaDoc::PauseSaveBatch() {
  m_bSaveBatch = false;
  return m_Batch;
}

void CTremviaDoc::EndSaveBatch() {
  // A batch ended twice (a run's own end after a stop) says its pairs once.
  const bool says = m_bSaveBatch && !m_Batch.twoRecordPairs.empty();
  m_bSaveBatch = false;
  // What the run's processing left unstored on the event in hand is the user's now; what
  // another run left (one whose steps a timer takes, paused) stays that run's.
  if (m_nRunsOwnWorkBatch == m_Batch.serial) m_bRunsOwnWork = false;
  if (!says) return;
  constexpr std::size_t kNamed = 8;  // a box holds this many pairs well
  const std::size_t n = m_Batch.twoRecordPairs.size();
  std::string pairs;
  for (std::size_t i = 0; i < n && i < kNamed; ++i)
    pairs += plat::Format("%s%d (as record %d)", i == 0 ? "" : i + 1 == n ? " and " : ", ",
                          m_Batch.twoRecordPairs[i].first, m_Batch.twoRecordPairs[i].second);
  if (n > kNamed) pairs += plat::Format(" and %zu more", n - kNamed);
  plat::AfxMessageBox(
      plat::Format("The run's Yes to two records of one recording let %s: record%s %s. Each of "
                   "these recordings is described by two records now.",
                   n > 1 ? plat::Format("%zu such records through", n).c_str()
                         : "one such record through",
                   n > 1 ? "s" : "", pairs.c_str()),
      MB_OK | MB_ICONEXCLAMATION);
}

void CTremviaDoc::BeginRecordWalk() {
  m_nWalkShown = m_pHypo ? m_pHypo->m_Rec.nIndex : -1;
  BeginSaveBatch();
}

void CTremviaDoc::EndRecordWalk() {
  EndSaveBatch();
  if (!m_pHypo || !m_pWave) return;
  if (HasEvent()) {
    if (!HoldsRecordOfEvent() || !HoldsHandWork()) ReadRecordOfEvent();
  } else if (m_nWalkShown >= 0 && m_pHypo->m_fpAEH && !m_pHypo->GetAEH(m_nWalkShown)) {
    m_pHypo->m_Rec = AEHRecord{};
    m_pHypo->m_Rec.nIndex = m_nWalkShown;
  }
}

namespace {
// sec.usec moved by `shift` microseconds, when the result fits the int32 seconds field.
bool ShiftedStart(std::int32_t sec, std::int32_t usec, long long shift, std::int32_t* toSec,
                  std::int32_t* toUsec) {
  const long long us = static_cast<long long>(sec) * 1000000 + usec + shift;
  long long s = us / 1000000, rest = us % 1000000;
  if (rest < 0) rest += 1000000, --s;
  if (s < INT32_MIN || s > INT32_MAX) return false;
  *toSec = static_cast<std::int32_t>(s);
  *toUsec = static_cast<std::int32_t>(rest);
  return true;
}

long long ShiftOf(const AEHRecord& was, const AEHRecord& now) {
  return (static_cast<long long>(now.nTimeSec) - was.nTimeSec) * 1000000 +
         (static_cast<long long>(now.nTimeUs) - was.nTimeUs);
}
}  // namespace

bool CTremviaDoc::EventFileOfRecord(int i, const AEHRecord& was, RecordFileBytes* out) {
  const std::string& par =
      m_pHypo && !m_pHypo->m_strParFile.empty() ? m_pHypo->m_strParFile : m_strParFile;
  // The experiment's own numbered file of event i: NAME.kk/iiiiii.WAV beside NAME.pad.
  if (par.empty() || i < 0 || (was.nFlags & AEH_FLAG_LOCKED)) return false;
  const std::string file = plat::ResolvePath(
      KZ_GetFolder(plat::NormalizeSeparators(par)) +
      plat::Format("%s.%02d/%06d.WAV", KZ_GetFileName(par, 1).c_str(), i / 1000, i));
  if (!plat::FileExists(file)) return false;
  plat::File f;
  if (!f.Open(file, "rb")) return false;
  const long long len = f.GetLength();
  if (len < AEW_HEADER_BYTES) return false;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(len));
  if (f.Read(bytes.data(), bytes.size()) != bytes.size()) return false;
  // A 7-byte magic (an odd length) puts every field one byte earlier.
  const bool odd = (len & 1) != 0;
  std::uint8_t image[AEW_HEADER_BYTES] = {};
  std::memcpy(image, bytes.data(), odd ? 7 : 8);
  std::memcpy(image + 8, bytes.data() + (odd ? 7 : 8), 56);
  AEWHeader h;
  AEW_DecodeHeader(image, &h);
  const AEWIdentity id = AEWIdentity::OfHeader(h);
  if (!(std::memcmp(h.szMagic, "AEW", 3) == 0 && id.Names(i) && RecordHasCalendar(was) &&
        RecordIsRecording(was, id)))
    return false;
  out->path = file;
  out->bytes = std::move(bytes);
  out->at = odd ? 31 : 32;
  out->sec = h.nSec;
  out->usec = h.nUsec;
  return true;
}

std::string CTremviaDoc::ShiftLeavesFields(int i, const AEHRecord& was, const AEHRecord& now) {
  RecordFileBytes f;
  std::int32_t sec = 0, usec = 0;
  if (!EventFileOfRecord(i, was, &f) || ShiftedStart(f.sec, f.usec, ShiftOf(was, now), &sec, &usec))
    return {};
  return f.path;
}

std::string CTremviaDoc::EventFileMovingWith(int i, const AEHRecord& was) {
  RecordFileBytes f;
  return EventFileOfRecord(i, was, &f) ? f.path : std::string();
}

bool CTremviaDoc::AdmitsWalkedFile(int nAE) {
  if (!HasEvent() || !m_pHypo) return true;
  // Under the number the run writes it as: the run renumbers on purpose (its gap and copy
  // questions were asked before the walk).
  AEWIdentity written = m_pWave->m_Identity;
  written.event = nAE;
  written.event16 = false;
  GateCase c;
  c.loaded = c.numbered = c.inHand = true;
  c.id = &written;
  std::string why;
  return AdmitsFileAsEvent(nAE, &c, &why);
}

bool CTremviaDoc::AdmitsWalkedRecord(int nAE, const AEHRecord* stored, const RunRecords& run,
                                     int* holder, std::string* why) {
  *holder = -1;
  if (!HasEvent() || !m_pHypo) return true;
  // The recording is the one the file holds by its own header, whatever number the run
  // writes it as.
  GateCase c;
  c.loaded = c.numbered = c.inHand = true;
  c.exists = stored != nullptr;
  if (stored) c.stored = *stored;
  c.id = &m_pWave->m_Identity;
  c.run = &run;
  c.describes = c.exists && !AEH_IsBlank(c.stored) && RecordHasCalendar(c.stored) &&
                RecordIsRecording(c.stored, *c.id);
  const auto refused = [&](int named) {
    *holder = named;
    return false;
  };
  if (!AdmitsRecording(nAE, &c, why)) return refused(c.holder);
  if (!AdmitsOneRecordPerRecording(nAE, c, why))
    return refused(RecordHoldingRecording(nAE, *c.id, &run));
  if (!AdmitsFileSamples(nAE, kFromSamples, c)) return refused(-1);
  return true;
}

bool CTremviaDoc::AgreeRecordMoves(const std::vector<std::pair<int, int>>& moves,
                                   const std::string& command) {
  if (!m_pHypo || !m_pHypo->m_fpAEH) return true;
  CAEHypo& h = *m_pHypo;
  const int current = h.m_nCurAE;
  const auto read = [&h](int n, AEHRecord* r) { return n >= 0 && h.GetAEH(n, r) != 0; };
  std::vector<int> over, locked;  // records replaced that describe another recording
  std::unordered_set<int> movedAway;  // numbers whose record an earlier move takes along
  for (const auto& [from, to] : moves) {
    if (from == to) continue;
    AEHRecord source{}, target{};
    if (!read(from, &source) || AEH_IsBlank(source)) continue;
    movedAway.insert(from);
    if (!read(to, &target) || AEH_IsBlank(target) || !RecordHasCalendar(target)) continue;
    if (movedAway.contains(to)) continue;
    if (std::memcmp(&source, &target, 6) == 0 && source.nTimeSec == target.nTimeSec &&
        source.nTimeUs == target.nTimeUs)
      continue;  // the same recording: nothing is lost
    (target.nFlags & AEH_FLAG_LOCKED ? locked : over).push_back(to);
  }
  h.m_nCurAE = current;
  const auto list = [](const std::vector<int>& v) {
    std::string s;
    for (std::size_t i = 0; i < v.size() && i < 8; ++i)
      s += (i == 0 ? "" : i + 1 == v.size() ? " and " : ", ") + std::to_string(v[i]);
    if (v.size() > 8) s += plat::Format(" and %d more", static_cast<int>(v.size() - 8));
    return s;
  };
  if (!locked.empty()) {
    const bool many = locked.size() > 1;
    plat::AfxMessageBox(
        plat::Format("%s: record%s %s %s locked and describe%s another recording than the "
                     "event%s that would take %s number%s, whose record%s cannot move over %s. "
                     "Nothing was written.",
                     command.c_str(), many ? "s" : "", list(locked).c_str(), many ? "are" : "is",
                     many ? "" : "s", many ? "s" : "", many ? "their" : "its", many ? "s" : "",
                     many ? "s" : "", many ? "them" : "it"),
        MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  if (over.empty()) return true;
  const bool many = over.size() > 1;
  if (plat::AfxMessageBox(
          plat::Format("%s: each record moves with its event to the event's new number. "
                       "Record%s %s describe%s %s than the event%s that take%s %s number%s, "
                       "and %s nowhere else: replaced, %s would be described by no record. "
                       "Replace %s? (No writes nothing.)",
                       command.c_str(), many ? "s" : "", list(over).c_str(), many ? "" : "s",
                       many ? "other recordings" : "another recording", many ? "s" : "",
                       many ? "" : "s", many ? "their" : "its", many ? "s" : "",
                       many ? "they move" : "it moves",
                       many ? "those recordings" : "that recording", many ? "them" : "it"),
          MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
    return false;
  return true;
}

namespace {
// "; record 3 <what>", "; records 3, 5 and 8 <what>", "; 40 records <what> (3, 5, 8, ...)";
// empty for none.
std::string RecordList(const std::vector<int>& records, const char* what) {
  const std::size_t n = records.size();
  if (n == 0) return std::string();
  constexpr std::size_t kNamed = 8;  // a status line holds this many numbers well
  std::string list;
  for (std::size_t i = 0; i < n && i < kNamed; ++i)
    list += (i == 0 ? "" : i + 1 == n ? " and " : ", ") + std::to_string(records[i]);
  if (n == 1) return "; record " + list + " " + what;
  if (n <= kNamed) return "; records " + list + " " + what;
  return plat::Format("; %zu records %s (%s, ...)", n, what, list.c_str());
}
}  // namespace

std::string CTremviaDoc::BatchLeft() const { return RecordList(m_Batch.left, "left"); }

std::string CTremviaDoc::BatchOtherRecordings() const {
  return RecordList(m_Batch.otherRecordings, "stored from files of other recordings");
}

std::string CTremviaDoc::BatchNoiseKept() const {
  return RecordList(m_Batch.noiseKept, "kept as noise");
}

std::string CTremviaDoc::BatchHandKept() const {
  return RecordList(m_Batch.handKept, "kept as stored by hand");
}

std::string CTremviaDoc::BatchKeptByRules() const {
  return RecordList(m_Batch.keptByRules, "kept as stored over a worse result") +
         RecordList(m_Batch.lockedKept, "kept: locked");
}

bool CTremviaDoc::SaveCurrentHypo(int, int, int, bool save) {
  if (!m_pWave || !m_pWave->m_pHeader || m_pWave->m_pHeader->nStatus < 0) return false;
  if (save) {
    plat::CWaitCursor wait;
    // The save of the processing's result (as auto-loading saves), not a store by hand.
    m_bStoringProcessing = true;
    StoreEventRecord(m_pHypo->m_Rec, AEH_PARTS_PROCESS);
    m_bStoringProcessing = false;
  }
  return false;
}
