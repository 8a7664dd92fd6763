// The planning of the runs that number a set's event files one after another.
#include "aecore/document/TremviaDoc_numbering.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "aecore/catalogue/AEHypo.h"
#include "aecore/waveform/AEWave.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"

namespace numbered {

std::string FileKey(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::weakly_canonical(plat::ResolvePath(path), ec);
  return plat::ToLower(ec ? plat::ResolvePath(path) : p.string());
}

std::map<std::string, std::size_t> IndexByFile(const EventFiles& events) {
  std::map<std::string, std::size_t> index;
  for (std::size_t k = 0; k < events.size(); ++k) index.emplace(FileKey(events[k].second), k);
  return index;
}

std::string NumberedPath(const CAEWave& wave, int n) {
  return wave.NumberedFolder(n) + plat::Format("/%06d.WAV", n);
}

std::vector<int> MissingNumbers(const EventFiles& events) {
  std::vector<int> missing;
  for (std::size_t k = 1; k < events.size(); ++k)
    for (int m = events[k - 1].first + 1; m < events[k].first; ++m) missing.push_back(m);
  return missing;
}

Plan PlanNumbers(const EventFiles& events, int first,
                 const std::function<bool(const std::string&)>& isCopy,
                 const std::function<int(int)>& nextFree,
                 const std::function<std::string(int)>& pathOf) {
  const std::size_t count = events.size();
  const std::map<std::string, std::size_t> inputOf = IndexByFile(events);
  Plan plan;
  // One after another from the first number, past the numbers whose files the run leaves
  // as they are; a copy left out takes no number.
  plan.numberOf.assign(count, -1);
  int next = first;
  for (std::size_t k = 0; k < count; ++k) {
    if (isCopy(events[k].second)) continue;
    plan.numberOf[k] = nextFree(next);
    next = plan.numberOf[k] + 1;
  }
  // Where the file event k is written into is event j's (j != k), event j is copied first.
  std::vector<std::size_t> over(count, count);
  for (std::size_t k = 0; k < count; ++k) {
    if (plan.numberOf[k] < 0) continue;
    const std::string out = pathOf(plan.numberOf[k]);
    const auto hit = inputOf.find(FileKey(out));
    if (hit != inputOf.end()) {
      if (hit->second != k) over[k] = hit->second;
    } else if (plat::FileExists(plat::ResolvePath(out))) {
      plan.foreign.push_back(out);
    }
  }
  std::vector<std::vector<std::size_t>> chains;
  std::vector<char> placed(count, 0);
  for (std::size_t k = 0; k < count; ++k) {
    std::vector<std::size_t> chain;
    for (std::size_t j = k; j < count && !placed[j]; j = over[j]) {
      placed[j] = 1;
      chain.push_back(j);
    }
    if (!chain.empty()) chains.emplace_back(chain.rbegin(), chain.rend());
  }
  // The chains whose far end lies lowest first: numbers past the catalogue's end are then
  // reached one after another, with no blank record between.
  std::stable_sort(chains.begin(), chains.end(),
                   [](const auto& a, const auto& b) { return a.front() < b.front(); });
  plan.order.reserve(count);
  for (const auto& chain : chains) plan.order.insert(plan.order.end(), chain.begin(), chain.end());
  return plan;
}

std::vector<std::pair<int, int>> RecordMoves(
    const EventFiles& events, const Plan& plan,
    const std::function<bool(const std::string&)>& isCopy,
    const std::function<bool(int, std::size_t)>& describes) {
  std::vector<std::pair<int, int>> moves;
  for (const std::size_t k : plan.order) {
    const int from = events[k].first, to = plan.numberOf[k];
    if (!isCopy(events[k].second) && describes(from, k)) moves.emplace_back(from, to);
  }
  return moves;
}

std::vector<FileStep> FileSteps(
    const EventFiles& events, const Plan& plan, const std::string& set,
    const std::function<bool(const std::string&)>& isCopy,
    const std::function<const RJ_Recording&(std::size_t)>& recordingOf,
    const std::function<std::string(int)>& pathOf) {
  std::vector<FileStep> steps;
  for (const std::size_t k : plan.order) {
    if (isCopy(events[k].second) || plan.numberOf[k] < 0) continue;
    FileStep s;
    s.input = k;
    s.number = plan.numberOf[k];
    s.target = pathOf(s.number);
    const RJ_Recording& before = recordingOf(k);
    s.after = before;
    s.after.event = s.number & 0xFFFF;
    s.after.set = set;
    s.holdsItAlready = FileKey(s.target) == FileKey(events[k].second) && before.read &&
                       before.event == s.after.event && before.set == set;
    steps.push_back(std::move(s));
  }
  return steps;
}

std::vector<RecordStep> RecordSteps(CAEHypo& hypo, const std::vector<std::pair<int, int>>& moves) {
  std::vector<RecordStep> steps;
  for (const auto& [from, to] : moves) {
    if (from == to) continue;
    RecordStep s;
    s.from = from;
    s.to = to;
    const int current = hypo.m_nCurAE;
    const bool read = hypo.GetAEH(from, &s.record) != 0;
    hypo.m_nCurAE = current;
    if (read) steps.push_back(s);
  }
  return steps;
}

std::vector<std::pair<int, int>> TwinsAfterMoves(CAEHypo& hypo,
                                                 const std::vector<std::pair<int, int>>& moved) {
  std::vector<std::pair<int, int>> twins;
  for (const auto& [from, to] : moved) {
    AEHRecord a{}, b{};
    const int current = hypo.m_nCurAE;
    if (hypo.GetAEH(from, &a) && hypo.GetAEH(to, &b) && !AEH_IsBlank(a) && !AEH_IsBlank(b) &&
        std::memcmp(&a, &b, 6) == 0 && a.nTimeSec == b.nTimeSec && a.nTimeUs == b.nTimeUs)
      twins.emplace_back(from, to);
    hypo.m_nCurAE = current;
  }
  std::sort(twins.begin(), twins.end());
  return twins;
}

}  // namespace numbered
