// Correlation integrals of the hypocentres in the page's time window (plot type 15).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "aecore/document/TremviaDoc_correlation.h"
#include "views/hypo/LocView_slicedcount.h"

class CTremviaDoc;

constexpr int kLocRadii = kCorrelationRadii;

// The generalized correlation integrals (see CorrelationIntegrals) of the selected events
// with t0 <= time <= t1 (at least minArrivals arrivals, the document's selection rule),
// as the document's fractal-dimension statistics compute them over the events from t0 on.
// Returns the number of events used, 0 (nothing written) when fewer than 10.
int LocCorrelationIntegrals(CTremviaDoc& doc, double t0, double t1, int minArrivals, float level,
                            float* L, double logR[kLocRadii], double G[][kLocRadii], int* nR,
                            int qFirst, int qLast);

// The same integrals kept with the event list: every event's neighbour counts at the radii
// (NeighbourHistograms), which a list change corrects by the changed event's pairs with
// all the others (one pass over the window's events per change) where counting every pair
// anew takes seconds at a million events.
class LocPairCounts : public LocSlicedCount {
 public:
  // Brings the events and their counts to the list: the selected entries with t0 <= time
  // <= t1, in the list's order. Follows the list's changes since the last call where the
  // document still knows them, else counts anew.
  // With `wait` false a count anew is only begun (or left going on, or left stopped), and
  // Step carries it on.
  void Follow(CTremviaDoc& doc, double t0, double t1, int minArrivals, bool wait = true);
  // Carries a count on for about `seconds` (at least one part); true when it is done. A
  // count whose list or settings changed since it began begins again.
  bool Step(CTremviaDoc& doc, double seconds);
  double Progress() const;
  // The integrals of the events followed, as CorrelationIntegrals gives them but for the
  // powers q - 1 > 1 of each event's share of the others, made by multiplication (they
  // differ from the library's powers in the last bits: at most 1e-13 relative in C_q);
  // q = 2 is the same to the bit. Returns the number of events, 0 when fewer than 10.
  int Integrals(float level, float* L, double logR[kLocRadii], double G[][kLocRadii], int* nR,
                int qFirst, int qLast);
  void Clear() override;

  int Events() const { return static_cast<int>(m_Records.size()); }

 private:
  void BeginBuild(const CTremviaDoc& doc);
  // Adds (sign 1) or takes away (-1) the pairs of event i with every other event to the
  // others' counts; with sign 1 also writes event i's own counts.
  void Pairs(std::size_t i, int sign);
  std::string Settings(const CTremviaDoc& doc, double t0, double t1, int minArrivals) const;

  std::vector<std::int32_t> m_Records;
  std::vector<double> m_X, m_Y, m_Z;
  std::vector<std::int32_t> m_Hist;  // kCorrelationRadii + 1 classes per event
  std::string m_Settings;
  double m_t0 = 0, m_t1 = 0;
  int m_nMinArrivals = 0;
  std::uint64_t m_nListChanges = 0;
  const CTremviaDoc* m_pDoc = nullptr;
  bool m_bFollows = false;  // the events lie in record order, so a change finds its place
  NeighbourCount m_Count;  // the count under way
  long m_nPart = 0;        // points in its next part
  bool m_bCellsMade = false;
  // The single-link part of the integrals (first 1000 events), kept while those stay.
  std::vector<double> m_LinkPoints;
  float m_fLinkLevel = 0, m_fLinkLength = 0;
  double m_LinkSum[kLocRadii] = {};
  // The integrals last given, with what they were given for.
  struct Kept {
    std::uint64_t version = ~std::uint64_t{0};
    float level = 0, L = 0;
    int qFirst = 0, qLast = 0;
    double logR[kLocRadii] = {};
    std::vector<double> G;
    std::vector<char> written;  // the rows of G given
  } m_Kept;
};
