// Combo boxes and list boxes over Qt's combo box and list widget.
#include "ui/ListControls.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <QValidator>
#include <algorithm>

#include "ui/KeyMap.h"
#include "ui/Menus.h"
#include "ui/PeerWidgets.h"
#include "ui/Published.h"

namespace qdb {

namespace {

// Style names for form files, at positions 0, 1 and 2 of TComboBoxStyle.
const TEnumInfo& ComboStyleNames() {
  static const TEnumInfo info{{"csDropDown", "csSimple", "csDropDownList"}};
  return info;
}

// Rejects any input longer than limit_ code points, so a character outside the Basic Multilingual
// Plane counts once rather than as two UTF-16 units. A limit of 0 accepts everything.
class CodePointLimit : public QValidator {
 public:
  // Owned by the line edit it limits.
  CodePointLimit(int limit, QObject* parent) : QValidator(parent), limit_(limit) {}
  State validate(QString& input, int&) const override {
    return limit_ > 0 && CodePointCount(input) > limit_ ? Invalid : Acceptable;
  }

 private:
  int limit_;
};

// Every row of a list box is ItemHeight pixels high.
class FixedRowDelegate : public QStyledItemDelegate {
 public:
  explicit FixedRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}
  // Row height in pixels given to every row; SetItemHeight writes it and then re-lays out the
  // list.
  int height = 13;
  // Keeps the width the style computes but forces the height.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), height);
  }
};

// Sorts a string list in place, ignoring letter case, keeping equal ones in
// their order; answers whether anything moved.
bool SortList(TStringList& list) {
  // Each string is paired with its object so the object moves with it when sorted.
  std::vector<std::pair<std::string, TObject*>> items;
  for (int i = 0; i < list.Count(); ++i) items.emplace_back(list.Strings(i), list.Objects(i));
  // Compares as QStrings ignoring case, so "apple" sorts before "Banana" even though byte order
  // puts 'B' first.
  auto less = [](const auto& a, const auto& b) {
    return QString::compare(QString::fromStdString(a.first), QString::fromStdString(b.first), Qt::CaseInsensitive) < 0;
  };
  // An already sorted list is left untouched and answers false. This is what lets SyncItems go on
  // to fill the widget after a sort has refilled the list.
  if (std::is_sorted(items.begin(), items.end(), less)) return false;
  std::stable_sort(items.begin(), items.end(), less);
  list.BeginUpdate();
  list.Clear();
  for (const auto& [text, object] : items) list.AddObject(text, object);
  list.EndUpdate();
  return true;
}

// Only the strings go to the Qt widget; the objects stay in the TStringList.
QStringList QtStrings(const TStringList& list) {
  QStringList out;
  for (int i = 0; i < list.Count(); ++i) out << QString::fromStdString(list.Strings(i));
  return out;
}

}  // namespace

// ---- TCustomComboBox ----

const TClassInfo& TCustomComboBox::StaticClass() {
  static const TClassInfo info = TClassBuilder<TCustomComboBox>("TCustomComboBox", &TWinControl::StaticClass()).Build();
  return info;
}

// NoInsert stops the combo adding typed text to its own list, because the items always come from
// items_. Every change to items_ rebuilds the widget through SyncItems.
TCustomComboBox::TCustomComboBox(TComponent* AOwner) : TWinControl(AOwner, new QComboBox) {
  Combo()->setInsertPolicy(QComboBox::NoInsert);
  InitColor(clWindow, false);
  SetTabStop(true);
  items_.OnChange = TNotifyEvent([this](TObject*) { SyncItems(); });
  // activated fires only when the user picks an item, so setting ItemIndex or Text in code raises
  // neither OnClick nor OnSelect.
  QObject::connect(Combo(), qOverload<int>(&QComboBox::activated), Bridge(), [this](int) {
    Guard([&] {
      Click();
      Select();
    });
  });
  SetDropDownCount(8);
  // style_ starts at a different value so that SetStyle(csDropDown) does not return early and goes
  // through the editable setup.
  style_ = csDropDownList;
  SetStyle(csDropDown);
  SetBounds(0, 0, 145, 21);
}

// Detaches the handler so no later change to items_ calls SyncItems on a control being destroyed.
TCustomComboBox::~TCustomComboBox() { items_.OnChange = nullptr; }

