// The navigator: its ten buttons and their pictures, the clicks framed by
// their events, the delete confirmation answered through the dialog seam,
// binding to a data source, the fixed height, the picture and caption
// properties, and how it looks. Against the recording fake engine.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <set>

#include "controls/NavGlyphs.h"
#include "core/Exceptions.h"
#include "tests/controls/ControlsTestSupport.h"
#include "ui/Render.h"

using namespace qdb;
using namespace qdb::testing;

namespace {

class Navigator : public FakeTableForm {
 protected:
  void SetUp() override {
    FakeTableForm::SetUp();
    nav = AddNavigator("Nav1");
    engine().SetObserver([this](const test::EngineCall& call) {
      if (!test::RecordingEngine::IsQuery(call.name)) log.push_back(call.name);
    });
    nav->OnBeforeNavBtnClick = [this](TComponent* sender, std::string name) { Event("before", sender, name); };
    nav->OnAfterNavBtnClick = [this](TComponent* sender, std::string name) {
      Event("after", sender, name);
      // Whatever the navigator does to its buttons after this event shows.
      nav->SetButtonsEnabled(false, false, false, false, false, false, false, false, false, false);
    };
  }
  void TearDown() override {
    engine().SetObserver(nullptr);
    FakeTableForm::TearDown();
  }
  void Event(const char* kind, TComponent* sender, const std::string& name) {
    std::string entry = std::string(kind) + " " + name;
    if (sender != clicked) entry += " (from another sender)";
    log.push_back(entry);
  }
  Strings Click(TNavButton which) {
    log.clear();
    TNavBtn* button = nav->Button(which);
    clicked = button;
    button->Click();
    return log;
  }

  TQuorvelDBNavigator* nav = nullptr;
  TComponent* clicked = nullptr;
  Strings log;
};

TEST_F(Navigator, TenButtonsStandInTheirPlacesWithTheirCaptionsAndTwoImagePictures) {
  EXPECT_EQ(nav->Width(), 630);
  EXPECT_EQ(nav->Height(), 31);
  EXPECT_EQ(nav->Caption(), " ");
  EXPECT_EQ(nav->Color(), static_cast<TColor>(11859442));
  EXPECT_EQ(nav->BevelInner(), bvLowered);
  EXPECT_EQ(nav->BevelOuter(), bvRaised);
  EXPECT_TRUE(nav->ConfirmDelete());

  struct Place {
    TNavButton which;
    const char* caption;
    int left;
  };
  const Place places[] = {{nbFirst, "First", 2},     {nbPrior, "Prior", 63},  {nbNext, "Next", 123},
                          {nbLast, "Last", 183},     {nbAdd, "Insert", 266},  {nbEdit, "Edit", 326},
                          {nbDelete, "Delete", 386}, {nbQuery, "Query", 446}, {nbSave, "Post", 506},
                          {nbCancel, "Cancel", 566}};
  std::set<std::string> pictures;
  for (const Place& p : places) {
    SCOPED_TRACE(p.caption);
    TNavBtn* b = nav->Button(p.which);
    EXPECT_EQ(b->Caption(), p.caption);
    EXPECT_EQ(b->Left(), p.left);
    EXPECT_EQ(b->Top(), 2);
    EXPECT_EQ(b->Width(), 60);
    EXPECT_EQ(b->Height(), 28);
    EXPECT_EQ(b->Parent(), nav);
    EXPECT_EQ(b->Owner(), nullptr);  // never stored as a component of its own
    EXPECT_EQ(b->NumGlyphs(), 2);
    // Two images side by side on a ground the button leaves transparent;
    // the disabled image is not the enabled one.
    const QImage& image = b->Glyph().Image();
    ASSERT_EQ(image.size(), QSize(2 * kNavGlyphSize, kNavGlyphSize));
    EXPECT_EQ(b->Glyph().TransparentColor(), RGB(255, 0, 255));
    EXPECT_NE(image.copy(0, 0, kNavGlyphSize, kNavGlyphSize),
              image.copy(kNavGlyphSize, 0, kNavGlyphSize, kNavGlyphSize));
    pictures.insert(b->Glyph().Data());
  }
  EXPECT_EQ(pictures.size(), 10u);  // every button has a picture of its own
  EXPECT_EQ(nav->BtnCancel()->Left() + nav->BtnCancel()->Width(), 626);
}

TEST_F(Navigator, ClicksRunTheirEngineOperationBetweenEventsNamingTheButton) {
  engine().SetRecNo(2);
  struct Step {
    TNavButton which;
    Strings log;
    const char* flags;  // the buttons once the click is over
    int recNo;
  };
  // The moves set the buttons themselves after their After event; the
  // other buttons leave that to the engine's notifications, which come
  // before it.
  const Step steps[] = {
      {nbFirst, {"before First", "First", "after First"}, "0111111100", 1},
      {nbNext, {"before Next", "Next", "after Next"}, "1111111100", 2},
      {nbLast, {"before Last", "Last", "after Last"}, "1110111100", 3},
      {nbPrior, {"before Prior", "Prior", "after Prior"}, "1111111100", 2},
      {nbQuery, {"before Query", "after Query"}, "0000000000", 2},
      {nbEdit, {"before Edit", "Edit", "after Edit"}, "0000000000", 2},
      {nbCancel, {"before Cancel", "Cancel", "after Cancel"}, "0000000000", 2},
      {nbAdd, {"before Add", "Append", "after Add"}, "0000000000", 2},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.log.front());
    EXPECT_EQ(Click(s.which), s.log);
    EXPECT_EQ(Flags(*nav), s.flags);
    EXPECT_EQ(engine().RecNo(), s.recNo);
  }
  EXPECT_EQ(engine().State(), "Insert");
  engine().SetFieldValue("ID", "004");
  EXPECT_EQ(Click(nbSave), (Strings{"before Post", "Post", "after Post"}));
  EXPECT_EQ(engine().State(), "Browse");
  EXPECT_EQ(engine().Rows().size(), 4u);
}

