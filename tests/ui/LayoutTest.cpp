// Geometry: aligned children, client areas of panels, group boxes and
// forms, scrolling controls, splitters, self-sizing labels, and fonts and
// colours taken from the parent.
#include <gtest/gtest.h>

#include <QTest>

#include "ui/Application.h"
#include "ui/Forms.h"
#include "ui/Panels.h"
#include "ui/SimpleControls.h"

using namespace qdb;

namespace {

class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = new TForm(Application);
    form->SetBorderStyle(bsNone);
    form->SetAutoScroll(false);
    form->SetBounds(0, 0, 400, 300);
  }
  void TearDown() override { form->Free(); }
  TPanel* AddPanel(TWinControl* parent, TAlign align, int w, int h) {
    auto* p = new TPanel(form);
    p->SetParent(parent);
    p->SetBounds(0, 0, w, h);
    p->SetAlign(align);
    return p;
  }
  static TRect Bounds(const TControl* c) { return c->BoundsRect(); }
  TForm* form = nullptr;
};

TEST_F(LayoutTest, AlignedChildrenShareTheClientAreaTopBottomLeftRightThenClient) {
  TPanel* client = AddPanel(form, alClient, 10, 10);
  TPanel* top = AddPanel(form, alTop, 10, 30);
  TPanel* bottom = AddPanel(form, alBottom, 10, 20);
  TPanel* left = AddPanel(form, alLeft, 50, 10);
  TPanel* right = AddPanel(form, alRight, 60, 10);
  EXPECT_EQ(Bounds(top), Rect(0, 0, 400, 30));
  EXPECT_EQ(Bounds(bottom), Rect(0, 280, 400, 300));
  EXPECT_EQ(Bounds(left), Rect(0, 30, 50, 280));
  EXPECT_EQ(Bounds(right), Rect(340, 30, 400, 280));
  EXPECT_EQ(Bounds(client), Rect(50, 30, 340, 280));

  form->SetClientWidth(500);  // the parent's size changes: all follow
  EXPECT_EQ(Bounds(right), Rect(440, 30, 500, 280));
  EXPECT_EQ(Bounds(client), Rect(50, 30, 440, 280));

  top->Hide();  // a hidden control gives up its room
  EXPECT_EQ(Bounds(left), Rect(0, 0, 50, 280));
  TPanel* secondTop = AddPanel(form, alTop, 10, 15);
  top->Show();  // top controls stack in the order of their positions,
  EXPECT_EQ(Bounds(top), Rect(0, 0, 500, 30));  // the earlier one first on a tie
  EXPECT_EQ(Bounds(secondTop), Rect(0, 30, 500, 45));
  EXPECT_EQ(Bounds(client), Rect(50, 45, 440, 280));
  secondTop->SetTop(-1);  // moved above: it goes first
  EXPECT_EQ(Bounds(secondTop), Rect(0, 0, 500, 15));
  EXPECT_EQ(Bounds(top), Rect(0, 15, 500, 45));
}

TEST_F(LayoutTest, PanelsAndGroupBoxesAlignInsideTheirBordersAndCaption) {
  TPanel* panel = AddPanel(form, alNone, 200, 100);
  panel->SetBorderWidth(2);
  panel->SetBevelInner(bvLowered);  // with the raised outer bevel: 1 + 2 + 1
  TPanel* inner = AddPanel(panel, alClient, 10, 10);
  EXPECT_EQ(Bounds(inner), Rect(4, 4, 196, 96));
  panel->SetBevelOuter(bvNone);
  EXPECT_EQ(Bounds(inner), Rect(3, 3, 197, 97));

  auto* box = new TGroupBox(form);
  box->SetParent(form);
  box->SetBounds(0, 0, 177, 355);
  box->SetCaption("Directories");
  TPanel* bottom = AddPanel(box, alBottom, 10, 197);
  TPanel* fill = AddPanel(box, alClient, 10, 10);
  // Inside a 2-pixel frame, below a caption line of 13 pixels (the 8 point
  // font here): the layout of the fields editor's left column.
  EXPECT_EQ(Bounds(bottom), Rect(2, 156, 175, 353));
  EXPECT_EQ(Bounds(fill), Rect(2, 15, 175, 156));
}