QComboBox* TCustomComboBox::Combo() const { return static_cast<QComboBox*>(Peer()); }

int TCustomComboBox::BackgroundRole() const { return QPalette::Base; }

void TCustomComboBox::SetStyle(TComboBoxStyle value) {
  if (value == style_) return;
  style_ = value;
  // csDropDown and csSimple both make the combo editable; only csDropDownList is read-only.
  const bool editable = value != csDropDownList;
  Combo()->setEditable(editable);
  if (editable) {
    QLineEdit* edit = Combo()->lineEdit();
    WatchWidget(edit);
    // Raises the line edit's own unit limit so that only the code-point validator limits the
    // length.
    edit->setMaxLength(1 << 24);
    QObject::connect(edit, &QLineEdit::textEdited, Bridge(), [this] { Guard([&] { Change(); }); });
    // The current MaxLength is installed on the line edit the combo now has.
    SetMaxLength(maxLength_);
    ApplyFont();
  }
}

int TCustomComboBox::ItemIndex() const {
  const int index = Combo()->currentIndex();
  if (index < 0) return -1;
  // Text typed over the chosen item leaves no item chosen.
  if (Combo()->isEditable() && Combo()->currentText() != Combo()->itemText(index)) return -1;
  return index;
}

void TCustomComboBox::SetItemIndex(int value) {
  // While loading, the index waits for Loaded, because the items may not have been read yet.
  if (IsLoading()) {
    pendingIndex_ = value;
    return;
  }
  syncing_ = true;
  // An index out of range becomes -1: 5 on a three-item list chooses nothing.
  Combo()->setCurrentIndex(value >= 0 && value < Combo()->count() ? value : -1);
  syncing_ = false;
}

std::string TCustomComboBox::GetText() const {
  // While loading, the text set so far is answered before the widget has it.
  if (IsLoading() && !pendingText_.empty()) return pendingText_;
  return Combo()->currentText().toStdString();
}

