// What the individual controls do: edits, combo boxes, list boxes, check
// boxes, radio groups, up-downs, bitmap buttons, popup menus, the file
// browser lists, and forms freeing themselves on close.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <vector>

#include "core/FormFile.h"
#include "ui/Application.h"
#include "ui/Buttons.h"
#include "ui/FileLists.h"
#include "ui/Forms.h"
#include "ui/ListControls.h"
#include "ui/Menus.h"
#include "ui/Panels.h"
#include "ui/SimpleControls.h"

using namespace qdb;

namespace {

// Each test gets a fresh form owned by Application and freed in TearDown. Controls made with Add
// are owned by that form, so freeing it frees them too.
class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = new TForm(Application);
    // A fixed 500 by 400 area, so the points the mouse tests click lie inside the shown form.
    form->SetBounds(0, 0, 500, 400);
  }
  // Free rather than delete, so that owned controls and anything holding free notifications are
  // told the form is going.
  void TearDown() override { form->Free(); }
  template <class T>
  T* Add() {
    auto* c = new T(form);
    // The owner passed to the constructor only decides who frees the control. SetParent places its
    // widget inside the form, which the mouse and key tests need once the form is shown.
    c->SetParent(form);
    return c;
  }
  // Sends a key press with key code 0 and only the text, so characters with no key of their own,
  // such as the CJK ones below, can be typed. No release event follows.
  static void TypeChar(QWidget* w, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
    QCoreApplication::sendEvent(w, &press);
  }
  TForm* form = nullptr;
};

// MaxLength counts characters, not bytes. The three CJK characters take nine bytes in UTF-8 and
// still fit, while "X", the fourth character, is refused and raises no OnChange, so there are
// three changes. SetText from code ignores the limit and still raises OnChange, giving the fourth
// change.
TEST_F(ControlsTest, EditLimitsTypingToMaxLengthCharactersButNotCode) {
  auto* edit = Add<TEdit>();
  int changes = 0;
  edit->OnChange = [&](TObject*) { ++changes; };
  edit->SetMaxLength(3);
  for (const char* ch : {"資", "料", "庫", "X"}) TypeChar(edit->Peer(), QString::fromUtf8(ch));
  EXPECT_EQ(edit->Text(), "資料庫");  // three characters, nine bytes
  EXPECT_EQ(changes, 3);
  edit->SetText("longer than three");  // code is not limited
  EXPECT_EQ(edit->Text(), "longer than three");
  EXPECT_EQ(changes, 4);
  // Positions count the emoji as one character, so in "a😀bc" index 2 is "b" and two characters
  // from there are "bc". Typing Z then replaces that selection.
  edit->SetText("a😀bc");
  edit->SetSelStart(2);
  EXPECT_EQ(edit->SelStart(), 2);
  edit->SetSelLength(2);
  EXPECT_EQ(edit->SelText(), "bc");
  edit->SetMaxLength(0);  // no limit
  TypeChar(edit->Peer(), "Z");
  EXPECT_EQ(edit->Text(), "a😀Z");
}

TEST_F(ControlsTest, ComboBoxStylesTextAndItems) {
  auto* combo = Add<TComboBox>();
  combo->Items().Add("VARCHAR");
  combo->Items().Add("INTEGER");
  // In a fixed list, text can only come from an item. Unknown text clears both the index and the
  // text, and an index past the end, 7 with two items, also gives -1.
  combo->SetStyle(csDropDownList);
  combo->SetText("INTEGER");  // a fixed list chooses the item with that text
  EXPECT_EQ(combo->ItemIndex(), 1);
  combo->SetText("DATE");
  EXPECT_EQ(combo->ItemIndex(), -1);
  EXPECT_EQ(combo->Text(), "");
  combo->SetItemIndex(7);
  EXPECT_EQ(combo->ItemIndex(), -1);

  // A user's choice raises OnClick, then OnChange (no OnSelect assigned);
  // choosing from code raises nothing.
  std::string events;
  combo->OnClick = [&](TObject*) { events += "click "; };
  combo->OnChange = [&](TObject*) { events += "change "; };
  // Setting the index from code raises no event. Only the Down key, moving from item 0 to item 1,
  // raises OnClick followed by OnChange.
  combo->SetItemIndex(0);
  EXPECT_EQ(events, "");
  QTest::keyClick(combo->Peer(), Qt::Key_Down);
  EXPECT_EQ(combo->ItemIndex(), 1);
  EXPECT_EQ(events, "click change ");

  // With the editable style and a MaxLength of 8, the first "+" fits after the seven-character
  // "VARCHAR" and the second is dropped. That is why there are two key presses but only one
  // change.
  combo->SetStyle(csDropDown);
  combo->SetItemIndex(0);
  combo->SetMaxLength(8);
  events.clear();
  int keyPresses = 0;
  combo->OnKeyPress = [&](TObject*, TKeyChar&) { ++keyPresses; };
  QTest::keyClicks(combo->Peer(), "++");
  EXPECT_EQ(keyPresses, 2);  // once each, though the box hands keys to its edit
  EXPECT_EQ(combo->Text(), "VARCHAR+");  // typed at the end, cut at MaxLength
  EXPECT_EQ(combo->ItemIndex(), -1);    // the text is no item any more
  EXPECT_EQ(events, "change ");
  combo->Items().Add("DATE");  // adding keeps the typed text
  EXPECT_EQ(combo->Text(), "VARCHAR+");
  // Adding an item leaves the typed text alone, but clearing every item empties it.
  combo->Items().Clear();  // emptying the list empties the box
  EXPECT_EQ(combo->Text(), "");
}