TEST_F(Navigator, DeleteAsksFirstAndDeletesOnlyOnYes) {
  {
    TDialogScript script;
    script.Answer(mrNo);
    EXPECT_EQ(Click(nbDelete), (Strings{"before Delete", "after Delete"}));
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].Text, "確定要刪除資料??");
    EXPECT_EQ(script.Shown()[0].Buttons, mbYesNo);
    EXPECT_EQ(script.Shown()[0].Type, mtConfirmation);
    EXPECT_EQ(engine().Rows().size(), 3u);

    script.Answer(mrYes);
    EXPECT_EQ(Click(nbDelete), (Strings{"before Delete", "Delete", "after Delete"}));
    EXPECT_EQ(engine().Rows().size(), 2u);
    EXPECT_EQ(engine().Rows()[0][0], "002");
  }
  // Without confirmation the record goes at once, and nobody is asked.
  TDialogScript none;
  nav->SetConfirmDelete(false);
  EXPECT_EQ(Click(nbDelete), (Strings{"before Delete", "Delete", "after Delete"}));
  EXPECT_TRUE(none.Shown().empty());
  EXPECT_EQ(engine().Rows().size(), 1u);
}

TEST_F(Navigator, AClickWithoutADatasetDoesNothingAndAFailingCallSkipsWhatFollows) {
  auto* empty = new TQuorvelDataSource(form);
  nav->SetDataSource(empty);
  for (int i = 0; i < kNavButtonCount; ++i) EXPECT_EQ(Click(static_cast<TNavButton>(i)), Strings{});
  nav->SetDataSource(nullptr);
  EXPECT_EQ(Click(nbNext), Strings{});
  nav->SetDataSource(source);

  // The failing call raises out of the click: no After event, no update.
  engine().FailOnce("Next", "the disk is gone");
  nav->SetButtonsEnabled(true, false, true, false, true, false, true, false, true, false);
  EXPECT_THROW(Click(nbNext), EEngineError);
  EXPECT_EQ(log, (Strings{"before Next", "Next"}));
  EXPECT_EQ(Flags(*nav), "1010101010");

  // A post the engine refuses (no key) raises the same way.
  engine().Append();
  EXPECT_THROW(Click(nbSave), EEngineError);
  EXPECT_EQ(log, (Strings{"before Post", "Post"}));
  EXPECT_EQ(engine().State(), "Insert");
}

TEST_F(Navigator, BindingTakesTheSourcesButtonsAndUnbindingLeavesThemAsTheyWere) {
  auto* other = new TQuorvelDBNavigator(form);
  EXPECT_EQ(Flags(*other), "1111111111");
  other->SetDataSource(source);
  EXPECT_EQ(Flags(*other), "0111111100");
  EXPECT_EQ(source->IndexOfControl(other), 1);

  // Unbinding in "Edit": the old source sets the buttons one last time.
  engine().Edit();
  other->SetButtonsEnabled(true, true, true, true, true, true, true, true, true, true);
  other->SetDataSource(nullptr);
  EXPECT_EQ(Flags(*other), "0000000011");
  EXPECT_EQ(source->IndexOfControl(other), -1);
  engine().Cancel();
  EXPECT_EQ(Flags(*other), "0000000011");
}

