// The dialog seam: scripted answers for tests, refusals with a failure
// report where nobody can answer, and the real Qt dialogs otherwise.
#include "ui/DialogSeam.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>
#include <vector>

#include "ui/Application.h"
#include "ui/Forms.h"

namespace qdb {

TModalResult ModalResultOf(TMsgDlgBtn button) {
  switch (button) {
    case mbYes: return mrYes;
    case mbNo: return mrNo;
    case mbOK: return mrOk;
    case mbCancel: return mrCancel;
    case mbAbort: return mrAbort;
    case mbRetry: return mrRetry;
    case mbIgnore: return mrIgnore;
    case mbAll: return mrAll;
    case mbNoToAll: return mrNoToAll;
    case mbYesToAll: return mrYesToAll;
    default: return mrNone;
  }
}

// Checks the offered bits in the order Cancel, No, OK and returns the first one found. For
// example, mbYesNo gives mrNo and mbYesNoCancel gives mrCancel. A set with none of the three, such
// as Abort plus Retry, still gives mrCancel, even though that button is not shown.
TModalResult RefusalOf(TMsgDlgButtons buttons) {
  if (buttons & (1u << mbCancel)) return mrCancel;
  if (buttons & (1u << mbNo)) return mrNo;
  if (buttons & (1u << mbOK)) return mrOk;
  return mrCancel;
}

namespace {

const char* KindName(TDialogKind kind) {
  switch (kind) {
    case TDialogKind::MessageBox: return "message box";
    case TDialogKind::OpenFile: return "open dialog";
    case TDialogKind::SaveFile: return "save dialog";
    default: return "modal form";
  }
}

// Scans every button bit from mbYes to mbHelp and answers true when an offered button gives
// result. mbHelp gives mrNone, so a scripted mrNone passes only when Help is offered.
bool Offers(TMsgDlgButtons buttons, TModalResult result) {
  for (int b = mbYes; b <= mbHelp; ++b)
    if ((buttons & (1u << b)) && ModalResultOf(static_cast<TMsgDlgBtn>(b)) == result) return true;
  return false;
}

// ---- the real dialogs ----

TModalResult RealMessageBox(const TDialogRequest& r) {
  QMessageBox box;
  box.setWindowTitle(QString::fromStdString(r.Caption));
  box.setText(QString::fromStdString(r.Text));
  // Plain text keeps the message from being read as rich text.
  box.setTextFormat(Qt::PlainText);
  switch (r.Type) {
    case mtWarning: box.setIcon(QMessageBox::Warning); break;
    case mtError: box.setIcon(QMessageBox::Critical); break;
    case mtInformation: box.setIcon(QMessageBox::Information); break;
    case mtConfirmation: box.setIcon(QMessageBox::Question); break;
    default: break;
  }
  // The order of the pairs table is the order in which the buttons are added to the box.
  struct Pair {
    TMsgDlgBtn button;
    QMessageBox::StandardButton qt;
  };
  // Qt has no "All" button: it gets one of its own.
  const Pair pairs[] = {{mbYes, QMessageBox::Yes},         {mbNo, QMessageBox::No},
                        {mbOK, QMessageBox::Ok},           {mbCancel, QMessageBox::Cancel},
                        {mbAbort, QMessageBox::Abort},     {mbRetry, QMessageBox::Retry},
                        {mbIgnore, QMessageBox::Ignore},   {mbAll, QMessageBox::NoButton},
                        {mbNoToAll, QMessageBox::NoToAll}, {mbYesToAll, QMessageBox::YesToAll},
                        {mbHelp, QMessageBox::Help}};
  // Remembers which added Qt button stands for which TMsgDlgBtn, because the box reports only the
  // clicked button's pointer.
  std::vector<std::pair<QAbstractButton*, TMsgDlgBtn>> buttons;
  for (const Pair& p : pairs) {
    if (!(r.Buttons & (1u << p.button))) continue;
    // mbAll is paired with the NoButton marker, so it becomes a custom "All" button with the
    // accept role.
    QAbstractButton* b = p.qt == QMessageBox::NoButton ? box.addButton(QObject::tr("All"), QMessageBox::AcceptRole)
                                                       : box.addButton(p.qt);
    // A custom caption changes only the button's text; the result is still the one mapped from the
    // button.
    if (auto caption = r.ButtonCaptions.find(p.button); caption != r.ButtonCaptions.end())
      b->setText(QString::fromStdString(caption->second));
    buttons.emplace_back(b, p.button);
  }
  // With no offered buttons, a lone OK is added so the box can be closed; it answers mrOk.
  if (buttons.empty()) buttons.emplace_back(box.addButton(QMessageBox::Ok), mbOK);
  box.exec();
  for (const auto& [b, button] : buttons)
    if (b == box.clickedButton()) return ModalResultOf(button);
  // When the clicked button is none of those added, the box answers the refusal for the offered
  // set.
  return RefusalOf(r.Buttons);
}

// "Text(*.EXT)|*.EXT|..." as Qt name filters ("Text(*.EXT) (*.EXT)").
QStringList QtFilters(const std::string& filter) {
  // The pieces alternate between a description and its masks.
  QStringList pieces = QString::fromStdString(filter).split('|');
  QStringList out;
  // Steps through description and mask pairs and drops an odd trailing piece. For example,
  // "Text(*.txt)|*.txt;*.log|All|*.*" becomes "Text(*.txt) (*.txt *.log)" and "All (*)".
  for (qsizetype i = 0; i + 1 < pieces.size(); i += 2) {
    QStringList masks = pieces[i + 1].split(';', Qt::SkipEmptyParts);
    for (QString& m : masks) {
      m = m.trimmed();
      // "*.*" becomes "*" so that names without a dot match too.
      if (m == "*.*") m = "*";
    }
    out << pieces[i] + " (" + masks.join(' ') + ")";
  }
  return out;
}

bool RealFileDialog(const TDialogRequest& r, std::string& fileName) {
  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setWindowTitle(QString::fromStdString(r.Caption));
  const bool save = r.Kind == TDialogKind::SaveFile;
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // A save dialog, or an open dialog without ofFileMustExist, accepts names that do not exist.
  dialog.setFileMode(save || !(r.Options & ofFileMustExist) ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (save && !(r.Options & ofOverwritePrompt)) dialog.setOption(QFileDialog::DontConfirmOverwrite);
  const QStringList filters = QtFilters(r.Filter);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    // FilterIndex counts from 1 and is clamped: 0 picks the first filter, and 5 with two filters
    // picks the second.
    const int index = std::clamp(r.FilterIndex, 1, static_cast<int>(filters.size())) - 1;
    dialog.selectNameFilter(filters[index]);
  }
  QString dir = QString::fromStdString(r.InitialDir);
  // Without InitialDir, the dialog starts in the directory of the preset FileName.
  if (dir.isEmpty() && !r.FileName.empty()) dir = QFileInfo(QString::fromStdString(r.FileName)).absolutePath();
  if (!dir.isEmpty()) dialog.setDirectory(dir);
  if (!r.FileName.empty()) dialog.selectFile(QString::fromStdString(r.FileName));
  if (!r.DefaultExt.empty()) dialog.setDefaultSuffix(QString::fromStdString(r.DefaultExt));
  // On a rejected dialog or an empty selection, fileName is left untouched.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  fileName = dialog.selectedFiles().first().toStdString();
  return true;
}

}  // namespace

std::string TDialogRequest::Describe() const {
  std::string text = KindName(Kind);
  if (!Caption.empty()) text += " '" + Caption + "'";
  if (!Text.empty()) text += ": " + Text;
  // Adds the form's class name, plus its name when that is not empty.
  if (Form) text += " (" + Form->ClassName() + (Form->Name().empty() ? "" : " " + Form->Name()) + ")";
  return text;
}

// ---- the seam ----

bool TDialogSeam::Headless() {
  const QString platform = QGuiApplication::platformName();
  return platform == "offscreen" || platform == "minimal";
}

// Sends the message to the installed handler, or to the standard error stream when none is set.
void TDialogSeam::ReportFailure(const std::string& message) const {
  if (failureHandler_)
    failureHandler_(message);
  else
    std::fprintf(stderr, "%s\n", message.c_str());
}

// Order of checks: an installed script answers first, then a headless platform refuses, and only
// otherwise is the real box shown.
TModalResult TDialogSeam::MessageBox(const TDialogRequest& request) {
  if (script_) {
    TDialogScript::Entry entry;
    // Take has already reported the failure; the dialog gets the refusal.
    if (!script_->Take(request, entry)) return RefusalOf(request.Buttons);
    // A scripted result must come from an offered button; otherwise it is reported and the refusal
    // is returned instead.
    if (!Offers(request.Buttons, entry.Result)) {
      ReportFailure("The scripted answer " + std::to_string(entry.Result) + " is not a button of the " +
                    request.Describe());
      return RefusalOf(request.Buttons);
    }
    return entry.Result;
  }
  if (Headless()) {
    ReportFailure("A dialog came that nobody answered: " + request.Describe());
    return RefusalOf(request.Buttons);
  }
  return RealMessageBox(request);
}

bool TDialogSeam::FileDialog(const TDialogRequest& request, std::string& fileName) {
  if (script_) {
    TDialogScript::Entry entry;
    // A CancelFile entry, or a failed Take, answers false and leaves fileName unchanged. A
    // scripted path is returned as given, without checking the dialog's options.
    if (!script_->Take(request, entry) || entry.Cancel) return false;
    fileName = entry.Path;
    return true;
  }
  if (Headless()) {
    ReportFailure("A dialog came that nobody answered: " + request.Describe());
    return false;
  }
  return RealFileDialog(request, fileName);
}

TModalResult TDialogSeam::ModalForm(TCustomForm& form) {
  // This request exists so that Take can record and describe the form.
  TDialogRequest request;
  request.Kind = TDialogKind::ModalForm;
  request.Caption = form.Caption();
  request.Form = &form;
  if (script_) {
    TDialogScript::Entry entry;
    // With no usable answer, the form is not run at all and mrCancel is returned.
    if (!script_->Take(request, entry)) return mrCancel;
    auto action = entry.Action;
    // The action is captured by value. The first callback catches anything it throws and turns
    // that into a reported failure. The second callback reports that the form was left open.
    return form.RunModal(
        [this, action, &form] {
          try {
            action(form);
          } catch (const std::exception& e) {
            ReportFailure(std::string("The scripted action on a modal form raised: ") + e.what());
          } catch (...) {
            ReportFailure("The scripted action on a modal form raised an unknown exception");
          }
        },
        [this, &form] {
          ReportFailure("The scripted action left the modal form open: " + form.ClassName() + " " + form.Name());
        });
  }
  if (Headless()) {
    ReportFailure("A dialog came that nobody answered: " + request.Describe());
    return mrCancel;
  }
  return form.RunModal(nullptr);
}

// ---- the script ----

TDialogScript::TDialogScript() {
  // A script needs the application's seam. Installing a second script while one is active raises
  // an error, so only one script is active at a time.
  if (!Application) throw EInvalidOperation("A dialog script needs the application object");
  seam_ = &Application->Dialogs();
  if (seam_->script_) throw EInvalidOperation("Another dialog script is installed");
  seam_->script_ = this;
}

// Uninstalls itself, then reports how many answers were left unused and the kind of the first one.
TDialogScript::~TDialogScript() {
  seam_->script_ = nullptr;
  if (!answers_.empty())
    seam_->ReportFailure(std::to_string(answers_.size()) + " scripted dialog answer(s) were never used; the first is for a " +
                         KindName(answers_.front().Kind));
}

TDialogScript& TDialogScript::Answer(TModalResult result) {
  Entry e;
  e.Kind = TDialogKind::MessageBox;
  e.Result = result;
  answers_.push_back(std::move(e));
  return *this;
}

TDialogScript& TDialogScript::ChooseFile(const std::string& path) {
  Entry e;
  e.Kind = TDialogKind::OpenFile;
  e.Path = path;
  answers_.push_back(std::move(e));
  return *this;
}

// Cancelling is stored as an OpenFile answer, which Take accepts for save dialogs too.
TDialogScript& TDialogScript::CancelFile() {
  Entry e;
  e.Kind = TDialogKind::OpenFile;
  e.Cancel = true;
  answers_.push_back(std::move(e));
  return *this;
}

TDialogScript& TDialogScript::OnForm(std::function<void(TCustomForm&)> action) {
  Entry e;
  e.Kind = TDialogKind::ModalForm;
  e.Action = std::move(action);
  answers_.push_back(std::move(e));
  return *this;
}

TDialogScript& TDialogScript::CloseForm(TModalResult result) {
  // The action only sets the form's modal result.
  return OnForm([result](TCustomForm& form) { form.SetModalResult(result); });
}

bool TDialogScript::Take(const TDialogRequest& request, Entry& entry) {
  // Every request is recorded first, even one that is then refused.
  shown_.push_back(request);
  if (answers_.empty()) {
    seam_->ReportFailure("A dialog came that nobody scripted: " + request.Describe());
    return false;
  }
  // The front answer is consumed even when its kind turns out wrong, so later dialogs meet later
  // answers.
  entry = std::move(answers_.front());
  answers_.pop_front();
  // File answers are all stored as OpenFile, so a save request is matched against OpenFile.
  const TDialogKind wanted = request.Kind == TDialogKind::SaveFile ? TDialogKind::OpenFile : request.Kind;
  if (entry.Kind != wanted) {
    seam_->ReportFailure(std::string("The script answers a ") + KindName(entry.Kind) + " but a " + request.Describe() +
                         " came");
    return false;
  }
  return true;
}

}  // namespace qdb
