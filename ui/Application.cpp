// The application object, the exception display and the message boxes.
#include "ui/Application.h"

#include <QApplication>
#include <QFileInfo>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include "core/ClassBuilder.h"
#include "ui/Graphics.h"
#include "ui/UiClasses.h"

namespace qdb {

// The one application object: the constructor sets it and the destructor clears it, but only while
// it still points at that object.
TApplication* Application = nullptr;

namespace {

// Qt's own widgets (buttons, scroll bars, dialogs) take the same fixed
// system colours the controls use, so that a form renders alike everywhere.
QPalette SystemPalette() {
  QPalette pal;
  auto set = [&pal](QPalette::ColorRole role, TColor color) { pal.setColor(role, ColorToQColor(color)); };
  set(QPalette::Window, clBtnFace);
  set(QPalette::WindowText, clWindowText);
  set(QPalette::Base, clWindow);
  set(QPalette::AlternateBase, clBtnFace);
  set(QPalette::Text, clWindowText);
  set(QPalette::Button, clBtnFace);
  set(QPalette::ButtonText, clBtnText);
  set(QPalette::Highlight, clHighlight);
  set(QPalette::HighlightedText, clHighlightText);
  set(QPalette::Light, clBtnHighlight);
  set(QPalette::Mid, clBtnShadow);
  set(QPalette::Dark, clBtnShadow);
  set(QPalette::Shadow, static_cast<TColor>(clSystemColor | 21));
  set(QPalette::ToolTipBase, clInfoBk);
  set(QPalette::ToolTipText, clInfoText);
  // Only the Disabled group gets these three text roles in grey; every other role keeps, in all
  // groups, the colour set above.
  pal.setColor(QPalette::Disabled, QPalette::WindowText, ColorToQColor(clGrayText));
  pal.setColor(QPalette::Disabled, QPalette::Text, ColorToQColor(clGrayText));
  pal.setColor(QPalette::Disabled, QPalette::ButtonText, ColorToQColor(clGrayText));
  return pal;
}

}  // namespace

const TClassInfo& TApplication::StaticClass() {
  static const TClassInfo info = TClassBuilder<TApplication>("TApplication", &TComponent::StaticClass()).Build();
  return info;
}

TApplication::TApplication(int& argc, char** argv) : TComponent(nullptr) {
  // Checked before anything else, so a second object raises without creating Qt objects or
  // changing the global.
  if (Application) throw EInvalidOperation("The application object exists already");
  // When the program already made a QApplication, that one is used and qtApp_ stays empty, so the
  // destructor frees only a Qt application created here.
  if (!QApplication::instance()) qtApp_ = std::make_unique<QApplication>(argc, argv);
  // The style is set before the palette so that the system colours are applied on top of the
  // Fusion style.
  if (QStyle* style = QStyleFactory::create("Fusion")) QApplication::setStyle(style);
  QApplication::setPalette(SystemPalette());
  Application = this;
}

TApplication::~TApplication() {
  // Forms (and their widgets) go before the Qt application.
  DestroyComponents();
  if (Application == this) Application = nullptr;
  qtApp_.reset();
}

void TApplication::Initialize() { RegisterUiClasses(classes_); }

void TApplication::Run() {
  // The main form is shown only when it is hidden; with no main form the loop still runs.
  if (mainForm_ && !mainForm_->Visible()) mainForm_->Show();
  // A Terminate call made before Run (or while forms were being created) keeps Run from entering
  // the loop, so it returns at once.
  if (!terminated_) QApplication::exec();
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TApplication::Terminate() {
  // The flag is never reset, so once it is set, later Run calls return without handling events.
  terminated_ = true;
  QCoreApplication::exit(0);
}

std::string TApplication::Title() const {
  if (!title_.empty()) return title_;
  const QStringList args = QCoreApplication::arguments();
  // For example, a program started as /opt/app/editor.bin gets the title "editor": the complete
  // base name drops the folder and the last suffix.
  if (!args.isEmpty()) return QFileInfo(args.first()).completeBaseName().toStdString();
  return QCoreApplication::applicationName().toStdString();
}

void TApplication::HandleException(TObject* Sender) {
  // Outside a catch block there is no current exception, and nothing is shown.
  if (std::exception_ptr e = std::current_exception()) HandleException(Sender, e);
}

void TApplication::HandleException(TObject* Sender, std::exception_ptr error) {
  try {
    // Rethrowing sorts the error by type: an EAbort is dropped silently, and a std::exception is
    // wrapped so OnException handlers always get an Exception.
    std::rethrow_exception(error);
  } catch (const EAbort&) {
  } catch (const Exception& e) {
    if (OnException)
      OnException(Sender, e);
    else
      ShowException(e.Message());
  } catch (const std::exception& e) {
    const Exception wrapped(e.what());
    if (OnException)
      OnException(Sender, wrapped);
    else
      ShowException(e.what());
  } catch (...) {
    // A throw of a non-standard type never reaches OnException; it only shows fixed text.
    ShowException("Unknown exception");
  }
}

void TApplication::ShowException(const std::string& message) {
  TDialogRequest request;
  request.Caption = Title();
  request.Text = message;
  request.Type = mtError;
  request.Buttons = mbOKOnly;
  dialogs_.MessageBox(request);
}

void TApplication::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // Dropping the pointer when the main form is freed keeps MainForm and Run from using a freed
  // form.
  if (Operation == TOperation::opRemove && AComponent == mainForm_) mainForm_ = nullptr;
}

// ---- message boxes ----

namespace {
TModalResult ShowBox(const TDialogRequest& request) {
  // Without an application object, a temporary seam shows the box, so message boxes also work
  // before the application exists or after it is gone.
  if (Application) return Application->Dialogs().MessageBox(request);
  TDialogSeam standalone;
  return standalone.MessageBox(request);
}
}  // namespace

TModalResult MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int) {
  TDialogRequest request;
  switch (DlgType) {
    case mtWarning: request.Caption = "Warning"; break;
    case mtError: request.Caption = "Error"; break;
    case mtInformation: request.Caption = "Information"; break;
    case mtConfirmation: request.Caption = "Confirm"; break;
    // Any other type, such as mtCustom, takes the application's title, or no caption when there is
    // no application.
    default: request.Caption = Application ? Application->Title() : std::string(); break;
  }
  request.Text = Msg;
  request.Type = DlgType;
  request.Buttons = Buttons;
  return ShowBox(request);
}

TModalResult SaveChangesDlg(const std::string& Msg, const std::string& SaveCaption) {
  TDialogRequest request;
  request.Caption = Application ? Application->Title() : std::string();
  request.Text = Msg;
  request.Type = mtConfirmation;
  request.Buttons = mbYesNoCancel;
  request.ButtonCaptions = {{mbYes, SaveCaption}, {mbNo, "Discard"}, {mbCancel, "Cancel"}};
  return ShowBox(request);
}

void ShowMessage(const std::string& Msg) {
  TDialogRequest request;
  request.Caption = Application ? Application->Title() : std::string();
  request.Text = Msg;
  request.Type = mtCustom;
  request.Buttons = mbOKOnly;
  ShowBox(request);
}

}  // namespace qdb
