// Modal forms, message boxes and file dialogs answered through the dialog
// seam, and what happens to a dialog nobody answers.
#include <gtest/gtest.h>

#include <QTest>

#include "tests/ui/UiTestEnv.h"
#include "ui/Application.h"
#include "ui/Buttons.h"
#include "ui/FileDialogs.h"
#include "ui/Forms.h"
#include "ui/SimpleControls.h"

using namespace qdb;
using qdb::testing::CapturedDialogFailures;

namespace {

// A small dialog: a name box, an OK button that closes it with mrOk.
struct NameDialog {
  // The form is owned by Application and parented to nothing, while the edit and button are owned
  // by and placed on the form; because the button's ModalResult is mrOk, a click on it ends a
  // modal run with mrOk.
  NameDialog() {
    form = new TForm(Application);
    form->SetCaption("Name");
    edit = new TEdit(form);
    edit->SetParent(form);
    ok = new TButton(form);
    ok->SetParent(form);
    ok->SetTop(40);
    ok->SetCaption("OK");
    ok->SetModalResult(mrOk);
    ok->OnClick = [this](TObject*) { ++clicks; };
  }
  // Only the form is freed here; the edit and button have the form as their owner.
  ~NameDialog() { form->Free(); }
  TForm* form;
  TEdit* edit;
  TButton* ok;
  int clicks = 0;
};

TEST(DialogSeam, AModalFormRunsTheScriptedActionWhileItIsShown) {
  NameDialog d;
  TDialogScript script;
  bool wasShownModally = false;
  // The action runs while ShowModal is still inside its run, so the modal state is read there;
  // once ShowModal returns, the form is hidden again.
  script.OnForm([&](TCustomForm& f) {
    wasShownModally = f.Modal() && f.Visible() && f.Peer()->isVisible();
    QTest::keyClicks(d.edit->Peer(), "Ada");
    QTest::mouseClick(d.ok->Peer(), Qt::LeftButton);
  });
  EXPECT_EQ(d.form->ShowModal(), mrOk);
  EXPECT_TRUE(wasShownModally);
  EXPECT_EQ(d.edit->Text(), "Ada");
  EXPECT_EQ(d.clicks, 1);
  EXPECT_FALSE(d.form->Visible());  // hidden again, ready for another run
  ASSERT_EQ(script.Shown().size(), 1u);
  EXPECT_EQ(script.Shown()[0].Kind, TDialogKind::ModalForm);
  EXPECT_EQ(script.Shown()[0].Caption, "Name");

  // Close ends a modal run with mrCancel; OnClose sees it happen.
  bool closed = false;
  d.form->OnClose = [&](TObject*, TCloseAction&) { closed = true; };
  // A second OnForm supplies the action for the next modal run; Close ends that run with mrCancel
  // and fires OnClose first.
  script.OnForm([](TCustomForm& f) { f.Close(); });
  EXPECT_EQ(d.form->ShowModal(), mrCancel);
  EXPECT_TRUE(closed);
  // ShowModal on a form that is already visible raises EInvalidOperation.
  EXPECT_THROW(
      {
        d.form->Show();
        d.form->ShowModal();
      },
      EInvalidOperation);
}

TEST(DialogSeam, YesNoMessageBoxesAnswerTheScriptedButton) {
  TDialogScript script;
  // Chained answers are used in order, one for each dialog asked.
  script.Answer(mrYes).Answer(mrNo);
  EXPECT_EQ(MessageDlg("確定要刪除資料??", mtConfirmation, mbYesNo), mrYes);
  EXPECT_EQ(MessageDlg("Again?", mtConfirmation, mbYesNo), mrNo);
  ASSERT_EQ(script.Shown().size(), 2u);
  EXPECT_EQ(script.Shown()[0].Text, "確定要刪除資料??");
  EXPECT_EQ(script.Shown()[0].Type, mtConfirmation);
  EXPECT_EQ(script.Shown()[0].Buttons, mbYesNo);
  // With no caption given, the caption comes from the message type: mtConfirmation gives
  // "Confirm".
  EXPECT_EQ(script.Shown()[0].Caption, "Confirm");

  script.Answer(mrOk);
  ShowMessage("Creating '*.XDB' file is success!!");
  // Index 2, because Shown keeps the two earlier boxes; ShowMessage asks with an OK button only,
  // and Unused is 0 once every queued answer has been taken.
  EXPECT_EQ(script.Shown()[2].Buttons, mbOKOnly);
  EXPECT_EQ(script.Unused(), 0u);
}

TEST(DialogSeam, TheSaveChangesQuestionOffersSaveDiscardAndCancel) {
  TDialogScript script;
  script.Answer(mrNo).Answer(mrCancel);
  // The second argument becomes the caption of the Yes button, while No and Cancel are shown as
  // "Discard" and "Cancel".
  EXPECT_EQ(SaveChangesDlg("Save the record you are editing?", "Save"), mrNo);
  EXPECT_EQ(SaveChangesDlg("Apply the cached changes?", "Apply"), mrCancel);
  ASSERT_EQ(script.Shown().size(), 2u);
  const TDialogRequest& asked = script.Shown()[1];
  EXPECT_EQ(asked.Buttons, mbYesNoCancel);
  EXPECT_EQ(asked.ButtonCaptions.at(mbYes), "Apply");
  EXPECT_EQ(asked.ButtonCaptions.at(mbNo), "Discard");
  EXPECT_EQ(asked.ButtonCaptions.at(mbCancel), "Cancel");
}

TEST(DialogSeam, ADialogNobodyScriptedIsRefusedAndReportedInsteadOfWaiting) {
  CapturedDialogFailures failures;
  {
    TDialogScript script;
    // With no answer queued, each dialog gets its refusal: mrNo for Yes/No, mrCancel for
    // Yes/No/Cancel and for a modal form, and false for a file dialog. Each adds one failure
    // message, so four are captured once the script is gone.
    EXPECT_EQ(MessageDlg("Save?", mtConfirmation, mbYesNo), mrNo);
    EXPECT_EQ(MessageDlg("Go on?", mtConfirmation, mbYesNoCancel), mrCancel);
    NameDialog d;
    EXPECT_EQ(d.form->ShowModal(), mrCancel);
    EXPECT_FALSE(d.form->Visible());
    TOpenDialog open(nullptr);
    EXPECT_FALSE(open.Execute());
    EXPECT_EQ(script.Shown().size(), 4u);
  }
  ASSERT_EQ(failures.messages.size(), 4u);
  EXPECT_NE(failures.messages[0].find("nobody scripted"), std::string::npos) << failures.messages[0];
  EXPECT_NE(failures.messages[0].find("Save?"), std::string::npos) << failures.messages[0];

  // With no script at all the offscreen platform cannot show a dialog
  // either: the same refusal and report.
  failures.messages.clear();
  // The same refusal happens when no TDialogScript exists.
  ShowMessage("Nobody is there");
  ASSERT_EQ(failures.messages.size(), 1u);
  EXPECT_NE(failures.messages[0].find("Nobody is there"), std::string::npos);
}

TEST(DialogSeam, MisfittingScriptsAreReported) {
  CapturedDialogFailures failures;
  {
    TDialogScript script;
    // Each misfit below falls back to the refusal answer, and the reports come in the order the
    // misfits occur; the unused mrYes is reported last, when the script goes out of scope.
    script.Answer(mrOk);  // a Yes/No box has no OK button
    EXPECT_EQ(MessageDlg("Delete?", mtConfirmation, mbYesNo), mrNo);
    script.ChooseFile("/tmp/x.XDB");  // a file answer, but a message box comes
    EXPECT_EQ(MessageDlg("Delete?", mtConfirmation, mbYesNo), mrNo);
    NameDialog d;
    // The empty action does nothing, and OnCloseQuery would refuse a close anyway, so the run
    // cannot end on its own; ShowModal gives mrCancel and reports that the form was left open.
    script.OnForm([](TCustomForm&) {});  // leaves the form open
    d.form->OnCloseQuery = [](TObject*, bool& canClose) { canClose = false; };
    EXPECT_EQ(d.form->ShowModal(), mrCancel);
    script.Answer(mrYes);  // never used
  }
  ASSERT_EQ(failures.messages.size(), 4u);
  EXPECT_NE(failures.messages[0].find("not a button"), std::string::npos) << failures.messages[0];
  EXPECT_NE(failures.messages[1].find("open dialog"), std::string::npos) << failures.messages[1];
  EXPECT_NE(failures.messages[2].find("left the modal form open"), std::string::npos) << failures.messages[2];
  EXPECT_NE(failures.messages[3].find("never used"), std::string::npos) << failures.messages[3];
}

TEST(DialogSeam, FileDialogsTakeTheScriptedFile) {
  TDialogScript script;
  TOpenDialog open(nullptr);
  open.SetFilter("Data File(*.XDB)|*.XDB");
  open.SetFileName("old.XDB");
  // Two answers are queued for the two Execute calls: a chosen file, then a cancel.
  script.ChooseFile("/data/SystemMenu.XDB").CancelFile();
  EXPECT_TRUE(open.Execute());
  EXPECT_EQ(open.FileName(), "/data/SystemMenu.XDB");
  EXPECT_FALSE(open.Execute());
  EXPECT_EQ(open.FileName(), "/data/SystemMenu.XDB");  // a cancel changes nothing
  // The request records the filter and file name as they were before the dialog.
  EXPECT_EQ(script.Shown()[0].Filter, "Data File(*.XDB)|*.XDB");
  EXPECT_EQ(script.Shown()[0].FileName, "old.XDB");

  TSaveDialog save(nullptr);
  save.SetDefaultExt("SFD");
  // The default extension is added only to a name without one: "/data/schema" becomes
  // "/data/schema.SFD", while "/data/other.txt" stays as it is.
  script.ChooseFile("/data/schema").ChooseFile("/data/other.txt");
  EXPECT_TRUE(save.Execute());
  EXPECT_EQ(save.FileName(), "/data/schema.SFD");  // the default extension is added
  EXPECT_TRUE(save.Execute());
  EXPECT_EQ(save.FileName(), "/data/other.txt");
  // The open dialog made entries 0 and 1, so the save dialog's first request is entry 2.
  EXPECT_EQ(script.Shown()[2].Kind, TDialogKind::SaveFile);
}

TEST(DialogSeam, ExceptionsFromEventsAreShownInAMessageBoxExceptAborts) {
  NameDialog d;
  d.form->Show();
  int n = 0;
  // The first click raises EDatabaseError, which is shown as an mtError box and answered with
  // mrOk. The second raises EAbort, which shows nothing, so Shown holds only one request.
  d.ok->OnClick = [&](TObject*) {
    if (++n == 1) throw EDatabaseError("Field 'Name' must have a value");
    throw EAbort();
  };
  TDialogScript script;
  script.Answer(mrOk);
  QTest::mouseClick(d.ok->Peer(), Qt::LeftButton);
  QTest::mouseClick(d.ok->Peer(), Qt::LeftButton);  // the abort is silent
  EXPECT_EQ(n, 2);
  ASSERT_EQ(script.Shown().size(), 1u);
  EXPECT_EQ(script.Shown()[0].Text, "Field 'Name' must have a value");
  EXPECT_EQ(script.Shown()[0].Type, mtError);
}

}  // namespace
