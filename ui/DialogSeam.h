// The one seam every modal dialog goes through: message boxes, open and save
// dialogs and modal forms. A real run shows Qt dialogs. A test installs a
// TDialogScript, a queue of answers given in the order the dialogs come; a
// dialog that nobody scripted (or that comes while no script is installed on
// a platform without a display) is refused at once and reported as a
// failure, so that a test never hangs on a dialog nobody can answer.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ui/UiTypes.h"

namespace qdb {

class TCustomForm;

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp };
using TMsgDlgButtons = unsigned;  // bit n set: TMsgDlgBtn n offered
constexpr TMsgDlgButtons MsgButtons(std::initializer_list<TMsgDlgBtn> buttons) {
  TMsgDlgButtons set = 0;
  for (TMsgDlgBtn b : buttons) set |= 1u << b;
  return set;
}
constexpr TMsgDlgButtons mbYesNo = (1u << mbYes) | (1u << mbNo);
constexpr TMsgDlgButtons mbYesNoCancel = mbYesNo | (1u << mbCancel);
constexpr TMsgDlgButtons mbOKCancel = (1u << mbOK) | (1u << mbCancel);
constexpr TMsgDlgButtons mbOKOnly = 1u << mbOK;

// The modal result a button gives (mbOK gives mrOk, ...).
TModalResult ModalResultOf(TMsgDlgBtn button);

enum class TDialogKind { MessageBox, OpenFile, SaveFile, ModalForm };

// Options of the open and save dialogs (a bit mask of these).
enum TOpenOption : unsigned {
  ofReadOnly = 1u << 0,
  ofOverwritePrompt = 1u << 1,
  ofHideReadOnly = 1u << 2,
  ofNoChangeDir = 1u << 3,
  ofAllowMultiSelect = 1u << 4,
  ofPathMustExist = 1u << 5,
  ofFileMustExist = 1u << 6,
  ofEnableSizing = 1u << 7,
};
using TOpenOptions = unsigned;

// One dialog as it was asked for.
struct TDialogRequest {
  TDialogKind Kind = TDialogKind::MessageBox;
  std::string Caption;
  std::string Text;  // a message box's message
  TMsgDlgType Type = mtCustom;
  TMsgDlgButtons Buttons = mbOKOnly;
  // Words to show on offered buttons instead of the standard ones (for
  // instance "Save" and "Discard" on Yes and No); the results stay those
  // of the buttons.
  std::map<TMsgDlgBtn, std::string> ButtonCaptions;
  std::string Filter;  // file dialogs: "Text(*.EXT)|*.EXT|..."
  int FilterIndex = 1;
  std::string InitialDir;
  std::string FileName;
  std::string DefaultExt;
  TOpenOptions Options = 0;
  TCustomForm* Form = nullptr;  // modal forms
  // A one-line description for failure reports.
  std::string Describe() const;
};

class TDialogScript;

// Held by the application object (Application->Dialogs()).
class TDialogSeam {
 public:
  // A message box: answers the modal result of the button chosen.
  TModalResult MessageBox(const TDialogRequest& request);
  // An open or save dialog: answers true and the chosen file in fileName,
  // or false when cancelled.
  bool FileDialog(const TDialogRequest& request, std::string& fileName);
  // Runs form modally and answers its modal result.
  TModalResult ModalForm(TCustomForm& form);

  // Where failures go (a test records them as test failures); without a
  // handler they are written to the standard error stream.
  void SetFailureHandler(std::function<void(const std::string&)> handler) { failureHandler_ = std::move(handler); }
  void ReportFailure(const std::string& message) const;
  // True on platforms where nobody can answer a dialog (offscreen).
  static bool Headless();

 private:
  friend class TDialogScript;
  TDialogScript* script_ = nullptr;
  std::function<void(const std::string&)> failureHandler_;
};

// Scripted answers for the dialogs that come while it exists (one script at
// a time). Each answer fits one kind of dialog; a dialog of another kind, an
// answer a message box does not offer, a modal form the script leaves open
// and answers left over when the script ends are reported as failures.
class TDialogScript {
 public:
  // Installs itself in the application's seam; raises EInvalidOperation
  // without an application or while another script is installed.
  TDialogScript();
  ~TDialogScript();
  TDialogScript(const TDialogScript&) = delete;
  TDialogScript& operator=(const TDialogScript&) = delete;

  // The next message box is answered with this button's result (mrYes, ...).
  TDialogScript& Answer(TModalResult result);
  // The next open or save dialog chooses path; or is cancelled.
  TDialogScript& ChooseFile(const std::string& path);
  TDialogScript& CancelFile();
  // The next modal form runs action once it shows (the action clicks, types
  // and finally closes it, typically by setting ModalResult).
  TDialogScript& OnForm(std::function<void(TCustomForm&)> action);
  // The next modal form closes with this result as soon as it shows.
  TDialogScript& CloseForm(TModalResult result);

  // Every dialog that came, scripted or not, in order.
  const std::vector<TDialogRequest>& Shown() const { return shown_; }
  std::size_t Unused() const { return answers_.size(); }

 private:
  friend class TDialogSeam;
  struct Entry {
    TDialogKind Kind = TDialogKind::MessageBox;  // MessageBox, OpenFile (either file dialog) or ModalForm
    TModalResult Result = mrNone;
    std::string Path;
    bool Cancel = false;
    std::function<void(TCustomForm&)> Action;
  };
  // Takes the next answer for a dialog of this kind; reports and answers
  // false when there is none or it is of another kind.
  bool Take(const TDialogRequest& request, Entry& entry);

  TDialogSeam* seam_;
  std::deque<Entry> answers_;
  std::vector<TDialogRequest> shown_;
};

// The refusal given to a message box nobody answered: Cancel, else No, else
// OK when offered.
TModalResult RefusalOf(TMsgDlgButtons buttons);

}  // namespace qdb
