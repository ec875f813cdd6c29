// Record buffers: packing record texts into the thirteen segments, reading
// field values out of a record text and writing them into it, bookmarks.
#include <gtest/gtest.h>

#include <cstring>

#include "db/Field.h"
#include "table/RecordText.h"
#include "tests/table/TableTestSupport.h"

using namespace qdb;
using namespace qdb::test;
namespace rt = qdb::recordtext;

namespace {

// Builds times copies of unit. With a multi-byte unit such as é, the byte length is times times
// the unit's bytes.
std::string Repeat(const std::string& unit, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += unit;
  return s;
}

// The byte count of each of the kSegmentCount segments, as rt::SegmentLength reads it, in segment
// order.
std::vector<int> SegmentLengths(const std::uint8_t* buffer) {
  std::vector<int> lengths;
  for (int k = 0; k < rt::kSegmentCount; ++k) lengths.push_back(rt::SegmentLength(buffer, k));
  return lengths;
}

// Pads a list of filled-segment lengths with zeros to kSegmentCount entries. Segments({255, 1})
// expects segments 1 and 2 to hold 255 and 1 bytes and every later one to be empty.
std::vector<int> Segments(std::vector<int> filled) {
  filled.resize(rt::kSegmentCount, 0);
  return filled;
}

struct PackCase {
  const char* name;
  std::string text;
  std::vector<int> segments;  // bytes held by each segment
  std::string stored;         // what reads back
  // Lets gtest print a failing case by its name instead of a text of up to 8000 bytes.
  friend void PrintTo(const PackCase& c, std::ostream* os) { *os << c.name; }
};

class PackTest : public FakeEngineTest, public ::testing::WithParamInterface<PackCase> {};

TEST_P(PackTest, SegmentsHoldTheTextInOrder) {
  Open(MenuFields(), {});
  const PackCase& c = GetParam();
  TRecordBuffer buffer = Scratch();
  std::memset(buffer, 0x5A, rt::kBufferSize);  // every length byte starts non-zero
  // 7 is the record number, stored as an int at offset 0 of the buffer.
  table->PackRecordText(buffer, c.text, 7);
  EXPECT_EQ(SegmentLengths(buffer), c.segments);
  EXPECT_EQ(rt::UnpackSegments(buffer), c.stored);
  EXPECT_EQ(rt::ReadInt(buffer, 0), 7);
  EXPECT_EQ(rt::ReadInt(buffer, rt::kBookmarkOffset), 0x5A5A5A5A) << "the bookmark is not the text's";
}

// A segment holds at most 255 bytes, so 13 segments keep 13 × 255 = 3315 bytes of the 4000. 254
// a's plus the 3-byte 中 would need 257 bytes, so segment 1 stops at 254 and 中b (4 bytes) fills
// segment 2. For é, 127 × 2 = 254 fits but 128 × 2 = 256 does not, so each segment holds 254 bytes
// and 13 × 127 characters survive.
INSTANTIATE_TEST_SUITE_P(
    Texts, PackTest,
    ::testing::Values(
        PackCase{"Empty", "", Segments({}), ""},
        PackCase{"Exactly255", Repeat("a", 255), Segments({255}), Repeat("a", 255)},
        PackCase{"Chars256", Repeat("a", 255) + "b", Segments({255, 1}), Repeat("a", 255) + "b"},
        PackCase{"Chars510", Repeat("c", 510), Segments({255, 255}), Repeat("c", 510)},
        PackCase{"Chars4000KeepTheFirst3315", Repeat("0123456789", 400), std::vector<int>(13, 255),
                 Repeat("0123456789", 400).substr(0, 3315)},
        // A three-byte character that would straddle the first boundary
        // moves whole into segment 2.
        PackCase{"CharacterAcrossABoundary", Repeat("a", 254) + "中b", Segments({254, 4}), Repeat("a", 254) + "中b"},
        // Two-byte characters: 127 fit a segment; the cut falls between
        // characters.
        PackCase{"TwoByteCharactersCut", Repeat("é", 4000), std::vector<int>(13, 254), Repeat("é", 13 * 127)}),
    [](const ::testing::TestParamInfo<PackCase>& info) { return std::string(info.param.name); });

// ---- Field values of the active record ----

class FieldValueTest : public FakeEngineTest {
 protected:
  void SetUp() override { Open(MenuFields(), {{"ACC", "01", "01", "General Ledger"}}); }
  // Packs text straight into the active buffer with record number 1, replacing the fixture's
  // record, so field reads see exactly this text.
  void SetActiveText(const std::string& text) { table->PackRecordText(table->ActiveBuffer(), text, 1); }
  std::string Text() { return table->ReadActiveRecordText(); }
  TField* Field(const char* name) { return table->FieldByName(name); }
};

TEST_F(FieldValueTest, BlankOrEmptyRecordReadsEveryFieldAsNull) {
  // An empty text, 176 blanks (the whole record) and a text of tab, blank, carriage return and
  // newline all count as blank.
  for (const std::string& text : {std::string(), std::string(176, ' '), std::string("\t \r\n")}) {
    SetActiveText(text);
    for (TField* f : table->Fields()) {
      EXPECT_TRUE(f->IsNull()) << f->FieldName() << " in '" << text << "'";
      EXPECT_EQ(f->AsString(), "");
    }
  }
}

TEST_F(FieldValueTest, ValuesAreTrimmedAndCountedInCharacters) {
  const std::vector<int> sizes = MenuSizes();
  // PaddedText pads each value to its field's size in characters, so '  總帳  ' fills MenuDesc's 20
  // characters although it takes more bytes.
  SetActiveText(PaddedText({"ACC", " 1", "  ", "  總帳  ", "Journal", "", "", "", "", "1001"}, sizes));
  EXPECT_EQ(Field("SystemID")->AsString(), "ACC");
  EXPECT_EQ(Field("MenuID")->AsString(), "1") << "leading blanks are not returned";
  EXPECT_TRUE(Field("SubMenuNo")->IsNull()) << "a value of blanks is null";
  // Blanks on both sides of a value are dropped.
  EXPECT_EQ(Field("MenuDesc")->AsString(), "總帳");
  // Positions behind a multi-byte value still count characters.
  EXPECT_EQ(Field("SubMenuDesc")->AsString(), "Journal");
  EXPECT_FALSE(Field("SubMenuDesc")->IsNull());
  EXPECT_TRUE(Field("PackageFile")->IsNull());
  EXPECT_EQ(Field("CreateUser")->AsString(), "1001");
}

TEST_F(FieldValueTest, RecordTooShortForAFieldReadsItAsNull) {
  SetActiveText("ACC0102Ledger");  // MenuDesc would need 27 characters
  EXPECT_EQ(Field("SubMenuNo")->AsString(), "02");
  // 'Ledger' starts at MenuDesc's offset 8, but the text ends at character 13, short of the
  // field's last character 27. The field therefore reads null rather than the partial value.
  EXPECT_TRUE(Field("MenuDesc")->IsNull());
  EXPECT_TRUE(Field("CreateUser")->IsNull());
}

TEST_F(FieldValueTest, FieldOffsetsFollowTheEngineSizes) {
  // Offsets are 1-based character positions, each the previous one plus its field's size. SystemID
  // takes 3 from 1, so MenuID starts at 4. MenuDesc takes 20 from 8, so SubMenuDesc starts at 28.
  // CreateUser at 172 gets the last 5 of 176.
  const std::pair<const char*, int> expected[] = {{"SystemID", 1},     {"MenuID", 4},       {"SubMenuNo", 6},
                                                  {"MenuDesc", 8},     {"SubMenuDesc", 28}, {"PackageClassName", 78},
                                                  {"PackageFile", 108}, {"Version", 158},   {"CreateDate", 162},
                                                  {"CreateUser", 172}};
  for (const auto& [name, offset] : expected) EXPECT_EQ(table->FieldOffset(name), offset) << name;
  EXPECT_EQ(table->FieldOffset("menuid"), -1) << "names compare case-sensitively";
  EXPECT_EQ(table->FieldOffset("Nothing"), -1);
}

struct WriteCase {
  const char* name;
  std::vector<int> order;  // field indexes in the order they are written
  friend void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }
};

