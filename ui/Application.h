// The application object: owns the Qt application, creates forms from their
// stored text, runs the event loop, shows exceptions, and holds the class
// registry forms are read with and the seam dialogs go through. The program
// has exactly one, reached through the global Application.
#pragma once

#include <exception>
#include <memory>
#include <string>

#include "core/Component.h"
#include "core/Exceptions.h"
#include "core/TypeInfo.h"
#include "ui/DialogSeam.h"
#include "ui/Forms.h"

class QApplication;

namespace qdb {

using TExceptionEvent = TEvent<void(TObject* Sender, const Exception& E)>;

class TApplication : public TComponent {
  QDB_CLASS(TApplication)

 public:
  // Creates the Qt application unless the program made one already, and
  // becomes the global Application. Raises EInvalidOperation when an
  // application object already exists. argc and argv must outlive it.
  TApplication(int& argc, char** argv);
  // Frees the forms it owns, then the Qt application it created.
  ~TApplication() override;

  // Registers the control classes (RegisterUiClasses) in Classes().
  void Initialize();
  // Creates a form of class T owned by the application, sets Reference to it
  // before its stored text is read, and makes the first form created the main
  // form. On failure Reference is cleared and the exception passed on.
  template <class T>
  void CreateForm(T*& Reference);
  // Shows the main form and handles events until Terminate (closing the
  // main form terminates).
  void Run();
  // Handles the events that are waiting, then returns.
  void ProcessMessages();
  // Ends Run and every modal run.
  void Terminate();
  bool Terminated() const { return terminated_; }

  // Shows the current exception (call inside a catch block) through
  // OnException when assigned, else in a message box with its message; an
  // EAbort is ignored.
  void HandleException(TObject* Sender);
  void HandleException(TObject* Sender, std::exception_ptr error);
  void ShowException(const std::string& message);

  TCustomForm* MainForm() const { return mainForm_; }
  // The caption of message boxes; the program's name unless set.
  std::string Title() const;
  void SetTitle(const std::string& value) { title_ = value; }

  TClassRegistry& Classes() { return classes_; }
  TDialogSeam& Dialogs() { return dialogs_; }

  TExceptionEvent OnException;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  std::unique_ptr<QApplication> qtApp_;
  TClassRegistry classes_;
  TDialogSeam dialogs_;
  TCustomForm* mainForm_ = nullptr;
  bool terminated_ = false;
  std::string title_;
};

// The program's application object (nullptr until one is created).
extern TApplication* Application;

template <class T>
void TApplication::CreateForm(T*& Reference) {
  T* form = new T(this);
  Reference = form;
  try {
    form->InitializeForm();
  } catch (...) {
    Reference = nullptr;
    form->Free();
    throw;
  }
  if (!mainForm_) mainForm_ = form;
}

// A message box with a message, an icon by type and the offered buttons;
// answers the modal result of the button chosen.
TModalResult MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx = 0);
// Asks what to do with unsaved changes before they would be dropped: a
// question box whose buttons read SaveCaption (mrYes), "Discard" (mrNo) and
// "Cancel" (mrCancel, also the answer when the box is closed).
TModalResult SaveChangesDlg(const std::string& Msg, const std::string& SaveCaption);
// A plain message box with an OK button, captioned with the application title.
void ShowMessage(const std::string& Msg);

}  // namespace qdb
