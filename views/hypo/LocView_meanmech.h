// The composite first motions of the mean mechanism plot (type 20) and the grid search's
// counts over them, kept with the event list: a list change takes its entry's first
// motions out of the counts and puts the new ones in, so that one mark costs a few
// milliseconds where counting a million events' first motions anew takes minutes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "aecore/catalogue/AEHRecord.h"
#include "base/numerics/KZ_MecaFit.h"
#include "views/hypo/LocView_slicedcount.h"

class CTremviaDoc;
class CAEHypo;
struct AEEventEntry;

class LocMeanMechanism : public LocSlicedCount {
 public:
  // One event taken: its record, hypocentre and usable arrivals (in Arrivals()).
  struct Event {
    std::int32_t record;
    float x, y, z;
    std::uint32_t first;  // its first arrival in Arrivals()
    std::uint8_t count;   // its usable arrivals
    std::uint8_t layer;   // the fewer of its up and down first motions
  };
  // An event is taken at a threshold n (a quarter of the current record's arrivals, which
  // moves as the user goes from event to event) when it has n up and n down first
  // motions: the counts are kept per number of the fewer, so that a new threshold only
  // adds other layers together. At most 32 arrivals: at most 16 of the fewer.
  static constexpr int kLayers = AEH_MAX_SENSORS / 2 + 1;
  // An arrival: the sensor's index (low 7 bits) and an up first motion (bit 7; down
  // otherwise).
  static constexpr std::uint8_t kUp = 0x80;

  // Brings the events and counts to the list as the page takes it: the entries of the
  // window [t0, t1] (up to the first entry after it) that pass the page's arrival and
  // class filter and whose records have a usable first motion. The list's changes since
  // the last call are followed where the document still knows them and they leave the
  // order alone; otherwise the records are read anew: at once with `wait`, else the
  // reading is only begun (or left going on, or left stopped) and Step carries it on, so
  // that a page can show its progress and stay responsive at a million events.
  void Follow(CTremviaDoc& doc, double t0, double t1, bool wait = true);
  void Clear() override;
  // Carries a reading on for about `seconds` (at least one slice of the records); true
  // when nothing is left to do. A reading whose list or settings changed since it began
  // begins again.
  bool Step(CTremviaDoc& doc, double seconds);
  // The share of the window's entries read so far (0..1).
  double Progress() const;

  const std::vector<Event>& Events() const { return m_Events; }
  const std::vector<std::uint8_t>& Arrivals() const { return m_Arrivals; }
  // Each arrival's mark on the focal sphere's picture: page units from the sphere's
  // centre (kMarkX, kMarkY), where the page's truncation puts it.
  static constexpr int kMarkX = 7000, kMarkY = -6000;
  struct Mark {
    std::int16_t dx, dy;
  };
  const std::vector<Mark>& Marks() const { return m_Marks; }
  // Four counts per cell of the grid (see KZ_MecaAddCounts) of the events with at least
  // nMin up and nMin down first motions.
  std::vector<std::int32_t> Counts(int nMin) const;

  // The first motions of an event for the grid search, into out (room for its count);
  // returns how many.
  static int Stations(const CAEHypo& h, const Event& e, const std::uint8_t* arrivals,
                      KZ_MecaStation* out);

 private:
  void BeginBuild(CTremviaDoc& doc);
  // Takes the settings, window and the document's counts the reading follows.
  void Settle(CTremviaDoc& doc, double t0, double t1, std::string settings);
  // Reads the entry's record; true with *e and its arrivals appended when it is taken.
  bool Take(CAEHypo& h, const AEEventEntry& entry, Event* e);
  // Takes the list's changes since the events' count into the events and counts (those of
  // entries a reading has read); false where they cannot be followed, with the events and
  // counts to be read anew.
  bool TakeChanges(CTremviaDoc& doc);
  // Adds or takes away one event's counts.
  void Count(const CAEHypo& h, const Event& e, int sign);
  // What the events and counts were taken with: a drawing with other settings reads anew.
  std::string Settings(const CTremviaDoc& doc) const;

  std::vector<Event> m_Events;
  std::vector<std::uint8_t> m_Arrivals;
  std::vector<Mark> m_Marks;  // one per arrival
  std::size_t m_nDeadArrivals = 0;  // arrivals of events taken away since the last reading
  std::vector<std::int32_t> m_Counts[kLayers];  // each made when an event needs it
  double m_t0 = 0, m_t1 = 0;
  std::string m_Settings;
  std::uint64_t m_nListChanges = 0;  // the document's count the events follow
  std::uint64_t m_nRecordStores = 0;  // and its count of record writes
  const CTremviaDoc* m_pDoc = nullptr;
  // Whether changes can be followed: the events taken lie in record order, and no entry
  // after the window's end lies back in it (the reading stops at the first after it).
  bool m_bFollows = false;
  // A reading under way: the next entry of the list, whether the window's end was passed,
  // the last record seen, and the first motions waiting to be counted per layer.
  std::size_t m_nBuildAt = 0, m_nBuildEnd = 0;
  bool m_bEnded = false;
  bool m_bTookChanges = false;  // the reading has followed records written since it began
  std::int32_t m_nLast = -1;
  std::vector<KZ_MecaStation> m_Batch[kLayers];
};
