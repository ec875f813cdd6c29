// Focus and tab order: the tab-order list of nested controls as read from a
// form, giving the focus (and when that raises), Enter and Exit, and the
// Tab, Enter and Escape keys a form handles.
#include <gtest/gtest.h>

#include <QTest>

#include "ui/Application.h"
#include "ui/Buttons.h"
#include "ui/Forms.h"
#include "ui/Panels.h"
#include "ui/SimpleControls.h"

using namespace qdb;

namespace {

const char* kNestedForm = R"(object Form1: TForm
  Left = 0
  Top = 0
  Caption = 'Tab order'
  object Edit1: TEdit
    Left = 8
    Top = 8
    Width = 121
    Height = 21
    TabOrder = 2
  end
  object Panel1: TPanel
    Left = 8
    Top = 40
    Width = 185
    Height = 80
    TabOrder = 0
    object Edit2: TEdit
      Left = 8
      Top = 8
      Width = 121
      Height = 21
      TabOrder = 1
    end
    object Edit3: TEdit
      Left = 8
      Top = 40
      Width = 121
      Height = 21
      TabOrder = 0
    end
  end
  object Label1: TLabel
    Left = 200
    Top = 8
    Width = 40
    Height = 13
    Caption = 'Label1'
  end
  object Edit4: TEdit
    Left = 200
    Top = 40
    Width = 121
    Height = 21
    TabOrder = 1
  end
end
)";

class FocusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = new TForm(Application);
    form->ReadForm(kNestedForm, Application->Classes());
  }
  void TearDown() override { form->Free(); }
  TWinControl* Get(const char* name) { return dynamic_cast<TWinControl*>(form->FindComponent(name)); }
  std::vector<std::string> TabNames(TWinControl* parent) {
    std::vector<TWinControl*> list;
    parent->GetTabOrderList(list);
    std::vector<std::string> names;
    for (TWinControl* c : list) names.push_back(c->Name());
    return names;
  }
  TForm* form = nullptr;
};

TEST_F(FocusTest, TabOrderListHoldsEachWindowedChildFollowedByItsOwnList) {
  EXPECT_EQ(TabNames(form), (std::vector<std::string>{"Panel1", "Edit3", "Edit2", "Edit4", "Edit1"}));
  EXPECT_EQ(TabNames(Get("Panel1")), (std::vector<std::string>{"Edit3", "Edit2"}));
  EXPECT_EQ(Get("Edit1")->TabOrder(), 2);
  EXPECT_EQ(Get("Edit3")->TabOrder(), 0);

  // Moving one control renumbers the others; a value past the end (or
  // negative) puts it last.
  Get("Edit1")->SetTabOrder(0);
  EXPECT_EQ(TabNames(form), (std::vector<std::string>{"Edit1", "Panel1", "Edit3", "Edit2", "Edit4"}));
  EXPECT_EQ(Get("Edit4")->TabOrder(), 2);
  Get("Edit1")->SetTabOrder(99);
  EXPECT_EQ(Get("Edit1")->TabOrder(), 2);
  Get("Panel1")->SetTabOrder(-1);
  EXPECT_EQ(TabNames(form), (std::vector<std::string>{"Edit4", "Edit1", "Panel1", "Edit3", "Edit2"}));

  // A control placed in another parent leaves the old list.
  Get("Edit2")->SetParent(form);
  EXPECT_EQ(TabNames(Get("Panel1")), (std::vector<std::string>{"Edit3"}));
  EXPECT_EQ(Get("Edit2")->TabOrder(), 3);
}

TEST_F(FocusTest, SetFocusRaisesForAControlThatCannotTakeTheFocus) {
  auto expectCannotFocus = [](TWinControl* c) {
    EXPECT_FALSE(c->CanFocus()) << c->Name();
    try {
      c->SetFocus();
      ADD_FAILURE() << "SetFocus on " << c->Name() << " did not raise";
    } catch (const EInvalidOperation& e) {
      EXPECT_EQ(e.Message(), "Cannot focus a disabled or invisible window");
    }
  };
  form->Show();
  Get("Edit1")->Hide();
  expectCannotFocus(Get("Edit1"));          // hidden
  Get("Edit4")->SetEnabled(false);
  expectCannotFocus(Get("Edit4"));          // disabled
  Get("Panel1")->Hide();
  expectCannotFocus(Get("Edit2"));          // its parent is hidden

  TEdit loose(nullptr);                     // on no form at all
  expectCannotFocus(&loose);

  // On a hidden form the control could take the focus, but the form cannot
  // give it yet: SetFocus raises and the control waits as ActiveControl.
  form->Hide();
  Get("Panel1")->Show();
  EXPECT_TRUE(Get("Edit2")->CanFocus());
  EXPECT_THROW(Get("Edit2")->SetFocus(), EInvalidOperation);
  EXPECT_EQ(form->ActiveControl(), Get("Edit2"));
  form->Show();
  EXPECT_TRUE(Get("Edit2")->Focused());
}

