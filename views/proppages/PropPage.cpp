/*
 * Builds a tabbed modal sheet from property pages and moves field values between each page's
 * controls and the members its fields point to. CPropPageFields::Create lays out a form from
 * Fields() and SharedRows() and names each control by its field id, so that UpdateData and
 * ReadField can find it again with findChild. UpdateData(false) fills the controls from the
 * members; UpdateData(true) reads them back, shows a message at the first refusal and puts back
 * the fields already read. PropSheet_DoModal calls Save on every page when OK is pressed, and
 * calls OnOK on all pages only if none refused.
 */
#include "views/proppages/PropPage.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/Strings.h"
#include "platform/UiServices.h"

// Returns IDOK only through the accept handler below; Cancel or closing the window gives IDCANCEL.
// The object names "1" and "2" let callers find the buttons by name.
int PropSheet_DoModal(const std::string& caption, const std::vector<CPropPage*>& pages,
                      QWidget* parent) {
  QDialog dlg(parent);
  dlg.setWindowTitle(QString::fromStdString(caption));
  auto* layout = new QVBoxLayout(&dlg);
  auto* tabs = new QTabWidget;
  tabs->setObjectName("tabs");
  for (CPropPage* p : pages) tabs->addTab(p->Create(), QString::fromStdString(p->Caption()));
  layout->addWidget(tabs);
  auto* box = new QDialogButtonBox;
  box->addButton("OK", QDialogButtonBox::AcceptRole)->setObjectName("1");
  box->addButton("Cancel", QDialogButtonBox::RejectRole)->setObjectName("2");
  QObject::connect(box, &QDialogButtonBox::accepted, &dlg, [&] {
    for (int i = 0; i < static_cast<int>(pages.size()); ++i) {
      // At the first page whose Save fails, its tab is brought forward and the dialog stays open;
      // pages before it in the list have already run Save.
      if (!pages[i]->Save()) {
        tabs->setCurrentIndex(i);
        return;
      }
    }
    // Closing work only once no page refuses, so that a refusal on a later page leaves
    // what the earlier pages write untouched.
    for (CPropPage* p : pages) p->OnOK();
    dlg.accept();
  });
  QObject::connect(box, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  layout->addWidget(box);
  return dlg.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

// Shown when the text does not parse or falls outside the type's own range, for example "-1" for a
// Uint or "300" for a Byte.
std::string PP_ParseMessage(PPType type) {
  switch (type) {
    case PPType::Uint:
      return "Please enter a positive integer.";
    case PPType::Byte:
      return "Please enter an integer between 0 and 255.";
    case PPType::Int:
      return "Please enter an integer.";
    default:
      return "Please enter a number.";
  }
}

std::string PP_RangeMessage(PPType type, double lo, double hi) {
  // Float bounds print with 6 significant digits and Double with 15, as FieldText writes them;
  // integer bounds print with %.0f, so 10 and 300 give "between 10 and 300".
  if (type == PPType::Float || type == PPType::Double) {
    const int digits = type == PPType::Float ? 6 : 15;
    return plat::Format("Please enter a number between %.*g and %.*g.", digits, lo, digits, hi);
  }
  return plat::Format("Please enter an integer between %.0f and %.0f.", lo, hi);
}

namespace {

// A Check field yields an empty string because its control is a check box, not a line edit.
QString FieldText(const PPField& f) {
  switch (f.type) {
    case PPType::Uint:
      return QString::number(*static_cast<unsigned*>(f.value));
    case PPType::Int:
      return QString::number(*static_cast<int*>(f.value));
    case PPType::Byte:
      return QString::number(*static_cast<std::uint8_t*>(f.value));
    case PPType::Float:
      return QString::number(static_cast<double>(*static_cast<float*>(f.value)), 'g', 6);
    case PPType::Double:
      return QString::number(*static_cast<double*>(f.value), 'g', 15);
    case PPType::Text:
      return QString::fromStdString(*static_cast<std::string*>(f.value));
    case PPType::Check:
      break;
  }
  return {};
}

// Reads one field from its control; false after the message.
bool ReadField(QWidget* page, const PPField& f) {
  const QString name = QString::number(f.id);
  if (f.type == PPType::Check) {
    auto* box = page->findChild<QCheckBox*>(name);
    if (!box) return false;
    *static_cast<int*>(f.value) = box->isChecked() ? 1 : 0;
    return true;
  }
  auto* edit = page->findChild<QLineEdit*>(name);
  if (!edit) return false;
  // Numbers are parsed from the trimmed text, but a Text field below keeps the text untrimmed.
  const QString text = edit->text().trimmed();
  if (f.type == PPType::Text) {
    std::string s = edit->text().toStdString();
    // maxLen counts the bytes of the UTF-8 string, which can cut a multi-byte character.
    if (f.maxLen > 0 && static_cast<int>(s.size()) > f.maxLen) s.resize(f.maxLen);
    *static_cast<std::string*>(f.value) = s;
    return true;
  }
  bool ok = false;
  double v = 0;
  if (f.type == PPType::Float || f.type == PPType::Double) {
    v = text.toDouble(&ok);
  } else {
    // Integers are parsed as 64 bits and then held to the target type's range, so "300" for a Byte
    // gets the parse message, not the range message.
    const long long i = text.toLongLong(&ok);
    v = static_cast<double>(i);
    if (ok && f.type == PPType::Uint) ok = i >= 0 && i <= 0xFFFFFFFFll;
    if (ok && f.type == PPType::Byte) ok = i >= 0 && i <= 255;
    if (ok && f.type == PPType::Int) ok = i >= INT32_MIN && i <= INT32_MAX;
  }
  if (!ok) {
    plat::AfxMessageBox(PP_ParseMessage(f.type), MB_ICONEXCLAMATION);
    edit->setFocus();
    return false;
  }
  // The member is written before the range check; when the range refuses the value, UpdateData
  // restores the member.
  switch (f.type) {
    case PPType::Uint:
      *static_cast<unsigned*>(f.value) = static_cast<unsigned>(v);
      break;
    case PPType::Int:
      *static_cast<int*>(f.value) = static_cast<int>(v);
      break;
    case PPType::Byte:
      *static_cast<std::uint8_t*>(f.value) = static_cast<std::uint8_t>(v);
      break;
    case PPType::Float:
      *static_cast<float*>(f.value) = static_cast<float>(v);
      break;
    default:
      *static_cast<double*>(f.value) = v;
      break;
  }
  if (f.ranged) {
    // The value as stored is checked, as the framework checks the member.
    const double stored = f.type == PPType::Float ? static_cast<double>(static_cast<float>(v)) : v;
    const double lo =
        f.type == PPType::Float ? static_cast<double>(static_cast<float>(f.lo)) : f.lo;
    const double hi =
        f.type == PPType::Float ? static_cast<double>(static_cast<float>(f.hi)) : f.hi;
    if (!(stored >= lo && stored <= hi)) {
      plat::AfxMessageBox(PP_RangeMessage(f.type, f.lo, f.hi), MB_ICONEXCLAMATION);
      edit->setFocus();
      return false;
    }
  }
  return true;
}

}  // namespace

QWidget* CPropPageFields::Create() {
  m_pPage = new QWidget;
  auto* form = new QFormLayout(m_pPage);
  const std::vector<PPField> fields = Fields();
  const std::vector<SharedRow> shared = SharedRows();
  auto makeEdit = [](const PPField& f) {
    auto* edit = new QLineEdit;
    edit->setObjectName(QString::number(f.id));
    if (f.maxLen > 0) edit->setMaxLength(f.maxLen);
    if (f.type != PPType::Text) {
      // A number field keeps room for its value (at least six digits) however tightly a
      // small screen packs the fields of a row: a cut value ("000" for 100) reads as
      // another number.
      const QFontMetrics fm(edit->font());
      // The sample is the value as shown, padded to six zeros when shorter: "100" is measured as
      // "000000", plus the text margins and 12 pixels.
      QString sample = FieldText(f);
      if (sample.size() < 6) sample = QString(6, QLatin1Char('0'));
      const QMargins m = edit->textMargins();
      edit->setMinimumWidth(fm.horizontalAdvance(sample) + m.left() + m.right() + 12);
    }
    return edit;
  };
  std::vector<bool> placed(shared.size(), false);
  for (const PPField& f : fields) {
    // The search stops at the first shared row listing this id; row == shared.size() means the
    // field has a row of its own.
    std::size_t row = 0;
    while (row < shared.size() && std::find(shared[row].ids.begin(), shared[row].ids.end(),
                                            f.id) == shared[row].ids.end())
      ++row;
    if (row < shared.size()) {
      // A shared row is built once, at the first of its fields in Fields() order. Its edits follow
      // the order of the row's ids, and ids with no field are skipped.
      if (placed[row]) continue;
      placed[row] = true;
      auto* box = new QWidget;
      auto* line = new QHBoxLayout(box);
      line->setContentsMargins(0, 0, 0, 0);
      for (int id : shared[row].ids) {
        auto it = std::find_if(fields.begin(), fields.end(),
                               [id](const PPField& g) { return g.id == id; });
        if (it != fields.end()) line->addWidget(makeEdit(*it));
      }
      form->addRow(shared[row].label, box);
    } else if (f.type == PPType::Check) {
      auto* box = new QCheckBox(f.label);
      box->setObjectName(QString::number(f.id));
      form->addRow(box);
    } else {
      form->addRow(f.label, makeEdit(f));
    }
  }
  // The controls are filled before OnInitPage runs, so OnInitPage sees the members' values in
  // them.
  UpdateData(false);
  OnInitPage();
  return m_pPage;
}

namespace {

// The value of a field, kept so that a refused exchange can put it back.
struct Saved {
  double number = 0;
  std::string text;
};

// Every number is held as a double, which holds unsigned, int, byte and float values exactly.
Saved Keep(const PPField& f) {
  Saved s;
  switch (f.type) {
    case PPType::Uint:
      s.number = *static_cast<unsigned*>(f.value);
      break;
    case PPType::Int:
    case PPType::Check:
      s.number = *static_cast<int*>(f.value);
      break;
    case PPType::Byte:
      s.number = *static_cast<std::uint8_t*>(f.value);
      break;
    case PPType::Float:
      s.number = *static_cast<float*>(f.value);
      break;
    case PPType::Double:
      s.number = *static_cast<double*>(f.value);
      break;
    case PPType::Text:
      s.text = *static_cast<std::string*>(f.value);
      break;
  }
  return s;
}

void Restore(const PPField& f, const Saved& s) {
  switch (f.type) {
    case PPType::Uint:
      *static_cast<unsigned*>(f.value) = static_cast<unsigned>(s.number);
      break;
    case PPType::Int:
    case PPType::Check:
      *static_cast<int*>(f.value) = static_cast<int>(s.number);
      break;
    case PPType::Byte:
      *static_cast<std::uint8_t*>(f.value) = static_cast<std::uint8_t>(s.number);
      break;
    case PPType::Float:
      *static_cast<float*>(f.value) = static_cast<float>(s.number);
      break;
    case PPType::Double:
      *static_cast<double*>(f.value) = s.number;
      break;
    case PPType::Text:
      *static_cast<std::string*>(f.value) = s.text;
      break;
  }
}

}  // namespace

// Returns false before Create has made the page.
bool CPropPageFields::UpdateData(bool save) {
  if (!m_pPage) return false;
  const std::vector<PPField> fields = Fields();
  if (save) {
    // A refused field stops the reading; the fields read before it are put back, so that
    // a refused page holds what it was filled with.
    std::vector<Saved> kept;
    // Every field is taken before any is read, so a refusal at field i can restore fields 0 to i.
    for (const PPField& f : fields) kept.push_back(Keep(f));
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (ReadField(m_pPage, fields[i])) continue;
      // The bound j <= i includes the refused field itself, because ReadField may have written it
      // before its range check failed.
      for (std::size_t j = 0; j <= i; ++j) Restore(fields[j], kept[j]);
      return false;
    }
    return true;
  }
  // A field whose control is missing is skipped and does not fail the fill.
  for (const PPField& f : fields) {
    const QString name = QString::number(f.id);
    if (f.type == PPType::Check) {
      if (auto* box = m_pPage->findChild<QCheckBox*>(name))
        box->setChecked(*static_cast<int*>(f.value) != 0);
    } else if (auto* edit = m_pPage->findChild<QLineEdit*>(name)) {
      edit->setText(FieldText(f));
    }
  }
  return true;
}