TEST_F(LayoutTest, AFormsOuterSizeIsItsClientSizePlusTheFrameOfItsBorderStyle) {
  struct Case {
    TFormBorderStyle style;
    int dx, dy;
  };
  const Case cases[] = {{bsSizeable, 8, 27}, {bsDialog, 6, 25}, {bsSingle, 6, 25}, {bsToolWindow, 6, 22}, {bsNone, 0, 0}};
  for (const Case& c : cases) {
    form->SetBorderStyle(c.style);
    form->SetClientWidth(715);
    form->SetClientHeight(355);
    EXPECT_EQ(form->Width(), 715 + c.dx) << c.style;
    EXPECT_EQ(form->Height(), 355 + c.dy) << c.style;
    EXPECT_EQ(form->Peer()->size(), QSize(715, 355)) << c.style;  // the window is the client area
  }
  form->SetBorderStyle(bsSizeable);
  EXPECT_EQ(form->ClientWidth(), 715);  // a new border keeps the client size

  // A dialog border without border icons has no close, minimize or maximize
  // button; a sizeable one with the default icons has them all.
  EXPECT_TRUE(form->Peer()->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(form->Peer()->windowFlags() & Qt::WindowCloseButtonHint);
  form->SetBorderStyle(bsDialog);
  form->SetBorderIcons(0);
  const Qt::WindowFlags flags = form->Peer()->windowFlags();
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
  EXPECT_FALSE(flags & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(form->Peer()->minimumSize(), form->Peer()->maximumSize());  // not resizable

  form->SetPosition(poScreenCenter);
  form->Show();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(form->Left(), screen.x() + (screen.width() - form->Width()) / 2);
  EXPECT_EQ(form->Top(), screen.y() + (screen.height() - form->Height()) / 2);
}

TEST_F(LayoutTest, ScrollingMovesTheChildrenAndTheScrollBarsFollow) {
  auto* box = new TScrollBox(form);
  box->SetParent(form);
  box->SetBounds(0, 0, 104, 84);  // 100 x 80 inside its border
  auto* wide = new TPanel(form);
  wide->SetParent(box);
  wide->SetBounds(3, 0, 300, 20);
  auto* low = new TPanel(form);
  low->SetParent(box);
  low->SetBounds(10, 150, 50, 30);
  EXPECT_TRUE(box->HorzScrollBar().IsShown());
  EXPECT_TRUE(box->VertScrollBar().IsShown());
  EXPECT_EQ(box->HorzScrollBar().Range(), 303);
  EXPECT_EQ(box->VertScrollBar().Range(), 180);
  EXPECT_LT(box->ClientHeight(), 80);  // the bars take room

  box->ScrollInView(low);  // the low panel's bottom comes to the bottom edge
  EXPECT_EQ(low->Top() + low->Height(), box->ClientHeight());
  EXPECT_EQ(box->VertScrollBar().Position(), 150 - low->Top());
  EXPECT_EQ(wide->Top(), -box->VertScrollBar().Position());

  // Scrolled to the right, then back the way a grid returns to its left
  // edge: into view, then one pixel at a time to its margin of 3.
  box->HorzScrollBar().SetPosition(50);
  EXPECT_EQ(wide->Left(), -47);
  box->ScrollInView(wide);
  EXPECT_EQ(wide->Left(), 0);
  while (wide->Left() < 3) box->ScrollBy(1, 0);
  EXPECT_EQ(box->HorzScrollBar().Position(), 0);

  low->Free();  // the content shrinks: the view comes back to the top
  EXPECT_FALSE(box->VertScrollBar().IsShown());
  EXPECT_EQ(wide->Top(), 0);
}

TEST_F(LayoutTest, DraggingASplitterResizesTheControlBeforeItWithinLimits) {
  TPanel* left = AddPanel(form, alLeft, 100, 10);
  auto* splitter = new TSplitter(form);
  splitter->SetParent(form);
  splitter->SetLeft(100);
  TPanel* rest = AddPanel(form, alClient, 10, 10);
  EXPECT_EQ(splitter->FindControl(), left);
  int moved = 0;
  splitter->OnMoved = [&](TObject*) { ++moved; };
  form->Show();
  auto drag = [&](int dx) {
    QWidget* w = splitter->Peer();
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(1, 50));
    QMouseEvent move(QEvent::MouseMove, QPointF(1 + dx, 50), w->mapToGlobal(QPointF(1 + dx, 50)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &move);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(1 + dx, 50));
  };
  drag(40);
  EXPECT_EQ(left->Width(), 140);
  EXPECT_EQ(splitter->Left(), 140);
  EXPECT_EQ(rest->Left(), 143);
  drag(-500);
  EXPECT_EQ(left->Width(), splitter->MinSize());
  drag(1000);  // the filling control keeps its minimum too
  EXPECT_EQ(rest->Width(), splitter->MinSize());
  EXPECT_EQ(moved, 3);
}

TEST_F(LayoutTest, ALabelSizesItselfToItsText) {
  auto* label = new TLabel(form);
  label->SetParent(form);
  label->SetBounds(10, 10, 0, 0);
  label->SetCaption("Name");
  const int w = label->Width();
  EXPECT_GT(w, 10);
  EXPECT_EQ(label->Height(), 13);
  label->SetCaption("A much longer name");
  EXPECT_GT(label->Width(), w);
  label->SetCaption("Two\nlines");
  EXPECT_EQ(label->Height(), 26);

  label->SetCaption("Right");
  label->SetAlignment(taRightJustify);
  const int right = label->Left() + label->Width();
  label->SetCaption("Right aligned");  // grows to the left
  EXPECT_EQ(label->Left() + label->Width(), right);

  label->Font().SetSize(12);
  EXPECT_GT(label->Height(), 13);
  label->SetAutoSize(false);
  label->SetBounds(0, 0, 5, 5);
  label->SetCaption("No longer sized");
  EXPECT_EQ(label->Width(), 5);
}

TEST_F(LayoutTest, FontsColoursAndHintsComeFromTheParentUntilAControlHasItsOwn) {
  TPanel* panel = AddPanel(form, alNone, 100, 100);
  auto* inherits = new TLabel(form);
  inherits->SetParent(panel);
  auto* own = new TLabel(form);
  own->SetParent(panel);
  own->Font().SetName("DejaVu Serif");
  EXPECT_FALSE(own->ParentFont());

  panel->Font().SetHeight(-20);
  panel->SetColor(clYellow);
  EXPECT_EQ(inherits->Font().Height(), -20);
  EXPECT_TRUE(inherits->ParentFont());
  EXPECT_EQ(own->Font().Height(), -11);
  EXPECT_EQ(inherits->Color(), clYellow);  // labels take the parent's colour
  EXPECT_EQ(inherits->Peer()->font().pixelSize(), 20);

  // Hints show as tool tips (the part before '|') only where ShowHint is
  // on, which children take from their parent.
  inherits->SetHint("Short|A longer explanation");
  EXPECT_EQ(inherits->Peer()->toolTip(), "");
  panel->SetShowHint(true);
  EXPECT_EQ(inherits->Peer()->toolTip(), "Short");
  inherits->SetShowHint(false);
  EXPECT_EQ(inherits->Peer()->toolTip(), "");

  own->SetParentFont(true);
  EXPECT_EQ(own->Font().Height(), -20);
  EXPECT_EQ(own->Font().Name(), panel->Font().Name());
  inherits->SetParent(form);  // a new parent, a new font
  EXPECT_EQ(inherits->Font().Height(), form->Font().Height());
}

}  // namespace
