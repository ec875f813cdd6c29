// Popup menus and their items over Qt menus and actions.
#include "ui/Menus.h"

#include <QAction>
#include <QMenu>
#include <algorithm>

#include "core/ClassBuilder.h"
#include "ui/Application.h"
#include "ui/Controls.h"

namespace qdb {

const TClassInfo& TMenuItem::StaticClass() {
  static const TClassInfo info = TClassBuilder<TMenuItem>("TMenuItem", &TComponent::StaticClass())
                                     .Creatable()
                                     .Str("Caption", &TMenuItem::Caption, &TMenuItem::SetCaption, std::string())
                                     .Bool("Checked", &TMenuItem::Checked, &TMenuItem::SetChecked, false)
                                     .Bool("Enabled", &TMenuItem::Enabled, &TMenuItem::SetEnabled, true)
                                     .Str("Hint", &TMenuItem::Hint, &TMenuItem::SetHint, std::string())
                                     .Bool("Visible", &TMenuItem::Visible, &TMenuItem::SetVisible, true)
                                     .Event("OnClick", &TMenuItem::OnClick)
                                     .Build();
  return info;
}

// The QAction has no Qt parent and is deleted in the destructor. Its triggered signal calls Click;
// an exception from the handler goes to Application->HandleException rather than out into Qt's
// event loop, and is dropped if Application is null.
TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner), action_(new QAction) {
  QObject::connect(action_, &QAction::triggered, action_, [this] {
    try {
      Click();
    } catch (...) {
      if (Application) Application->HandleException(this, std::current_exception());
    }
  });
}

TMenuItem::~TMenuItem() {
  // Sub-items are freed first. Leaving the parent afterwards keeps the parent's items_ from
  // holding a pointer to this freed item.
  Clear();
  if (parent_) parent_->Remove(this);
  delete action_;
}

void TMenuItem::SetCaption(const std::string& value) {
  caption_ = value;
  // A separator still keeps its text, so setting any other caption later turns it back into a
  // normal entry.
  action_->setSeparator(value == "-");
  action_->setText(QString::fromStdString(value));
}

bool TMenuItem::Checked() const { return action_->isChecked(); }

void TMenuItem::SetChecked(bool value) {
  // Once checkable, an action stays checkable. SetChecked(true) then SetChecked(false) leaves a
  // checkable, unchecked item, while SetChecked(false) on a plain item leaves it plain.
  action_->setCheckable(value || action_->isCheckable());
  action_->setChecked(value);
}

bool TMenuItem::Enabled() const { return action_->isEnabled(); }
void TMenuItem::SetEnabled(bool value) { action_->setEnabled(value); }
bool TMenuItem::Visible() const { return action_->isVisible(); }
void TMenuItem::SetVisible(bool value) { action_->setVisible(value); }

TMenuItem* TMenuItem::Items(int index) const {
  if (index < 0 || index >= Count()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return items_[static_cast<std::size_t>(index)];
}

void TMenuItem::Add(TMenuItem* item) { Insert(Count(), item); }

void TMenuItem::Insert(int index, TMenuItem* item) {
  if (!item) return;
  // Walks up from this item to the root, refusing an item that is this one or one of its
  // ancestors, since that would make a cycle.
  for (const TMenuItem* p = this; p; p = p->parent_)
    if (p == item) throw EInvalidOperation("A menu item cannot hold itself");
  // An item already under this parent is taken out first, so index is counted among the remaining
  // sub-items.
  if (item->parent_) item->parent_->Remove(item);
  if (index < 0 || index > Count()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  items_.insert(items_.begin() + index, item);
  item->parent_ = this;
  Rebuild();
}

// An item not held here is ignored, and a removed item is never freed here.
void TMenuItem::Remove(TMenuItem* item) {
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end()) return;
  items_.erase(it);
  item->parent_ = nullptr;
  Rebuild();
}

void TMenuItem::Delete(int index) {
  // Items throws EListError for a bad index before anything is changed.
  TMenuItem* item = Items(index);
  Remove(item);
  // Removing first means the freed item's destructor finds no parent to detach from.
  item->Free();
}

void TMenuItem::Clear() {
  while (!items_.empty()) Delete(Count() - 1);
}

int TMenuItem::MenuIndex() const {
  if (!parent_) return -1;
  const auto& list = parent_->items_;
  return static_cast<int>(std::find(list.begin(), list.end(), this) - list.begin());
}

void TMenuItem::Click() {
  if (OnClick) OnClick(this);
}

// A top-level item reports the popup menu rather than the hidden root item, so form files nest
// top-level items directly inside the menu.
TComponent* TMenuItem::GetParentComponent() const {
  if (parent_ && parent_->menu_) return parent_->menu_;
  return parent_;
}

// A parent that is neither a menu item nor a popup menu is ignored.
void TMenuItem::SetParentComponent(TComponent* Value) {
  if (auto* item = dynamic_cast<TMenuItem*>(Value))
    item->Add(this);
  else if (auto* menu = dynamic_cast<TPopupMenu*>(Value))
    menu->Items()->Add(this);
}

// The root item of a popup fills the popup's QMenu. Any other item with sub-items gets its own
// submenu, created on first need and attached to its action. A childless item detaches the submenu
// but keeps it allocated.
void TMenuItem::Rebuild() {
  QMenu* target = nullptr;
  if (menu_) {
    target = menu_->menu_.get();
  } else if (!items_.empty()) {
    if (!submenu_) submenu_ = std::make_unique<QMenu>();
    target = submenu_.get();
  }
  action_->setMenu(menu_ || items_.empty() ? nullptr : submenu_.get());
  if (!target) return;
  // Clearing and re-adding every action keeps the QMenu order equal to items_.
  target->clear();
  for (TMenuItem* item : items_) target->addAction(item->action_);
}

// ---- TPopupMenu ----

const TClassInfo& TPopupMenu::StaticClass() {
  static const TClassInfo info = TClassBuilder<TPopupMenu>("TPopupMenu", &TComponent::StaticClass())
                                     .Creatable()
                                     .Int("Left", &TPopupMenu::DesignLeft, &TPopupMenu::SetDesignLeft)
                                     .Int("Top", &TPopupMenu::DesignTop, &TPopupMenu::SetDesignTop)
                                     .Bool("AutoPopup", &TPopupMenu::AutoPopup, &TPopupMenu::SetAutoPopup, true)
                                     .Event("OnPopup", &TPopupMenu::OnPopup)
                                     .Build();
  return info;
}

// The root item has no owner; the popup frees it in its destructor, and its Clear frees every item
// beneath it.
TPopupMenu::TPopupMenu(TComponent* AOwner)
    : TComponent(AOwner), menu_(std::make_unique<QMenu>()), items_(new TMenuItem(nullptr)) {
  items_->menu_ = this;
}

TPopupMenu::~TPopupMenu() {
  items_->Free();
  items_ = nullptr;
}

void TPopupMenu::Popup(int X, int Y) {
  // OnPopup runs before the menu is shown, so a handler can enable or check items first.
  if (OnPopup) OnPopup(this);
  menu_->popup(QPoint(X, Y));
}

void TPopupMenu::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // Dropping the pointer when that control is removed keeps PopupComponent from returning a freed
  // control.
  if (Operation == TOperation::opRemove && popupComponent_ && AComponent == static_cast<TComponent*>(popupComponent_))
    popupComponent_ = nullptr;
}

}  // namespace qdb
