// Keys and mouse buttons reaching controls: the virtual key codes KeyDown
// sees, characters in KeyPress (swallowed, replaced, non-ASCII, from an
// input method), the keys of an editor forwarded to another control, and
// MouseDown with its button, shift state and position.
#include <gtest/gtest.h>

#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>

#include "tests/ui/UiTestEnv.h"
#include "ui/Forms.h"
#include "ui/Panels.h"
#include "ui/SimpleControls.h"

using namespace qdb;

namespace {

// A panel that takes keys and records what its handlers see; its KeyPress
// swallows digits. Its Editor... methods let an editor forward to it.
class TKeyPanel : public TCustomPanel {
 public:
  explicit TKeyPanel(TComponent* owner) : TCustomPanel(owner) { SetTabStop(true); }
  std::vector<std::pair<TKey, TShiftState>> downs;
  std::u32string chars;

  struct Press {
    TMouseButton button;
    TShiftState shift;
    int x, y;
  };
  std::vector<Press> presses;

  void EditorKeyDown(TObject*, TKey& Key, TShiftState Shift) { KeyDown(Key, Shift); }
  void EditorKeyPress(TObject*, TKeyChar& Key) { KeyPress(Key); }

 protected:
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override {
    presses.push_back({Button, Shift, X, Y});
    TCustomPanel::MouseDown(Button, Shift, X, Y);
  }
  void KeyDown(TKey& Key, TShiftState Shift) override {
    downs.emplace_back(Key, Shift);
    TCustomPanel::KeyDown(Key, Shift);
  }
  void KeyPress(TKeyChar& Key) override {
    chars.push_back(Key);
    if (Key >= U'0' && Key <= U'9') Key = 0;
    TCustomPanel::KeyPress(Key);
  }
};

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = new TForm(Application);
    form->SetBounds(0, 0, 300, 200);
    panel = new TKeyPanel(form);
    panel->SetParent(form);
    edit = new TEdit(form);
    edit->SetParent(form);
    edit->SetTop(60);
    form->Show();
  }
  void TearDown() override { form->Free(); }
  QLineEdit* LineEdit() { return static_cast<QLineEdit*>(edit->Peer()); }
  // One key event carrying text, the way a keyboard with that letter sends it.
  static void TypeChar(QWidget* w, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
    QCoreApplication::sendEvent(w, &press);
  }

  TForm* form = nullptr;
  TKeyPanel* panel = nullptr;
  TEdit* edit = nullptr;
};

TEST_F(KeyboardTest, KeyDownSeesTheVirtualKeyCodes) {
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    TKey vk;
    TShiftState shift;
  };
  const Case cases[] = {
      {Qt::Key_Return, Qt::NoModifier, VK_RETURN, 0},   {Qt::Key_Enter, Qt::KeypadModifier, VK_RETURN, 0},
      {Qt::Key_Escape, Qt::NoModifier, VK_ESCAPE, 0},   {Qt::Key_Home, Qt::NoModifier, VK_HOME, 0},
      {Qt::Key_End, Qt::NoModifier, VK_END, 0},         {Qt::Key_Left, Qt::NoModifier, VK_LEFT, 0},
      {Qt::Key_Up, Qt::NoModifier, VK_UP, 0},           {Qt::Key_Right, Qt::NoModifier, VK_RIGHT, 0},
      {Qt::Key_Down, Qt::ShiftModifier, VK_DOWN, ssShift}, {Qt::Key_PageUp, Qt::NoModifier, VK_PRIOR, 0},
      {Qt::Key_PageDown, Qt::NoModifier, VK_NEXT, 0},   {Qt::Key_Insert, Qt::NoModifier, VK_INSERT, 0},
      {Qt::Key_Delete, Qt::ControlModifier, VK_DELETE, ssCtrl}, {Qt::Key_Backspace, Qt::NoModifier, VK_BACK, 0},
      {Qt::Key_F2, Qt::NoModifier, VK_F2, 0},           {Qt::Key_F12, Qt::AltModifier, VK_F12, ssAlt},
      {Qt::Key_A, Qt::NoModifier, 'A', 0},              {Qt::Key_7, Qt::NoModifier, '7', 0},
      {Qt::Key_7, Qt::KeypadModifier, VK_NUMPAD0 + 7, 0}, {Qt::Key_Space, Qt::NoModifier, VK_SPACE, 0},
  };
  for (const Case& c : cases) {
    panel->downs.clear();
    QTest::keyClick(panel->Peer(), c.key, c.mods);
    // A held Shift, Ctrl or Alt is a key of its own first.
    const std::size_t expected = (c.mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) ? 2 : 1;
    ASSERT_EQ(panel->downs.size(), expected) << c.key;
    if (expected == 2) {
      const TKey modifier = panel->downs[0].first;
      EXPECT_TRUE(modifier == VK_SHIFT || modifier == VK_CONTROL || modifier == VK_MENU) << modifier;
    }
    EXPECT_EQ(panel->downs.back().first, c.vk) << c.key;
    EXPECT_EQ(panel->downs.back().second, c.shift) << c.key;
  }
  // Enter and Escape are characters too (13 and 27).
  panel->chars.clear();
  QTest::keyClick(panel->Peer(), Qt::Key_Return);
  QTest::keyClick(panel->Peer(), Qt::Key_Escape);
  EXPECT_EQ(panel->chars, std::u32string(U"\r\x1b"));
}

