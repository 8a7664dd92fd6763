/*
 * Keeps each target's command table and dispatches ids through it. Every Map call puts its entry
 * at the front, and Find scans from the front, so the newest entry of the right kind (command or
 * update) that covers an id wins. DispatchOwn runs that command handler while a global counter,
 * read by CommandsRunning, is raised, or runs the update handler to fill a CCmdUI.
 */
#include "platform/qt/CmdTarget.h"

#include <algorithm>

namespace plat {

// A single id is a one-id range whose handler ignores the id it is passed.
void CCmdTarget::MapCommand(UINT id, Handler h) {
  MapCommandRange(id, id, [h = std::move(h)](UINT) { h(); });
}

void CCmdTarget::MapCommandRange(UINT first, UINT last, RangeHandler h) {
  // A later entry wins: it goes to the front of the search order.
  entries_.insert(entries_.begin(), Entry{first, last, std::move(h), {}});
}

void CCmdTarget::MapUpdate(UINT id, UpdateHandler h) { MapUpdateRange(id, id, std::move(h)); }

void CCmdTarget::MapUpdateRange(UINT first, UINT last, UpdateHandler h) {
  entries_.insert(entries_.begin(), Entry{first, last, {}, std::move(h)});
}

const CCmdTarget::Entry* CCmdTarget::Find(UINT id, bool update) const {
  for (const Entry& e : entries_) {
    // Ranges are inclusive: an entry for 100..105 matches 105 but not 106.
    if (id < e.first || id > e.last) continue;
    // An entry of the other kind skips on to older entries, so a command and an update handler for
    // one id can coexist.
    if (update ? static_cast<bool>(e.update) : static_cast<bool>(e.run)) return &e;
  }
  return nullptr;
}

bool CCmdTarget::HasHandler(UINT id) const { return Find(id, false) || Find(id, true); }

std::vector<std::pair<UINT, UINT>> CCmdTarget::CommandRanges() const {
  std::vector<std::pair<UINT, UINT>> out;
  for (const Entry& e : entries_)
    if (e.run) out.emplace_back(e.first, e.last);
  return out;
}

namespace {
int g_commandsRunning = 0;
}  // namespace

int CommandsRunning() { return g_commandsRunning; }

bool CCmdTarget::DispatchOwn(UINT id, CCmdUI* ui) {
  if (!ui) {
    const Entry* e = Find(id, false);
    if (!e) return false;
    RangeHandler run = e->run;  // the handler may change the table
    // The count stays raised while the handler runs and drops even if it throws.
    struct Running {
      Running() { ++g_commandsRunning; }
      ~Running() { --g_commandsRunning; }
    } running;
    run(id);
    return true;
  }
  if (const Entry* e = Find(id, true)) {
    UpdateHandler update = e->update;
    update(ui);
    return true;
  }
  // A command that has a handler but no update handler reports itself enabled.
  if (Find(id, false)) {
    ui->Enable(TRUE);
    return true;
  }
  return false;
}

bool CCmdTarget::OnCmdMsg(UINT id, CCmdUI* ui) { return DispatchOwn(id, ui); }

}  // namespace plat