TEST_F(ControlsTest, ListBoxClicksSelectionAndItemHeight) {
  auto* list = Add<TListBox>();
  // The list is 100 pixels high, with room for six rows of 16.
  list->SetBounds(0, 0, 120, 100);
  list->SetItemHeight(16);
  for (const char* s : {"one", "two", "three"}) list->Items().Add(s);
  form->Show();
  int clicks = 0;
  list->OnClick = [&](TObject*) { ++clicks; };
  auto* widget = static_cast<QListWidget*>(list->Peer());
  EXPECT_EQ(widget->visualItemRect(widget->item(1)).height(), 16);
  // With ItemHeight 16, row 1 covers y 16 to 31, so y=20 falls in it.
  EXPECT_EQ(list->ItemAtPos(5, 20), 1);

  QTest::mouseClick(widget->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 20));
  EXPECT_EQ(list->ItemIndex(), 1);
  EXPECT_EQ(clicks, 1);  // once, though both the row and the click changed
  QTest::mouseClick(widget->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 20));
  EXPECT_EQ(clicks, 2);  // a click on the chosen item still clicks
  QTest::keyClick(widget, Qt::Key_Down);
  EXPECT_EQ(list->ItemIndex(), 2);
  EXPECT_EQ(clicks, 3);
  list->SetItemIndex(0);  // from code: no click
  EXPECT_EQ(clicks, 3);
  list->SetItemIndex(-1);
  EXPECT_EQ(list->ItemIndex(), -1);

  // Selected for index 3, with only three items, is out of range and throws EListError. Once
  // Sorted is set, "Alpha" is put before "one", "three" and "two".
  list->SetMultiSelect(true);
  list->SetSelected(0, true);
  list->SetSelected(2, true);
  EXPECT_EQ(list->SelCount(), 2);
  EXPECT_TRUE(list->Selected(2));
  EXPECT_THROW(list->Selected(3), EListError);
  list->SetSorted(true);
  list->Items().Add("Alpha");
  EXPECT_EQ(list->Items().Strings(0), "Alpha");
}

// OnClick handlers read ItemIndex: a mouse click must show them the clicked
// item, as a move with the keys shows them the item moved to.
TEST_F(ControlsTest, ListBoxClickSeesTheItemClicked) {
  auto* list = Add<TListBox>();
  list->SetBounds(0, 0, 120, 100);
  // Twenty rows of 16 pixels do not fit in 100 pixels, so clickRow scrolls the row into view
  // before clicking its centre.
  list->SetItemHeight(16);
  for (int i = 0; i < 20; ++i) list->Items().Add("item " + std::to_string(i));
  form->Show();
  std::vector<int> seen;
  list->OnClick = [&](TObject*) { seen.push_back(list->ItemIndex()); };
  auto* widget = static_cast<QListWidget*>(list->Peer());
  auto clickRow = [&](int row) {
    widget->scrollToItem(widget->item(row));
    QTest::mouseClick(widget->viewport(), Qt::LeftButton, Qt::NoModifier,
                      widget->visualItemRect(widget->item(row)).center());
  };

  // Tabbing in makes the first row current without choosing it.
  widget->setFocus(Qt::TabFocusReason);
  // Focus that comes by Tab makes row 0 current but does not choose it, so there is no OnClick and
  // the first Down moves to row 1.
  ASSERT_TRUE(widget->hasFocus());
  EXPECT_TRUE(seen.empty());
  QTest::keyClick(widget, Qt::Key_Down);
  EXPECT_EQ(seen, std::vector<int>{1});
  seen.clear();
  clickRow(1);
  QTest::keyClick(widget, Qt::Key_Down);
  clickRow(0);
  clickRow(0);  // the chosen item again
  clickRow(17);  // after scrolling
  QTest::keyClick(widget, Qt::Key_Up);
  // Click 1, Down to 2, click 0 twice (the second click on a row already chosen still raises
  // OnClick), click 17 after scrolling, then Up to 16.
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 0, 0, 17, 16}));
}