TEST_F(KeyboardTest, KeyPressCanSwallowOrReplaceCharactersBeforeTheEditSeesThem) {
  std::u32string seen;
  edit->OnKeyPress = [&](TObject*, TKeyChar& key) {
    seen.push_back(key);
    if (key == U'x') key = 0;           // swallowed
    if (key == U'q') key = U'Q';        // replaced
  };
  QTest::keyClicks(edit->Peer(), "axqb");
  EXPECT_EQ(edit->Text(), "aQb");
  EXPECT_EQ(seen, std::u32string(U"axqb"));

  // Swallowing in KeyDown drops the whole key: Backspace deletes nothing.
  edit->OnKeyDown = [](TObject*, TKey& key, TShiftState) {
    if (key == VK_BACK) key = 0;
  };
  QTest::keyClick(edit->Peer(), Qt::Key_Backspace);
  EXPECT_EQ(edit->Text(), "aQb");
  QTest::keyClick(edit->Peer(), Qt::Key_Left);  // other keys still work
  QTest::keyClick(edit->Peer(), Qt::Key_Delete);
  EXPECT_EQ(edit->Text(), "aQ");
}

TEST_F(KeyboardTest, NonAsciiCharactersArriveWholeFromKeysAndInputMethods) {
  std::u32string seen;
  edit->OnKeyPress = [&](TObject*, TKeyChar& key) { seen.push_back(key); };
  TypeChar(edit->Peer(), QString::fromUtf8("é"));
  TypeChar(edit->Peer(), QString::fromUtf8("中"));
  TypeChar(edit->Peer(), QString::fromUtf8("😀"));  // outside the basic plane: one character
  EXPECT_EQ(seen, std::u32string(U"é中😀"));
  EXPECT_EQ(edit->Text(), "é中😀");
  EXPECT_EQ(KeyCharToUtf8(seen[1]), "中");

  // Text committed by an input method goes through KeyPress one character
  // at a time, and a swallowed one stays out.
  seen.clear();
  edit->OnKeyPress = [&](TObject*, TKeyChar& key) {
    seen.push_back(key);
    if (key == U'料') key = 0;
  };
  QInputMethodEvent commit;
  commit.setCommitString(QString::fromUtf8("資料庫"));
  QCoreApplication::sendEvent(edit->Peer(), &commit);
  EXPECT_EQ(seen, std::u32string(U"資料庫"));
  EXPECT_EQ(edit->Text(), "é中😀資庫");
  EXPECT_EQ(edit->SelStart(), 5);  // the caret counts characters, not UTF-16 units
}

TEST_F(KeyboardTest, AnEditorForwardsItsKeysToTheControlThatHoldsIt) {
  edit->SetParent(panel);
  edit->OnKeyDown = TKeyEvent([this](TObject* s, TKey& k, TShiftState sh) { panel->EditorKeyDown(s, k, sh); });
  edit->OnKeyPress = TKeyPressEvent([this](TObject* s, TKeyChar& k) { panel->EditorKeyPress(s, k); });
  QTest::keyClicks(edit->Peer(), "a1b2");
  QTest::keyClick(edit->Peer(), Qt::Key_Down);
  EXPECT_EQ(edit->Text(), "ab");  // the panel swallowed the digits
  EXPECT_EQ(panel->chars, std::u32string(U"a1b2"));
  ASSERT_EQ(panel->downs.size(), 5u);
  EXPECT_EQ(panel->downs[1].first, '1');
  EXPECT_EQ(panel->downs[4].first, VK_DOWN);
}

TEST_F(KeyboardTest, KeyPreviewLetsTheFormSeeKeysFirst) {
  std::vector<std::string> order;
  form->SetKeyPreview(true);
  form->OnKeyPress = [&](TObject*, TKeyChar& key) {
    order.push_back("form");
    if (key == U'!') key = 0;
  };
  edit->OnKeyPress = [&](TObject*, TKeyChar&) { order.push_back("edit"); };
  QTest::keyClicks(edit->Peer(), "a!");
  EXPECT_EQ(order, (std::vector<std::string>{"form", "edit", "form"}));
  EXPECT_EQ(edit->Text(), "a");
}

TEST_F(KeyboardTest, MouseDownSeesButtonShiftAndPositionWithinTheControl) {
  panel->SetBounds(20, 10, 100, 40);
  int clicks = 0;
  panel->OnClick = [&](TObject*) { ++clicks; };
  QTest::mousePress(panel->Peer(), Qt::RightButton, Qt::ControlModifier, QPoint(12, 7));
  QTest::mouseRelease(panel->Peer(), Qt::RightButton, Qt::ControlModifier, QPoint(12, 7));
  QTest::mouseClick(panel->Peer(), Qt::LeftButton, Qt::ShiftModifier, QPoint(50, 30));
  ASSERT_EQ(panel->presses.size(), 2u);
  EXPECT_EQ(panel->presses[0].button, mbRight);
  EXPECT_EQ(panel->presses[0].shift, ssCtrl | ssRight);
  EXPECT_EQ(panel->presses[0].x, 12);
  EXPECT_EQ(panel->presses[0].y, 7);
  EXPECT_EQ(panel->presses[1].button, mbLeft);
  EXPECT_EQ(panel->presses[1].shift, ssShift | ssLeft);
  EXPECT_EQ(clicks, 1);  // only the left button clicks

  // A press on a control inside the panel is that control's, not the panel's.
  auto* label = new TLabel(form);
  label->SetParent(panel);
  label->SetCaption("Inside");
  QTest::mouseClick(label->Peer(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
  EXPECT_EQ(panel->presses.size(), 2u);
  EXPECT_EQ(clicks, 1);
}

}  // namespace