void TCustomComboBox::SetText(const std::string& value) {
  if (IsLoading()) {
    pendingText_ = value;
    return;
  }
  const QString text = QString::fromStdString(value);
  // An editable combo takes the text as typed. A read-only one chooses the item with exactly that
  // text, matching case, and has no item chosen when nothing matches.
  if (Combo()->isEditable())
    Combo()->setEditText(text);
  else
    Combo()->setCurrentIndex(Combo()->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
  TextChanged();
}

void TCustomComboBox::SetMaxLength(int value) {
  // A negative value becomes 0, which means no limit. Without a line edit (csDropDownList) the
  // value is only remembered, and SetStyle applies it later.
  maxLength_ = std::max(0, value);
  if (QLineEdit* edit = Combo()->lineEdit()) {
    const QValidator* old = edit->validator();
    // The new validator is installed before the old one is deleted. The line edit is the
    // validator's parent.
    edit->setValidator(maxLength_ > 0 ? new CodePointLimit(maxLength_, edit) : nullptr);
    delete old;
  }
}

int TCustomComboBox::DropDownCount() const { return Combo()->maxVisibleItems(); }
// At least one row is always visible in the drop-down.
void TCustomComboBox::SetDropDownCount(int value) { Combo()->setMaxVisibleItems(std::max(1, value)); }

void TCustomComboBox::SetSorted(bool value) {
  sorted_ = value;
  // Turning Sorted off keeps the current order.
  if (value) SortList(items_);
}

void TCustomComboBox::Clear() {
  items_.Clear();
  if (Combo()->isEditable()) Combo()->setEditText(QString());
}

void TCustomComboBox::SyncItems() {
  // syncing_ stops re-entry while this rebuilds the widget. It also shields the widget from
  // changes made by SetItemIndex and SetSelected.
  if (syncing_) return;
  if (sorted_ && SortList(items_)) return;  // sorting changed the list: that change syncs
  syncing_ = true;
  const QString text = Combo()->currentText();
  const int index = Combo()->currentIndex();
  Combo()->clear();
  Combo()->addItems(QtStrings(items_));
  // The previously chosen index stays if it still exists after the rebuild; otherwise nothing is
  // chosen.
  Combo()->setCurrentIndex(index < Combo()->count() ? index : -1);
  // Emptying the list empties the edit box too; adding items keeps its text.
  if (Combo()->isEditable()) Combo()->setEditText(items_.Count() == 0 ? QString() : text);
  syncing_ = false;
}

void TCustomComboBox::Change() {
  if (OnChange) OnChange(this);
}

void TCustomComboBox::Select() {
  if (OnSelect)
    OnSelect(this);
  else
    Change();
}

// Pending values are applied after loading: first the index, then the text. The text is set only
// when no item ended up chosen or the combo is editable. For example, a read-only combo loaded
// with ItemIndex 2 keeps item 2 even if Text was also read.
void TCustomComboBox::Loaded() {
  TWinControl::Loaded();
  const int index = pendingIndex_;
  const std::string text = pendingText_;
  // -2 marks "nothing pending", because -1 is itself a valid index meaning no item.
  pendingIndex_ = -2;
  pendingText_.clear();
  if (index != -2) SetItemIndex(index);
  if (!text.empty() && (ItemIndex() < 0 || Combo()->isEditable())) SetText(text);
}

// ---- TComboBox ----

const TClassInfo& TComboBox::StaticClass() {
  // Properties are read in the order they are registered here, so the order matters.
  static const TClassInfo info = [] {
    TClassBuilder<TComboBox> b("TComboBox", &TCustomComboBox::StaticClass());
    b.Creatable();
    // The style comes first so that the items and text read after it fit it.
    b.Enum("Style", ComboStyleNames(), &TComboBox::Style, &TComboBox::SetStyle, csDropDown);
    pub::Color(b, clWindow);
    b.Int("DropDownCount", &TComboBox::DropDownCount, &TComboBox::SetDropDownCount, 8);
    pub::Enabled(b);
    pub::Font(b);
    pub::Hint(b);
    b.Str("ImeName", &TComboBox::ImeName, &TComboBox::SetImeName, std::string());
    b.Int("ItemIndex", &TComboBox::ItemIndex, &TComboBox::SetItemIndex, -1);
    b.Int("MaxLength", &TComboBox::MaxLength, &TComboBox::SetMaxLength, 0);
    pub::ParentColor(b, false);
    pub::ParentFont(b);
    pub::ParentShowHint(b);
    pub::PopupMenu(b);
    pub::ShowHint(b);
    b.Bool("Sorted", &TComboBox::Sorted, &TComboBox::SetSorted, false);
    pub::TabOrder(b);
    pub::TabStop(b, true);
    b.Str("Text", &TComboBox::GetText, &TComboBox::SetText, std::string());
    pub::Visible(b);
    b.Event("OnChange", &TComboBox::OnChange);
    b.Event("OnClick", &TControl::OnClick);
    b.Event("OnDblClick", &TControl::OnDblClick);
    b.Event("OnEnter", &TWinControl::OnEnter);
    b.Event("OnExit", &TWinControl::OnExit);
    b.Event("OnKeyDown", &TWinControl::OnKeyDown);
    b.Event("OnKeyPress", &TWinControl::OnKeyPress);
    b.Event("OnKeyUp", &TWinControl::OnKeyUp);
    b.Event("OnSelect", &TComboBox::OnSelect);
    // The items come last, after everything that reading them depends on.
    b.Strings("Items", [](TComboBox& c) -> TStringList& { return c.Items(); });
    return b.Build();
  }();
  return info;
}

TComboBox::TComboBox(TComponent* AOwner) : TCustomComboBox(AOwner) {}

// ---- TCustomListBox ----

const TClassInfo& TCustomListBox::StaticClass() {
  static const TClassInfo info = TClassBuilder<TCustomListBox>("TCustomListBox", &TWinControl::StaticClass()).Build();
  return info;
}

// Uniform item sizes together with the fixed-row delegate make every row exactly ItemHeight high.
// Watching the viewport lets PeerEvent see mouse presses on the rows.
TCustomListBox::TCustomListBox(TComponent* AOwner) : TWinControl(AOwner, new QListWidget) {
  List()->setUniformItemSizes(true);
  List()->setItemDelegate(new FixedRowDelegate(List()));
  List()->setSelectionMode(QAbstractItemView::SingleSelection);
  WatchWidget(List()->viewport());
  InitColor(clWindow, false);
  SetTabStop(true);
  items_.OnChange = TNotifyEvent([this](TObject*) { SyncItems(); });
  // A click on an item or a move with the keys raises OnClick once, when
  // ItemIndex already answers the new item. The keys select a row before
  // making it current; a mouse press makes it current first and selects it
  // afterwards, so then the click waits for that row's selection. A row made
  // current without being chosen (tabbing in) raises nothing.
  QObject::connect(List(), &QListWidget::currentRowChanged, Bridge(), [this](int row) {
    if (syncing_) return;
    // In single-selection mode, a row made current but not yet selected is remembered. The click
    // then waits for itemSelectionChanged.
    if (!multiSelect_ && row >= 0 && !List()->item(row)->isSelected()) {
      rowAwaitingSelection_ = row;
      return;
    }
    RowChangeClick();
  });
  QObject::connect(List(), &QListWidget::itemSelectionChanged, Bridge(), [this] {
    // Only acts while a row is awaiting selection. The click is raised once the current row is the
    // awaited row and that row is selected.
    if (syncing_ || rowAwaitingSelection_ < 0) return;
    const int row = List()->currentRow();
    if (row != rowAwaitingSelection_) {
      rowAwaitingSelection_ = -1;  // the keys moved on: the row change clicks
      return;
    }
    if (List()->item(row)->isSelected()) RowChangeClick();
  });
  QObject::connect(List(), &QListWidget::itemClicked, Bridge(), [this](QListWidgetItem*) {
    // A mouse click that already raised OnClick through a row change does not raise it again.
    // Clicking the row that was already chosen changes no row, so it raises OnClick here.
    if (!clickedByRowChange_) Guard([&] { Click(); });
    clickedByRowChange_ = false;
    rowAwaitingSelection_ = -1;
  });
  QObject::connect(List(), &QListWidget::itemDoubleClicked, Bridge(), [this](QListWidgetItem*) {
    Guard([&] { DblClick(); });
  });
  SetItemHeight(13);
  SetBounds(0, 0, 121, 97);
}

TCustomListBox::~TCustomListBox() { items_.OnChange = nullptr; }

QListWidget* TCustomListBox::List() const { return static_cast<QListWidget*>(Peer()); }

bool TCustomListBox::PeerEvent(QObject* watched, QEvent* event) {
  // Each new mouse press clears the state left by the previous one, so a stale flag cannot swallow
  // this click.
  if (event->type() == QEvent::MouseButtonPress && watched == List()->viewport()) {
    clickedByRowChange_ = false;
    rowAwaitingSelection_ = -1;
  }
  return TWinControl::PeerEvent(watched, event);
}

// Clears the wait and marks the click as already raised before calling Click, so the itemClicked
// that follows does not repeat it.
void TCustomListBox::RowChangeClick() {
  rowAwaitingSelection_ = -1;
  clickedByRowChange_ = true;
  Guard([&] { Click(); });
}

void TCustomListBox::SyncItems() {
  if (syncing_) return;
  // Same order as the combo: a sort that moved items refills items_, and that change rebuilds the
  // widget.
  if (sorted_ && SortList(items_)) return;
  syncing_ = true;
  const int row = List()->currentRow();
  List()->clear();
  List()->addItems(QtStrings(items_));
  // The current row is restored only if it still exists. ItemsSynced runs while syncing_ is still
  // set.
  if (row >= 0 && row < List()->count()) List()->setCurrentRow(row);
  ItemsSynced();
  syncing_ = false;
}

int TCustomListBox::ItemIndex() const {
  // While loading, a pending index is answered.
  if (IsLoading() && pendingIndex_ != -2) return pendingIndex_;
  const int row = List()->currentRow();
  // With MultiSelect, the current (focus) row is answered even when it is not selected. Otherwise
  // an unselected current row answers -1.
  if (multiSelect_) return row;
  return row >= 0 && List()->item(row)->isSelected() ? row : -1;
}

void TCustomListBox::SetItemIndex(int value) {
  if (IsLoading()) {
    pendingIndex_ = value;
    return;
  }
  syncing_ = true;
  // An index out of range clears both the current row and the selection, so ItemIndex answers -1.
  if (value < 0 || value >= List()->count()) {
    List()->setCurrentRow(-1);
    List()->clearSelection();
  } else {
    // The item is scrolled into view after it becomes current.
    List()->setCurrentRow(value);
    List()->scrollToItem(List()->item(value));
  }
  syncing_ = false;
}

void TCustomListBox::SetItemHeight(int value) {
  // At least 1 pixel. doItemsLayout makes the view measure the rows again at the new height.
  itemHeight_ = std::max(1, value);
  static_cast<FixedRowDelegate*>(List()->itemDelegate())->height = itemHeight_;
  List()->doItemsLayout();
}

void TCustomListBox::SetMultiSelect(bool value) {
  multiSelect_ = value;
  // ExtendedSelection allows ranges with Shift and toggling with Ctrl; otherwise one row at most
  // is selected.
  List()->setSelectionMode(value ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

bool TCustomListBox::Selected(int index) const {
  // An index outside 0..Count-1 raises EListError naming the index.
  if (index < 0 || index >= List()->count())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return List()->item(index)->isSelected();
}

void TCustomListBox::SetSelected(int index, bool value) {
  if (index < 0 || index >= List()->count())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  syncing_ = true;
  // In single-selection mode, selecting a row also makes it current, so ItemIndex then answers
  // that row.
  if (!multiSelect_ && value) List()->setCurrentRow(index);
  List()->item(index)->setSelected(value);
  syncing_ = false;
}

int TCustomListBox::SelCount() const { return static_cast<int>(List()->selectedItems().size()); }

void TCustomListBox::SetSorted(bool value) {
  sorted_ = value;
  if (value) SortList(items_);
}

int TCustomListBox::ItemAtPos(int X, int Y) const {
  // X and Y are in the control's coordinates and are mapped into the viewport. A point off every
  // row answers -1.
  const QPoint p = List()->viewport()->mapFrom(List(), QPoint(X, Y));
  QListWidgetItem* item = List()->itemAt(p);
  return item ? List()->row(item) : -1;
}

int TCustomListBox::TopIndex() const {
  // The item under a point just inside the top-left corner is the first visible row. An empty list
  // answers 0.
  QListWidgetItem* item = List()->itemAt(QPoint(1, 1));
  return item ? List()->row(item) : 0;
}

void TCustomListBox::Loaded() {
  TWinControl::Loaded();
  const int index = pendingIndex_;
  // -2 again marks no pending index.
  pendingIndex_ = -2;
  if (index != -2) SetItemIndex(index);
}

// ---- TListBox ----

const TClassInfo& TListBox::StaticClass() {
  // Registers the published properties of TListBox in the order they are read from form files.
  static const TClassInfo info = [] {
    TClassBuilder<TListBox> b("TListBox", &TCustomListBox::StaticClass());
    b.Creatable();
    pub::Align(b);
    pub::Color(b, clWindow);
    pub::Enabled(b);
    pub::Font(b);
    pub::Hint(b);
    b.Int("ItemHeight", &TListBox::ItemHeight, &TListBox::SetItemHeight, 13);
    b.Int("ItemIndex", &TListBox::ItemIndex, &TListBox::SetItemIndex, -1);
    b.Strings("Items", [](TListBox& c) -> TStringList& { return c.Items(); });
    b.Bool("MultiSelect", &TListBox::MultiSelect, &TListBox::SetMultiSelect, false);
    pub::ParentColor(b, false);
    pub::ParentFont(b);
    pub::ParentShowHint(b);
    pub::PopupMenu(b);
    pub::ShowHint(b);
    b.Bool("Sorted", &TListBox::Sorted, &TListBox::SetSorted, false);
    pub::TabOrder(b);
    pub::TabStop(b, true);
    pub::Visible(b);
    b.Event("OnClick", &TControl::OnClick);
    b.Event("OnDblClick", &TControl::OnDblClick);
    b.Event("OnEnter", &TWinControl::OnEnter);
    b.Event("OnExit", &TWinControl::OnExit);
    b.Event("OnKeyDown", &TWinControl::OnKeyDown);
    b.Event("OnKeyPress", &TWinControl::OnKeyPress);
    b.Event("OnKeyUp", &TWinControl::OnKeyUp);
    pub::MouseEvents(b);
    return b.Build();
  }();
  return info;
}

TListBox::TListBox(TComponent* AOwner) : TCustomListBox(AOwner) {}

}  // namespace qdb