TEST_F(ControlsTest, CheckBoxAndRadioGroupClickWhenTheirStateChanges) {
  auto* check = Add<TCheckBox>();
  int checkClicks = 0;
  check->OnClick = [&](TObject*) { ++checkClicks; };
  // Only the first SetChecked changes the state, so it raises one OnClick. The mouse click
  // unchecks the box and raises the second.
  check->SetChecked(true);
  check->SetChecked(true);
  form->Show();
  QTest::mouseClick(check->Peer(), Qt::LeftButton, Qt::NoModifier, QPoint(6, 8));
  EXPECT_FALSE(check->Checked());
  EXPECT_EQ(checkClicks, 2);
  // Grayed is refused here and the state becomes unchecked instead.
  check->SetState(cbGrayed);  // not allowed: unchecked instead
  EXPECT_EQ(check->State(), cbUnchecked);

  auto* group = Add<TRadioGroup>();
  group->SetBounds(0, 50, 200, 60);
  group->SetColumns(2);
  for (const char* s : {"NULL", "NOT NULL", "Third"}) group->Items().Add(s);
  std::vector<int> clicked;
  group->OnClick = [&](TObject*) { clicked.push_back(group->ItemIndex()); };
  // Unlike the combo box, the radio group raises OnClick for changes made from code. The repeated
  // 1 raises nothing, and 9 is clamped to the last item, 2. The mouse click on button 0 then adds
  // 0.
  group->SetItemIndex(1);
  group->SetItemIndex(1);
  group->SetItemIndex(9);  // past the end: the last one
  const auto buttons = group->Peer()->findChildren<QRadioButton*>();
  ASSERT_EQ(buttons.size(), 3);
  QTest::mouseClick(buttons[0], Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
  EXPECT_EQ(clicked, (std::vector<int>{1, 2, 0}));
  EXPECT_TRUE(buttons[0]->isChecked());
  // Two columns, filled top to bottom: the third item heads the second one.
  EXPECT_EQ(buttons[1]->x(), buttons[0]->x());
  // Three items in two columns give two rows per column, so item 1 sits below item 0 and item 2
  // starts the second column.
  EXPECT_GT(buttons[1]->y(), buttons[0]->y());
  EXPECT_GT(buttons[2]->x(), buttons[0]->x());
  group->SetItemIndex(-1);
  EXPECT_FALSE(buttons[0]->isChecked());
}

TEST_F(ControlsTest, UpDownStepsFromTheAssociatesTextWithinItsRange) {
  auto* edit = Add<TEdit>();
  edit->SetBounds(20, 30, 55, 21);
  auto* updown = Add<TUpDown>();
  updown->SetMin(5);
  updown->SetMax(2048);
  updown->SetAssociate(edit);
  // The edit spans Left 20 plus Width 55, so its right edge is at 75, where the up-down is placed
  // at the edit's Top and Height. Associating also writes Min, 5, into the edit.
  EXPECT_EQ(updown->Left(), 75);  // at the associate's right edge, as tall as it
  EXPECT_EQ(updown->Top(), 30);
  EXPECT_EQ(updown->Height(), 21);
  EXPECT_EQ(edit->Text(), "5");
  updown->Step(btPrev);
  EXPECT_EQ(updown->Position(), 5);  // not below Min
  edit->SetText("999");  // typed over
  std::vector<TUDBtnType> clicks;
  updown->OnClick = [&](TObject*, TUDBtnType b) { clicks.push_back(b); };
  // The next step starts from the edit's text "999", giving 1000.
  updown->Step(btNext);
  EXPECT_EQ(edit->Text(), "1,000");  // Thousands separates by default
  updown->Step(btNext);
  EXPECT_EQ(updown->Position(), 1001);
  updown->SetThousands(false);
  EXPECT_EQ(edit->Text(), "1001");
  QTest::keyClick(edit->Peer(), Qt::Key_Up);  // ArrowKeys
  EXPECT_EQ(updown->Position(), 1002);
  updown->SetPosition(4000);
  EXPECT_EQ(updown->Position(), 2048);
  updown->SetWrap(true);
  updown->Step(btNext);
  EXPECT_EQ(updown->Position(), 5);
  updown->OnChanging = [](TObject*, bool& allow) { allow = false; };
  updown->Step(btNext);
  EXPECT_EQ(updown->Position(), 5);
  // The four entries come from the four Step calls made after the handler was set, including the
  // one OnChanging refused. The arrow key adds none.
  EXPECT_EQ(clicks, (std::vector<TUDBtnType>{btNext, btNext, btNext, btNext}));
}

TEST_F(ControlsTest, BitBtnGlyphsSplitIntoNormalAndDisabledImagesAndTravelInForms) {
  TBitmap glyph;
  glyph.SetSize(20, 10);
  glyph.Canvas().Brush().SetColor(clLime);  // background, taken as transparent
  // The 20 by 10 glyph with NumGlyphs 2 splits into two 10 by 10 images: the blue square on the
  // left becomes the normal image and the gray one on the right the disabled image. The lime
  // corner pixel comes out with alpha 0.
  glyph.Canvas().FillRect(Rect(0, 0, 20, 10));
  glyph.Canvas().Brush().SetColor(clBlue);
  glyph.Canvas().FillRect(Rect(2, 2, 8, 8));
  glyph.Canvas().Brush().SetColor(clGray);
  glyph.Canvas().FillRect(Rect(12, 2, 18, 8));
  auto* button = Add<TBitBtn>();
  button->SetName("BitBtn1");
  button->SetNumGlyphs(2);
  button->SetGlyph(&glyph);
  const QIcon icon = static_cast<QPushButton*>(button->Peer())->icon();
  const QImage normal = icon.pixmap(QSize(10, 10), QIcon::Normal).toImage();
  const QImage disabled = icon.pixmap(QSize(10, 10), QIcon::Disabled).toImage();
  EXPECT_EQ(normal.pixelColor(5, 5), QColor(0, 0, 255));
  EXPECT_EQ(disabled.pixelColor(5, 5), QColor(128, 128, 128));
  EXPECT_EQ(normal.pixelColor(0, 0).alpha(), 0);

  form->SetName("Form1");
  // The glyph travels in the text as Glyph.Data, and reading the text into an unowned form gives
  // back the same image. That copy form must be freed explicitly.
  const std::string text = WriteForm(*form);
  EXPECT_NE(text.find("Glyph.Data = {"), std::string::npos);
  TForm* copy = new TForm(nullptr);
  copy->ReadForm(text, Application->Classes());
  auto* read = dynamic_cast<TBitBtn*>(copy->FindComponent("BitBtn1"));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->Glyph().Image(), glyph.Image());
  EXPECT_EQ(read->NumGlyphs(), 2);
  copy->Free();
}