class FieldWriteTest : public FieldValueTest, public ::testing::WithParamInterface<WriteCase> {};

// Whatever the order, each value lands at its own field's place: the text
// is the one writing in field order builds.
TEST_P(FieldWriteTest, NewRecordHoldsEveryValueAtItsPlace) {
  const Strings values = {"INV", "02", "03", "Stock", "Transfers", "TfTransfer", "stock.pkg", "3.4", "2023-01-09",
                          "1003"};
  table->Insert();
  ASSERT_EQ(Text(), "") << "a new record starts empty";
  // Each value is written through its own field in the case's order, and values[i] belongs to
  // MenuFields()[i].
  for (int i : GetParam().order) Field(MenuFields()[static_cast<std::size_t>(i)].name.c_str())->SetAsString(values[static_cast<std::size_t>(i)]);
  EXPECT_EQ(Text(), PaddedText(values, MenuSizes()));
  // CreateUser starts at 172 and ends the record at 176 characters, whatever order the fields were
  // written in.
  EXPECT_EQ(rt::Length(Text()), 176);
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(table->Fields()[static_cast<int>(i)]->AsString(), values[i]);
  EXPECT_EQ(rt::ReadInt(table->ActiveBuffer(), 0), -1) << "the record number after a write";
  // Cancel drops the new record, so the fixture's record is current again for the next case.
  table->Cancel();
}

