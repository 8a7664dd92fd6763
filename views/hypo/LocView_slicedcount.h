// What the page's statistics of the whole list that count in slices share: whether their
// count is whole, under way or stopped, and how often it began anew.
#pragma once

#include <cstdint>

class LocSlicedCount {
 public:
  virtual ~LocSlicedCount() = default;
  // Forgets what was counted: the next Follow counts anew.
  virtual void Clear() = 0;
  // Whether the counts are whole: no count under way or stopped.
  bool Ready() const { return m_bValid; }
  // A count is under way (begun by Follow without `wait`); Step carries it on.
  bool Counting() const { return m_bBuilding; }
  // The count was stopped: Follow without `wait` leaves it so until the list, the window
  // or the settings change, or Resume is called.
  bool Stopped() const { return m_bStopped; }
  // Stops a count under way; nothing it took is kept.
  void Stop() {
    if (!m_bBuilding) return;
    Clear();
    m_bStopped = true;
    ++m_nVersion;
  }
  // Lets the next Follow begin a stopped count again.
  void Resume() { m_bStopped = false; }
  // How many times Follow counted anew (for the tests).
  int Builds() const { return m_nBuilds; }
  // Moves on whenever the counts change.
  std::uint64_t Version() const { return m_nVersion; }

 protected:
  bool m_bValid = false;
  bool m_bBuilding = false;
  bool m_bStopped = false;
  int m_nBuilds = 0;
  std::uint64_t m_nVersion = 0;
};