TEST_F(ControlsTest, PopupMenusShowForTheirControlAndClickTheirItems) {
  auto* menu = new TPopupMenu(form);
  auto* copy = new TMenuItem(form);
  copy->SetCaption("Copy");
  auto* more = new TMenuItem(form);
  more->SetCaption("More");
  auto* deeper = new TMenuItem(form);
  deeper->SetCaption("Deeper");
  menu->Items()->Add(copy);
  menu->Items()->Add(more);
  more->Add(deeper);
  std::vector<std::string> clicked;
  // Handlers go only on the two top-level items, so triggering "Deeper" adds nothing to clicked.
  for (int i = 0; i < menu->Items()->Count(); ++i)
    menu->Items()->Items(i)->OnClick = [&](TObject* s) { clicked.push_back(static_cast<TMenuItem*>(s)->Caption()); };
  auto* edit = Add<TEdit>();
  edit->SetPopupMenu(menu);
  int popups = 0;
  menu->OnPopup = [&](TObject*) { ++popups; };
  form->Show();

  // A context-menu event on the edit's widget shows the menu, raises OnPopup and records the edit
  // as PopupComponent.
  QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(5, 5), edit->Peer()->mapToGlobal(QPoint(5, 5)));
  QCoreApplication::sendEvent(edit->Peer(), &rightClick);
  EXPECT_EQ(popups, 1);
  EXPECT_TRUE(menu->Menu()->isVisible());
  EXPECT_EQ(menu->PopupComponent(), edit);
  // Hidden so the open menu does not stay up for the rest of the test.
  menu->Menu()->hide();

  copy->Action()->trigger();
  deeper->Action()->trigger();  // a sub-item has its own (unassigned) handler
  EXPECT_EQ(clicked, (std::vector<std::string>{"Copy"}));
  EXPECT_EQ(more->Action()->menu()->actions().size(), 1);
  EXPECT_EQ(deeper->Parent(), more);

  // The items are owned by the form, so freeing "Deeper" lowers the form's component count by one.
  const int owned = form->ComponentCount();
  more->Clear();  // frees the sub-item
  EXPECT_EQ(form->ComponentCount(), owned - 1);
  EXPECT_EQ(more->Count(), 0);
  EXPECT_EQ(more->Action()->menu(), nullptr);
  // Freeing the menu notifies the edit, which drops its reference to it.
  menu->Free();  // the edit forgets the menu
  EXPECT_EQ(edit->PopupMenu(), nullptr);
}

