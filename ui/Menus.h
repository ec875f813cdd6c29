// Popup menus: a TPopupMenu (a Qt menu) holds TMenuItem entries (Qt
// actions), which may hold sub-items of their own. In form files the items
// are nested inside the menu and inside each other.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/Component.h"
#include "ui/UiTypes.h"

class QAction;
class QMenu;

namespace qdb {

class TPopupMenu;
class TControl;

class TMenuItem : public TComponent {
  QDB_CLASS(TMenuItem)

 public:
  explicit TMenuItem(TComponent* AOwner);
  // Leaves its parent item and frees its sub-items.
  ~TMenuItem() override;

  // A caption of "-" makes the item a separator line.
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& value);
  bool Checked() const;
  void SetChecked(bool value);
  bool Enabled() const;
  void SetEnabled(bool value);
  bool Visible() const;
  void SetVisible(bool value);
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& value) { hint_ = value; }

  // Sub-items.
  int Count() const { return static_cast<int>(items_.size()); }
  // Raises EListError for an index out of range.
  TMenuItem* Items(int index) const;
  // Appends, or inserts at index (0 .. Count), a sub-item; an item that
  // has another parent leaves it first.
  void Add(TMenuItem* item);
  void Insert(int index, TMenuItem* item);
  void Remove(TMenuItem* item);
  // Frees the sub-item at index.
  void Delete(int index);
  void Clear();
  TMenuItem* Parent() const { return parent_; }
  int MenuIndex() const;

  // Raises OnClick (also when called from code).
  virtual void Click();
  TNotifyEvent OnClick;

  TComponent* GetParentComponent() const override;
  void SetParentComponent(TComponent* Value) override;
  QAction* Action() const { return action_; }

 private:
  friend class TPopupMenu;
  void Rebuild();

  TMenuItem* parent_ = nullptr;
  TPopupMenu* menu_ = nullptr;  // set on the root item of a menu
  std::vector<TMenuItem*> items_;
  std::string caption_;
  std::string hint_;
  QAction* action_;
  std::unique_ptr<QMenu> submenu_;
};

class TPopupMenu : public TComponent {
  QDB_CLASS(TPopupMenu)

 public:
  explicit TPopupMenu(TComponent* AOwner);
  ~TPopupMenu() override;

  // The root item: its sub-items are the menu's top-level items.
  TMenuItem* Items() const { return items_; }
  // Shows the menu at a screen point (it closes by itself) after raising
  // OnPopup.
  void Popup(int X, int Y);
  // Whether a right-click on a control that has this menu shows it.
  bool AutoPopup() const { return autoPopup_; }
  void SetAutoPopup(bool value) { autoPopup_ = value; }
  // The control the menu was last shown for.
  TControl* PopupComponent() const { return popupComponent_; }
  void SetPopupComponent(TControl* value) { popupComponent_ = value; }
  QMenu* Menu() const { return menu_.get(); }

  // Kept for form files: where a designer placed the menu.
  int DesignLeft() const { return designLeft_; }
  void SetDesignLeft(int value) { designLeft_ = value; }
  int DesignTop() const { return designTop_; }
  void SetDesignTop(int value) { designTop_ = value; }

  TNotifyEvent OnPopup;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TMenuItem;
  std::unique_ptr<QMenu> menu_;
  TMenuItem* items_;
  bool autoPopup_ = true;
  TControl* popupComponent_ = nullptr;
  int designLeft_ = 0;
  int designTop_ = 0;
};

}  // namespace qdb
