// Registration of every control class with a class registry, so that form
// files can hold them.
#pragma once

#include "core/TypeInfo.h"

namespace qdb {

// Registers TForm, TPanel, TEdit, TLabel, TButton, TBitBtn, TSpeedButton,
// TComboBox, TListBox, TCheckBox, TRadioGroup, TGroupBox, TUpDown, TSplitter,
// TBevel, TScrollBox, TPopupMenu, TMenuItem, TDriveComboBox,
// TDirectoryListBox, TFileListBox, TOpenDialog and TSaveDialog.
void RegisterUiClasses(TClassRegistry& registry);

}  // namespace qdb