// MenuIDFirst writes MenuID into a still empty record, so the write must first fill characters 1
// to 3. KeyLast leaves SystemID for last.
INSTANTIATE_TEST_SUITE_P(Orders, FieldWriteTest,
                         ::testing::Values(WriteCase{"FieldOrder", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
                                           WriteCase{"Reversed", {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
                                           WriteCase{"KeyLast", {3, 4, 5, 6, 7, 8, 9, 1, 2, 0}},
                                           WriteCase{"MenuIDFirst", {1, 0, 2, 3, 4, 5, 6, 7, 8, 9}}),
                         [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

TEST_F(FieldValueTest, SingleWriteOnAnEmptyOrBlankRecordGoesToItsField) {
  for (const std::string& start : {std::string(), std::string(176, ' ')}) {
    table->Insert();
    // This replaces the new record's text, so the write starts from exactly empty or exactly
    // blank.
    SetActiveText(start);
    Field("MenuID")->SetAsString("01");
    // rt::Mid is 1-based like FieldOffset, so characters 4 and 5 are MenuID's.
    EXPECT_EQ(rt::Mid(Text(), 4, 2), "01") << "start '" << start << "'";
    EXPECT_EQ(Field("MenuID")->AsString(), "01");
    EXPECT_TRUE(Field("SystemID")->IsNull());
    EXPECT_LE(rt::Length(Text()), 176) << "nothing is appended behind the record";
    table->Cancel();
  }
}

TEST_F(FieldValueTest, RewritingFieldsOfACompleteRecordKeepsItsLength) {
  const std::vector<int> sizes = MenuSizes();
  // MenuDesc starts with multi-byte characters. Replacing it with 'Ledger' changes the byte
  // length, while the character length must stay 176.
  Strings values = {"ACC", "01", "01", "總帳 General", "Chart", "TfChart", "ledger.pkg", "1.2", "2023-01-09", "1001"};
  table->Edit();
  SetActiveText(PaddedText(values, sizes));
  Field("CreateUser")->SetAsString("77");
  values[9] = "77";
  EXPECT_EQ(Text(), PaddedText(values, sizes)) << "the last field is replaced at the end";
  Field("MenuDesc")->SetAsString("Ledger");
  // Clear leaves SubMenuDesc blank at its place, which the expected text builds from an empty
  // value.
  Field("SubMenuDesc")->Clear();
  values[3] = "Ledger";
  values[4] = "";
  EXPECT_EQ(Text(), PaddedText(values, sizes));
  EXPECT_EQ(rt::Length(Text()), 176);
  table->Cancel();
}

// ---- Buffer operations ----

TEST_F(FieldValueTest, BookmarkAndInitOperationsTouchOnlyTheirBytes) {
  EXPECT_EQ(table->GetRecordSize(), 3332);
  // With a bookmark size of 0, GetBookmark returns an empty TBookmark.
  EXPECT_EQ(table->BookmarkSize(), 0) << "users of the table get empty bookmarks";
  EXPECT_EQ(table->GetBookmark(), TBookmark());

  TRecordBuffer b = Scratch();
  table->PackRecordText(b, "ACC0101", 3);
  rt::WriteInt(b, rt::kBookmarkOffset, 3);
  std::int32_t destination = 12345;
  // With a bookmark size of 0, GetBookmarkData writes nothing, so destination keeps 12345 although
  // the buffer's bookmark holds 3.
  table->GetBookmarkData(b, &destination);
  EXPECT_EQ(destination, 12345);

  // Given a null source, SetBookmarkData leaves 0 in the buffer's bookmark int.
  table->SetBookmarkData(b, nullptr);
  EXPECT_EQ(rt::ReadInt(b, rt::kBookmarkOffset), 0);

  // The flag is a single byte at kBookmarkFlagOffset, read back by GetBookmarkFlag.
  table->SetBookmarkFlag(b, bfEOF);
  EXPECT_EQ(b[rt::kBookmarkFlagOffset], bfEOF);
  EXPECT_EQ(table->GetBookmarkFlag(b), bfEOF);

  table->InternalInitRecord(b);
  EXPECT_EQ(rt::UnpackSegments(b), "");
  EXPECT_EQ(rt::ReadInt(b, 0), 3) << "record number kept";
  EXPECT_EQ(table->GetBookmarkFlag(b), bfEOF) << "flag kept";

  table->PackRecordText(b, "ACC0101", 3);
  // Unlike InternalInitRecord, ClearRecordBuffer also resets the record number, to -1.
  table->ClearRecordBuffer(b);
  EXPECT_EQ(rt::UnpackSegments(b), "");
  EXPECT_EQ(rt::ReadInt(b, 0), -1);
}

}  // namespace
