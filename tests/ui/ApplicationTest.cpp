// The application object: creating forms from the text stored with the
// program, the main form, and processing pending events.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

#include "core/ClassBuilder.h"
#include "ui/Application.h"
#include "ui/SimpleControls.h"

using namespace qdb;

namespace {

// Its text is the resource ":/forms/TfGreeting.qfm" of the test program.
class TfGreeting : public TForm {
  QDB_CLASS(TfGreeting)

 public:
  using TForm::TForm;
  TLabel* Label1 = nullptr;
  bool sawItselfAsTheFormVariable = false;
  void FormCreate(TObject*);
};

TfGreeting* fGreeting = nullptr;  // the form variable, as a program has one

void TfGreeting::FormCreate(TObject*) { sawItselfAsTheFormVariable = fGreeting == this && Label1; }

const TClassInfo& TfGreeting::StaticClass() {
  static const TClassInfo info = TClassBuilder<TfGreeting>("TfGreeting", &TForm::StaticClass())
                                     .Field("Label1", &TfGreeting::Label1)
                                     .Method("FormCreate", &TfGreeting::FormCreate)
                                     .Build();
  return info;
}

// A form class whose text the program does not have.
class TfMissing : public TForm {
  QDB_CLASS(TfMissing)

 public:
  using TForm::TForm;
};

const TClassInfo& TfMissing::StaticClass() {
  static const TClassInfo info = TClassBuilder<TfMissing>("TfMissing", &TForm::StaticClass()).Build();
  return info;
}

TEST(Application, CreateFormReadsTheFormClassesStoredText) {
  ASSERT_EQ(Application->MainForm(), nullptr);
  TfMissing* missing = reinterpret_cast<TfMissing*>(&missing);  // anything but null
  EXPECT_THROW(Application->CreateForm(missing), EResNotFound);
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(Application->MainForm(), nullptr);

  Application->CreateForm(fGreeting);
  ASSERT_NE(fGreeting, nullptr);
  EXPECT_EQ(fGreeting->Owner(), Application);
  EXPECT_EQ(Application->MainForm(), fGreeting);  // the first form created
  ASSERT_NE(fGreeting->Label1, nullptr);
  EXPECT_EQ(fGreeting->Label1->Caption(), "Hello");
  EXPECT_EQ(fGreeting->Caption(), "Greeting");
  EXPECT_FALSE(fGreeting->Visible());

  // OnCreate runs once the text is read, with the form variable already set.
  EXPECT_TRUE(fGreeting->sawItselfAsTheFormVariable);

  TfGreeting* another = NewForm<TfGreeting>(nullptr);
  EXPECT_EQ(another->Label1->Caption(), "Hello");
  EXPECT_FALSE(another->sawItselfAsTheFormVariable);
  EXPECT_EQ(Application->MainForm(), fGreeting);  // NewForm makes no main form
  another->Free();

  fGreeting->Free();
  EXPECT_EQ(Application->MainForm(), nullptr);  // a freed main form is forgotten
  fGreeting = nullptr;
}

TEST(Application, ProcessMessagesHandlesWhatIsWaiting) {
  bool ran = false;
  QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { ran = true; }, Qt::QueuedConnection);
  EXPECT_FALSE(ran);
  Application->ProcessMessages();
  EXPECT_TRUE(ran);
}

// Run ends the application for good, so this runs alone in a process of
// its own (the CTest entry ui_run); the main test run leaves it out.
TEST(ApplicationRun, DISABLED_RunShowsTheMainFormAndEndsWhenItCloses) {
  Application->CreateForm(fGreeting);
  bool shownDuringRun = false;
  QTimer::singleShot(0, QCoreApplication::instance(), [&] {
    shownDuringRun = fGreeting->Visible() && fGreeting->Peer()->isVisible();
    fGreeting->Close();  // closing the main form terminates
  });
  Application->Run();
  EXPECT_TRUE(shownDuringRun);
  EXPECT_TRUE(Application->Terminated());
  EXPECT_FALSE(fGreeting->Visible());
  fGreeting->Free();
  fGreeting = nullptr;
}

}  // namespace