TEST_F(Navigator, HeightStaysAt31WhileTheWidthIsFree) {
  int resizeEvents = 0;
  nav->OnResize = [&](TObject*) { ++resizeEvents; };
  nav->SetHeight(50);
  EXPECT_EQ(nav->Height(), 31);
  nav->SetBounds(5, 6, 900, 3);
  EXPECT_EQ(nav->Left(), 5);
  EXPECT_EQ(nav->Width(), 900);
  EXPECT_EQ(nav->Height(), 31);
  EXPECT_EQ(nav->BtnFirst()->Left(), 2);
  EXPECT_EQ(nav->BtnCancel()->Left(), 566);
  EXPECT_EQ(resizeEvents, 0);
}

TEST_F(Navigator, PictureAndCaptionPropertiesAreTheButtonsOwn) {
  const TClassInfo& info = nav->ClassType();
  const TPropInfo* addCaption = info.FindProperty("BtnAddCaption");
  ASSERT_NE(addCaption, nullptr);
  EXPECT_EQ(std::get<std::string>(addCaption->Get(*nav)), "Insert");
  addCaption->Set(*nav, std::string("新增"));
  EXPECT_EQ(nav->BtnAdd()->Caption(), "新增");
  nav->BtnSave()->SetCaption("Store");
  EXPECT_EQ(std::get<std::string>(info.FindProperty("BtnSaveCaption")->Get(*nav)), "Store");

  const TPropInfo* queryPic = info.FindProperty("BtnQueryPic");
  ASSERT_NE(queryPic, nullptr);
  EXPECT_EQ(queryPic->Object(*nav), &nav->BtnQuery()->Glyph());

  // Setting a picture copies it: later changes to the source stay there.
  TBitmap picture;
  picture.SetSize(20, 10);
  nav->SetButtonPic(nbQuery, &picture);
  EXPECT_EQ(nav->BtnQuery()->Glyph().Width(), 20);
  picture.SetSize(40, 10);
  EXPECT_EQ(nav->BtnQuery()->Glyph().Width(), 20);

  // Published in this order after the panel's own properties.
  Strings names;
  for (const TPropInfo* p : info.AllProperties()) names.push_back(p->Name);
  const auto first = std::find(names.begin(), names.end(), "ConfirmDelete");
  ASSERT_NE(first, names.end());
  Strings expected = {"ConfirmDelete", "DataSource"};
  for (const char* b : {"First", "Prior", "Next", "Last", "Add", "Edit", "Delete", "Query", "Save", "Cancel"})
    expected.push_back(std::string("Btn") + b + "Pic");
  for (const char* b : {"First", "Prior", "Next", "Last", "Add", "Edit", "Delete", "Query", "Save", "Cancel"})
    expected.push_back(std::string("Btn") + b + "Caption");
  expected.push_back("OnBeforeNavBtnClick");
  expected.push_back("OnAfterNavBtnClick");
  EXPECT_EQ(Strings(first, names.end()), expected);
}

// Counts the pixels of one colour inside a button's area of a rendering.
int CountColour(const QImage& image, const TNavBtn& button, QRgb colour) {
  int count = 0;
  for (int y = button.Top(); y < button.Top() + button.Height(); ++y)
    for (int x = button.Left(); x < button.Left() + button.Width(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) ++count;
  return count;
}

TEST_F(Navigator, EnabledButtonsShowTheirColouredPictureDisabledOnesTheGreyOne) {
  form->Show();
  // At the first record First is disabled, Next enabled.
  source->UpdateNavigators();
  ASSERT_EQ(Flags(*nav), "0111111100");
  const QImage image = RenderControl(*nav).convertToFormat(QImage::Format_RGB32);
  if (const char* dir = std::getenv("QDB_RENDER_DIR")) image.save(QString(dir) + "/navigator.png");
  ASSERT_EQ(image.width(), 630);
  const QRgb navy = qRgb(0, 0, 128);
  EXPECT_GT(CountColour(image, *nav->BtnNext(), navy), 20);
  EXPECT_EQ(CountColour(image, *nav->BtnFirst(), navy), 0);
  EXPECT_EQ(CountColour(image, *nav->BtnSave(), qRgb(0, 128, 0)), 0);
  EXPECT_GT(CountColour(image, *nav->BtnAdd(), qRgb(0, 128, 0)), 10);
  // The panel's own colour shows between the buttons.
  EXPECT_EQ(image.pixel(250, 15) & 0xFFFFFF, qRgb(242, 245, 180) & 0xFFFFFF);
}

}  // namespace
