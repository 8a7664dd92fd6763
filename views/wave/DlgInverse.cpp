/*
 * Provides a modeless dialog for browsing the calibration records that m_pHypo returns from
 * GetCalibEvent, editing each one's source, origin time and velocities. Values pass from record to
 * members to fields through ShowEvent and WriteControls, and back through ReadControls and
 * StoreEvent. Every navigation or action button first checks that m_nIndex names a marked record
 * and stores the fields into it. It then steps the index with wraparound, inverts the marked
 * records for velocities, relocates the current record, or copies the member velocities into
 * m_dVCalib. ShowLastModel sets m_nEvents, which the arrows use to wrap.
 */
#include "views/wave/DlgInverse.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "aecore/catalogue/AEHypo.h"
#include "platform/Strings.h"
#include "platform/UiServices.h"

namespace {
// Each id becomes a line edit's object name, and Edit() finds the field by it, so the values must
// stay unique among the line edits.
constexpr int kX = 904, kY = 916, kZ = 924, kVx = 926, kVy = 936, kVz = 940, kT0 = 956,
              kIndex = 984;
}

CDlgInverse::CDlgInverse(QWidget* parent) : QDialog(parent) {
  setWindowTitle("(fX, fY, fZ) <====>(Vx, Vy, Vz)");
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  layout->addLayout(row);
  // Each call builds one titled box whose fields start at "0" and carry their id as object name.
  const auto group = [&](const char* title, std::initializer_list<std::pair<const char*, int>> f) {
    auto* box = new QGroupBox(title);
    auto* form = new QFormLayout(box);
    for (const auto& [label, id] : f) {
      auto* e = new QLineEdit("0");
      e->setObjectName(QString::number(id));
      form->addRow(label, e);
    }
    row->addWidget(box);
  };
  group("Source", {{"X:", kX}, {"Y:", kY}, {"Z:", kZ}, {"T0:", kT0}});
  group("Velocity", {{"Vx:", kVx}, {"Vy:", kVy}, {"Vz:", kVz}});
  auto* buttons = new QHBoxLayout;
  layout->addLayout(buttons);
  // The member pointer lets every button share one connect; the slot runs on this dialog.
  const auto button = [&](const char* text, int id, void (CDlgInverse::*fn)()) {
    auto* b = new QPushButton(text);
    b->setObjectName(QString::number(id));
    buttons->addWidget(b);
    connect(b, &QPushButton::clicked, this, [this, fn] { (this->*fn)(); });
  };
  button("<", 962, &CDlgInverse::OnPrevious);
  auto* index = new QLineEdit("0");
  index->setObjectName(QString::number(kIndex));
  buttons->addWidget(index);
  button(">", 973, &CDlgInverse::OnNext);
  button("==>", 946, &CDlgInverse::OnInvert);
  button("<==", 950, &CDlgInverse::OnRelocate);
  button("Application", 957, &CDlgInverse::OnApply);
  auto* ok = new QPushButton("OK");
  ok->setObjectName("1");
  buttons->addWidget(ok);
  // OK only refreshes the members; the record is not written, and the dialog hides even when a
  // field fails to parse.
  connect(ok, &QPushButton::clicked, this, [this] {
    ReadControls();
    hide();
  });
}

// Gives null when no line edit has that name; every caller dereferences the result, so only ids
// created in the constructor may be passed.
QLineEdit* CDlgInverse::Edit(int id) const { return findChild<QLineEdit*>(QString::number(id)); }

// All eight fields are parsed before any member changes, so one bad field leaves every member as
// it was.
bool CDlgInverse::ReadControls() {
  float v[7];
  const int ids[7] = {kX, kY, kZ, kVx, kVy, kVz, kT0};
  for (int i = 0; i < 7; ++i) {
    bool ok = false;
    v[i] = Edit(ids[i])->text().trimmed().toFloat(&ok);
    if (!ok) {
      plat::AfxMessageBox("Please enter a number.", MB_ICONEXCLAMATION);
      return false;
    }
  }
  bool ok = false;
  const int index = Edit(kIndex)->text().trimmed().toInt(&ok);
  if (!ok) {
    plat::AfxMessageBox("Please enter an integer.", MB_ICONEXCLAMATION);
    return false;
  }
  m_fX = v[0], m_fY = v[1], m_fZ = v[2], m_fVx = v[3], m_fVy = v[4], m_fVz = v[5], m_fT0 = v[6];
  m_nIndex = index;
  return true;
}

void CDlgInverse::WriteControls() {
  // Seven significant digits: 1234.5678f shows as "1234.568".
  const auto set = [this](int id, double v) { Edit(id)->setText(QString::number(v, 'g', 7)); };
  set(kX, m_fX), set(kY, m_fY), set(kZ, m_fZ), set(kVx, m_fVx), set(kVy, m_fVy), set(kVz, m_fVz),
      set(kT0, m_fT0);
  Edit(kIndex)->setText(QString::number(m_nIndex));
}