TEST_F(ControlsTest, FileBrowserListsFollowEachOther) {
  QTemporaryDir dir;
  for (const char* name : {"SystemMenu.XDB", "lower.xdb", "Schema.SFD", "notes.txt"}) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
  auto* files = Add<TFileListBox>();
  auto* dirs = Add<TDirectoryListBox>();
  auto* label = Add<TLabel>();
  dirs->SetFileList(files);
  dirs->SetDirLabel(label);
  int changes = 0;
  dirs->OnChange = [&](TObject*) { ++changes; };
  // canonicalPath resolves any symlinks in the temporary path so it can be compared with the
  // directories the lists report.
  const std::string root = QDir(dir.path()).canonicalPath().toStdString();
  dirs->SetDirectory(root);
  EXPECT_EQ(files->Directory(), root);
  EXPECT_EQ(label->Caption(), root);
  EXPECT_EQ(changes, 1);

  files->SetMask("*.XDB");  // letter case does not matter
  // The mask matches "lower.xdb" as well as "SystemMenu.XDB". "lower" is listed first, an order
  // that ignores letter case.
  EXPECT_EQ(files->Items().ToVector(), (std::vector<std::string>{"lower.xdb", "SystemMenu.XDB"}));
  files->SetMask("*.SFD;*.XDB");
  EXPECT_EQ(files->Items().Count(), 3);
  files->SetMask("*.*");
  // "*.*" gives four entries: the files only, without the "sub" folder.
  EXPECT_EQ(files->Items().Count(), 4);
  EXPECT_EQ(files->FileName(), "");
  files->SetFileName(root + "/Schema.SFD");
  EXPECT_EQ(files->FileName(), root + "/Schema.SFD");

  // The folders from the root down, then the sub-folders; opening one moves
  // the file list there.
  const int last = dirs->Items().Count() - 1;
  EXPECT_EQ(dirs->Items().Strings(last), "sub");
  // Items run from "/" down through each folder of root, so the item before "sub" is root itself.
  EXPECT_EQ(dirs->GetItemPath(0), "/");
  EXPECT_EQ(dirs->GetItemPath(last - 1), root);
  dirs->SetItemIndex(last);
  dirs->OpenCurrent();
  EXPECT_EQ(files->Directory(), root + "/sub");
  EXPECT_EQ(files->Items().Count(), 0);
  EXPECT_EQ(changes, 2);

  auto* drives = Add<TDriveComboBox>();
  drives->SetDirList(dirs);
  EXPECT_EQ(drives->Roots().front(), "/");
  // The roots offered start with "/", and none of them lies under /proc.
  for (const std::string& r : drives->Roots()) EXPECT_NE(r.rfind("/proc", 0), 0u) << r;
  drives->SetDrive("/");
  EXPECT_EQ(dirs->Drive(), "/");
}

TEST_F(ControlsTest, AFormClosedWithCaFreeIsFreedOnceTheEventIsHandled) {
  auto* other = new TForm(Application);
  struct Watch : TComponent {
    using TComponent::TComponent;
    bool gone = false;
    void Notification(TComponent* c, TOperation op) override {
      TComponent::Notification(c, op);
      // Only opRemove for some other component counts. Watch has no owner and is told about
      // `other` only through FreeNotification.
      if (op == TOperation::opRemove && c != this) gone = true;
    }
  } watch(nullptr);
  watch.FreeNotification(other);
  other->OnClose = [](TObject*, TCloseAction& action) { action = caFree; };
  other->Show();
  other->Close();
  // With caFree, Close only queues the free. The form is freed when pending events are processed,
  // which is why it still exists here.
  EXPECT_FALSE(watch.gone);  // still there while its own event runs
  Application->ProcessMessages();
  EXPECT_TRUE(watch.gone);
}

}  // namespace
