// The form with one of each control.
#include "tests/ui/AllControlsForm.h"

#include "core/ClassBuilder.h"

namespace qdb::testing {

// Builds the class description once, on the first call, as a function-local static, and returns
// that same object every time after. The base is TForm's description, so properties the text sets
// on the form itself, such as ClientWidth or Position, are looked up there. The fields and methods
// listed here are the only names in the text that reach members of this class.
const TClassInfo& TfAllControls::StaticClass() {
  // The class name must match the type after the colon in the text's first object line. Each Field
  // ties an object name in the text to a member, which is how form->Panel1 ends up pointing at the
  // component read as Panel1. Components with no member, such as Label1 or BitBtn1, can still be
  // found by name with FindComponent. Each Method lets an OnClick line in the text name it.
  static const TClassInfo info = TClassBuilder<TfAllControls>("TfAllControls", &TForm::StaticClass())
                                     .Field("Panel1", &TfAllControls::Panel1)
                                     .Field("Edit1", &TfAllControls::Edit1)
                                     .Field("Button1", &TfAllControls::Button1)
                                     .Field("UpDown1", &TfAllControls::UpDown1)
                                     .Method("Button1Click", &TfAllControls::Button1Click)
                                     .Method("CopyClick", &TfAllControls::CopyClick)
                                     .Build();
  // A reference to the static, valid for the rest of the program.
  return info;
}

// Kept as a raw string so it can be compared byte for byte with what writing the form produces.
// Two spaces of indent per level, properties in written order and the newline after the last end
// all count. Changing Edit1's Text from 'Edit1' to 'Changed' adds two characters, which is the
// size difference the test checks. Edit1 names PopupMenu1, and DriveComboBox1 names
// DirectoryListBox1, before those objects appear, so these references are resolved only after the
// objects exist. Panel2 at Left 100 with Width 60 ends at 160, past ScrollBox1's width of 130,
// which makes the scroll box show its horizontal bar.
const char* const kAllControlsForm = R"(object fAllControls: TfAllControls
  Left = 100
  Top = 80
  AutoScroll = False
  BorderIcons = []
  BorderStyle = bsDialog
  Caption = 'Every control'
  ClientHeight = 300
  ClientWidth = 620
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  OldCreateOrder = False
  Position = poScreenCenter
  PixelsPerInch = 96
  TextHeight = 13
  object Panel1: TPanel
    Left = 8
    Top = 8
    Width = 200
    Height = 41
    BevelInner = bvLowered
    Caption = 'Panel1'
    Color = 16243148
    TabOrder = 0
    object SpeedButton1: TSpeedButton
      Left = 170
      Top = 9
      Width = 23
      Height = 22
      Caption = 'Go'
      Flat = True
    end
  end
  object Label1: TLabel
    Left = 8
    Top = 60
    Width = 60
    Height = 13
    AutoSize = False
    Caption = 'Name:'
    Font.Charset = CHINESEBIG5_CHARSET
    Font.Color = clMaroon
    Font.Height = -13
    Font.Name = 'MS Sans Serif'
    Font.Style = [fsBold]
    ParentFont = False
  end
  object Edit1: TEdit
    Left = 70
    Top = 56
    Width = 121
    Height = 21
    ImeName = 'Chinese (Traditional) - Phonetic'
    MaxLength = 20
    PopupMenu = PopupMenu1
    TabOrder = 1
    Text = 'Edit1'
  end
  object Button1: TButton
    Left = 8
    Top = 88
    Width = 75
    Height = 25
    Caption = 'OK'
    Default = True
    ModalResult = 1
    TabOrder = 2
    OnClick = Button1Click
  end
  object BitBtn1: TBitBtn
    Left = 90
    Top = 88
    Width = 75
    Height = 25
    Caption = 'Bitmap'
    TabOrder = 3
    NumGlyphs = 2
  end
  object CheckBox1: TCheckBox
    Left = 8
    Top = 120
    Width = 97
    Height = 17
    Caption = 'Key field'
    Checked = True
    TabOrder = 4
  end
  object ComboBox1: TComboBox
    Left = 220
    Top = 8
    Width = 100
    Height = 21
    Style = csDropDownList
    ItemIndex = 0
    TabOrder = 5
    Text = 'VARCHAR'
    Items.Strings = (
      'VARCHAR'
      'INTEGER')
  end
  object Edit2: TEdit
    Left = 220
    Top = 40
    Width = 50
    Height = 21
    TabOrder = 6
    Text = '5'
  end
  object UpDown1: TUpDown
    Left = 270
    Top = 40
    Width = 15
    Height = 21
    Associate = Edit2
    Min = 5
    Max = 2048
    Position = 5
    TabOrder = 7
    Thousands = False
  end
  object RadioGroup1: TRadioGroup
    Left = 220
    Top = 70
    Width = 200
    Height = 45
    Caption = 'Data Option'
    Columns = 2
    ItemIndex = 0
    Items.Strings = (
      'NULL'
      'NOT NULL')
    TabOrder = 8
  end
  object Bevel1: TBevel
    Left = 8
    Top = 145
    Width = 410
    Height = 9
    Shape = bsTopLine
  end
  object GroupBox1: TGroupBox
    Left = 8
    Top = 160
    Width = 300
    Height = 130
    Caption = 'Files'
    TabOrder = 9
    object ListBox1: TListBox
      Left = 2
      Top = 15
      Width = 100
      Height = 113
      Align = alLeft
      ItemHeight = 16
      Items.Strings = (
        'Alpha'
        'Beta')
      TabOrder = 0
    end
    object Splitter1: TSplitter
      Left = 102
      Top = 15
      Width = 3
      Height = 113
    end
    object FileListBox1: TFileListBox
      Left = 105
      Top = 15
      Width = 193
      Height = 113
      Align = alClient
      Mask = '*.XDB'
      TabOrder = 1
    end
  end
  object DriveComboBox1: TDriveComboBox
    Left = 320
    Top = 160
    Width = 145
    Height = 21
    DirList = DirectoryListBox1
    TabOrder = 10
  end
  object DirectoryListBox1: TDirectoryListBox
    Left = 320
    Top = 185
    Width = 145
    Height = 105
    FileList = FileListBox1
    TabOrder = 11
  end
  object ScrollBox1: TScrollBox
    Left = 480
    Top = 8
    Width = 130
    Height = 90
    TabOrder = 12
    object Panel2: TPanel
      Left = 100
      Top = 90
      Width = 60
      Height = 30
      Caption = 'Far'
      TabOrder = 0
    end
  end
  object PopupMenu1: TPopupMenu
    Left = 500
    Top = 250
    object Copy1: TMenuItem
      Caption = '&Copy'
      OnClick = CopyClick
    end
    object N1: TMenuItem
      Caption = '-'
    end
    object More1: TMenuItem
      Caption = 'More'
      object Deeper1: TMenuItem
        Caption = 'Deeper'
        Checked = True
      end
    end
  end
  object OpenDialog1: TOpenDialog
    Left = 540
    Top = 250
    Filter = 'Data File(*.XDB)|*.XDB'
  end
  object SaveDialog1: TSaveDialog
    Left = 580
    Top = 250
    DefaultExt = 'SFD'
    Filter = 'Schema Data File(*.SFD)|*.SFD'
    Options = [ofOverwritePrompt, ofHideReadOnly, ofEnableSizing]
  end
end
)";

}  // namespace qdb::testing