void CDlgInverse::ShowEvent() {
  // With no record at the index, the members and fields keep their current values.
  AEHRecord* r = m_pHypo ? m_pHypo->GetCalibEvent(m_nIndex) : nullptr;
  if (!r) return;
  m_fX = r->fX, m_fY = r->fY, m_fZ = r->fZ, m_fT0 = r->fT0;
  m_fVx = r->fVx, m_fVy = r->fVy, m_fVz = r->fVz;
  WriteControls();
}

void CDlgInverse::StoreEvent() {
  AEHRecord* r = m_pHypo ? m_pHypo->GetCalibEvent(m_nIndex) : nullptr;
  if (!r || !ReadControls()) return;
  // ReadControls may have moved m_nIndex, so the edits go to the record the index field now names.
  r = m_pHypo->GetCalibEvent(m_nIndex);  // the index field may have been edited
  if (!r) return;
  r->fX = m_fX, r->fY = m_fY, r->fZ = m_fZ, r->fT0 = m_fT0;
  r->fVx = m_fVx, r->fVy = m_fVy, r->fVz = m_fVz;
}

void CDlgInverse::ShowLastModel() {
  if (!m_pHypo) return;
  // For 3 marked records this gives m_nEvents 3 and shows index 2.
  m_nEvents = static_cast<int>(m_pHypo->m_CalibList.size());
  m_nIndex = m_nEvents - 1;
  ShowEvent();
}

void CDlgInverse::OnInvert() {
  // The parse check stops on a bad field before anything is stored.
  if (!HaveMarkedRecord() || !ReadControls()) return;
  StoreEvent();
  double v[3];
  if (!m_pHypo->InvertVelocity(v)) {
    plat::AfxMessageBox(plat::Format("The velocities could not be inverted from the %d marked "
                                     "record(s): nothing changed.",
                                     static_cast<int>(m_pHypo->m_CalibList.size())),
                        MB_ICONEXCLAMATION);
    return;
  }
  // The inverted velocities reach only the members and fields; a record receives them on its next
  // store.
  m_fVx = static_cast<float>(v[0]), m_fVy = static_cast<float>(v[1]),
  m_fVz = static_cast<float>(v[2]);
  WriteControls();
  plat::MessageBeep(0);
}

void CDlgInverse::OnRelocate() {
  if (!HaveMarkedRecord() || !ReadControls()) return;
  StoreEvent();
  AEHRecord* r = m_pHypo->GetCalibEvent(m_nIndex);
  if (!r) return;
  // Relocation works on the engine's current record, so the marked one is overwritten only when
  // location succeeds.
  m_pHypo->m_Rec = *r;
  if (!m_pHypo->LocateCurrent()) {
    plat::AfxMessageBox(plat::Format("Marked record %d could not be located with these "
                                     "velocities: it keeps its source.",
                                     m_nIndex),
                        MB_ICONEXCLAMATION);
    return;
  }
  *r = m_pHypo->m_Rec;
  ShowEvent();
  plat::MessageBeep(0);
}

void CDlgInverse::OnNext() {
  if (!HaveMarkedRecord()) return;
  StoreEvent();
  // With m_nEvents 3, index 2 steps to 0.
  m_nIndex = m_nIndex + 1 >= m_nEvents ? 0 : m_nIndex + 1;
  ShowEvent();
}

void CDlgInverse::OnPrevious() {
  if (!HaveMarkedRecord()) return;
  StoreEvent();
  // Index 0 steps back to m_nEvents - 1.
  m_nIndex = m_nIndex - 1 < 0 ? m_nEvents - 1 : m_nIndex - 1;
  ShowEvent();
}

void CDlgInverse::OnApply() {
  if (!m_pHypo) return;
  // The members as they stand: an edit not yet taken by another button is not applied.
  m_pHypo->m_dVCalib[0] = m_fVx;
  m_pHypo->m_dVCalib[1] = m_fVy;
  m_pHypo->m_dVCalib[2] = m_fVz;
  plat::MessageBeep(0);
  // Every later location takes these velocities (a Vx below 0.1 leaves the velocity
  // table in force): say which were taken.
  plat::Ui().SetPaneText(
      0,
      m_fVx >= 0.1f ? plat::Format("Velocities Vx=%g, Vy=%g, Vz=%g adopted for the locations "
                                   "that follow",
                                   static_cast<double>(m_fVx), static_cast<double>(m_fVy),
                                   static_cast<double>(m_fVz))
                    : std::string("No calibrated velocities adopted (Vx below 0.1): the "
                                  "locations that follow take the velocity table"),
      true);
}

// The message tells "nothing marked" apart from an index out of range: index 5 with 3 marked reads
// "(0 to 2)".
bool CDlgInverse::HaveMarkedRecord() const {
  if (!m_pHypo) return false;
  if (m_pHypo->GetCalibEvent(m_nIndex)) return true;
  const int marked = static_cast<int>(m_pHypo->m_CalibList.size());
  plat::AfxMessageBox(
      marked == 0 ? std::string("No record is marked for the velocity calibration: mark events "
                                "with Utilities > Marks as  for SI first.")
                  : plat::Format("No marked record %d: %d record(s) are marked (0 to %d).",
                                 m_nIndex, marked, marked - 1),
      MB_ICONEXCLAMATION);
  return false;
}