TEST_F(FocusTest, FocusMovesRaiseExitThenEnter) {
  std::vector<std::string> log;
  for (const char* name : {"Edit1", "Edit2", "Edit3", "Edit4"}) {
    Get(name)->OnEnter = [&log, name](TObject*) { log.push_back(std::string("enter ") + name); };
    Get(name)->OnExit = [&log, name](TObject*) { log.push_back(std::string("exit ") + name); };
  }
  form->Show();  // the first control of the tab order takes the focus
  EXPECT_TRUE(Get("Edit3")->Focused());
  Get("Edit1")->SetFocus();
  EXPECT_TRUE(Get("Edit1")->Focused());
  EXPECT_FALSE(Get("Edit3")->Focused());
  EXPECT_EQ(form->ActiveControl(), Get("Edit1"));
  EXPECT_EQ(log, (std::vector<std::string>{"enter Edit3", "exit Edit3", "enter Edit1"}));
}

TEST_F(FocusTest, AControlTakenOffTheFormIsNoLongerItsActiveControl) {
  // The grid's in-place editors leave their cell this way and may be freed
  // later: the form must not reach them afterwards. On a hidden form nothing
  // moves the focus elsewhere by itself.
  TWinControl* edit2 = Get("Edit2");
  EXPECT_THROW(edit2->SetFocus(), EInvalidOperation);
  EXPECT_EQ(form->ActiveControl(), edit2);
  auto* panel = Get("Panel1");
  panel->SetParent(nullptr);
  EXPECT_EQ(form->ActiveControl(), nullptr);
  panel->Free();  // frees Edit2 and Edit3 with it
  form->Show();
  EXPECT_TRUE(Get("Edit4")->Focused());
  EXPECT_EQ(TabNames(form), (std::vector<std::string>{"Edit4", "Edit1"}));
}

TEST_F(FocusTest, TabWalksTheTabOrderSkippingWhatCannotTakeTheFocus) {
  static_cast<TEdit*>(Get("Edit2"))->SetTabStop(false);
  Get("Edit4")->SetEnabled(false);
  form->Show();
  std::vector<std::string> visited;
  for (int i = 0; i < 3; ++i) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    for (const char* name : {"Edit1", "Edit2", "Edit3", "Edit4"})
      if (Get(name)->Focused()) visited.push_back(name);
    QTest::keyClick(focus, Qt::Key_Tab);
  }
  EXPECT_EQ(visited, (std::vector<std::string>{"Edit3", "Edit1", "Edit3"}));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(Get("Edit3")->Focused());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_TRUE(Get("Edit1")->Focused());
}

TEST_F(FocusTest, EnterAndEscapeClickTheDefaultAndCancelButtons) {
  auto* ok = new TButton(form);
  ok->SetParent(form);
  ok->SetDefault(true);
  auto* cancel = new TButton(form);
  cancel->SetParent(form);
  cancel->SetCancel(true);
  std::string clicked;
  ok->OnClick = [&](TObject*) { clicked += "ok "; };
  cancel->OnClick = [&](TObject*) { clicked += "cancel "; };
  form->Show();
  QTest::keyClick(Get("Edit1")->Peer(), Qt::Key_Return);
  QTest::keyClick(Get("Edit1")->Peer(), Qt::Key_Escape);
  cancel->SetFocus();
  QTest::keyClick(cancel->Peer(), Qt::Key_Return);  // a focused button acts as the default one
  EXPECT_EQ(clicked, "ok cancel cancel ");

  // A handler that takes Enter itself keeps it from the form.
  Get("Edit1")->OnKeyDown = [](TObject*, TKey& key, TShiftState) {
    if (key == VK_RETURN) key = 0;
  };
  QTest::keyClick(Get("Edit1")->Peer(), Qt::Key_Return);
  EXPECT_EQ(clicked, "ok cancel cancel ");
}

}  // namespace
