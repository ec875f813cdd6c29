// Variant conversions and comparisons, as one table per direction.
#include <gtest/gtest.h>

#include <limits>

#include "core/Exceptions.h"
#include "core/Variant.h"

using qdb::EConvertError;
using qdb::Variant;

namespace {

// For each conversion an Ok flag chooses between comparing with the expected value and expecting
// EConvertError.
struct Case {
  Variant value;
  const char* text;  // nullptr: AsString raises
  long long integer;  // used when intOk
  bool intOk;
  double number;
  bool numOk;
  bool flag;
  bool flagOk;
};

TEST(VariantTest, ConversionTable) {
  // Integer conversion is limited to 32 bits: "2147483648" and 3e9 fail as integers but convert as
  // doubles. Doubles round half to even: 1.5 gives 2 and 2.5 gives 2. True is -1. "1,5" fails,
  // since a decimal comma is not accepted. An unassigned Variant gives "", 0 and False, while Null
  // and arrays raise for every conversion.
  const Case cases[] = {
      {Variant("42"), "42", 42, true, 42.0, true, true, true},
      {Variant(" -7 "), " -7 ", -7, true, -7.0, true, true, true},
      {Variant("2147483648"), "2147483648", 0, false, 2147483648.0, true, true, true},
      {Variant("1.5"), "1.5", 0, false, 1.5, true, true, true},
      {Variant("0"), "0", 0, true, 0.0, true, false, true},
      {Variant("TRUE"), "TRUE", 0, false, 0, false, true, true},
      {Variant("false"), "false", 0, false, 0, false, false, true},
      {Variant("abc"), "abc", 0, false, 0, false, false, false},
      {Variant(""), "", 0, false, 0, false, false, false},
      {Variant("1,5"), "1,5", 0, false, 0, false, false, false},
      {Variant(std::int32_t{-12}), "-12", -12, true, -12.0, true, true, true},
      {Variant(true), "True", -1, true, -1.0, true, true, true},
      {Variant(false), "False", 0, true, 0.0, true, false, true},
      {Variant(1.5), "1.5", 2, true, 1.5, true, true, true},
      {Variant(2.5), "2.5", 2, true, 2.5, true, true, true},
      {Variant(0.1), "0.1", 0, true, 0.1, true, true, true},
      {Variant(3e9), "3000000000", 0, false, 3e9, true, true, true},
      {Variant(), "", 0, true, 0.0, true, false, true},
      {Variant::Null(), nullptr, 0, false, 0, false, false, false},
      {Variant::Array({Variant("a")}), nullptr, 0, false, 0, false, false, false},
  };
  for (const Case& c : cases) {
    // Labels any failure in the loop with the row's type name and text.
    SCOPED_TRACE(Variant::TypeName(c.value.GetType()) + std::string(" ") + (c.text ? c.text : "(raises)"));
    if (c.text)
      EXPECT_EQ(c.value.AsString(), c.text);
    else
      EXPECT_THROW(c.value.AsString(), EConvertError);
    if (c.intOk)
      EXPECT_EQ(c.value.AsInteger(), c.integer);
    else
      EXPECT_THROW(c.value.AsInteger(), EConvertError);
    if (c.numOk)
      EXPECT_DOUBLE_EQ(c.value.AsDouble(), c.number);
    else
      EXPECT_THROW(c.value.AsDouble(), EConvertError);
    if (c.flagOk)
      EXPECT_EQ(c.value.AsBoolean(), c.flag);
    else
      EXPECT_THROW(c.value.AsBoolean(), EConvertError);
  }
}

// The message names both the source type and the target type, and names Null when the source is
// Null.
TEST(VariantTest, ConversionErrorNamesBothTypes) {
  try {
    Variant("abc").AsInteger();
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_NE(e.Message().find("Text"), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("Integer"), std::string::npos) << e.Message();
  }
  try {
    Variant::Null().AsString();
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_NE(e.Message().find("Null"), std::string::npos) << e.Message();
  }
}

TEST(VariantTest, ComparisonTable) {
  struct Cmp {
    Variant a, b;
    bool equal;
  };
  // Strings compare with case. Integer and double compare by value, while a number never equals
  // its text and True never equals "True". Unassigned and Null are different. Arrays compare
  // element by element under the same numeric rule.
  const Cmp cases[] = {
      {Variant("Browse"), Variant("Browse"), true},
      {Variant("Browse"), Variant("browse"), false},
      {Variant(true), Variant(true), true},
      {Variant(true), Variant(false), false},
      {Variant(true), Variant("True"), false},
      {Variant(std::int32_t{2}), Variant(2.0), true},
      {Variant(std::int32_t{2}), Variant("2"), false},
      {Variant::Null(), Variant::Null(), true},
      {Variant(), Variant(), true},
      {Variant(), Variant::Null(), false},
      {Variant::Array({Variant("a"), Variant(std::int32_t{1})}), Variant::Array({Variant("a"), Variant(1.0)}), true},
      {Variant::Array({Variant("a")}), Variant::Array({Variant("b")}), false},
  };
  for (const Cmp& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << Variant::TypeName(c.a.GetType()) << " vs " << Variant::TypeName(c.b.GetType());
    EXPECT_EQ(c.a != c.b, !c.equal);
  }
}

TEST(VariantTest, DoubleTextRoundTripsInCLocale) {
  // Each double must survive AsString and a read back bit for bit, so the text must carry enough
  // digits for values such as 1/3.
  for (double d : {0.1, 1.0 / 3.0, -2.5e-8, 123456789.125}) EXPECT_EQ(Variant(Variant(d).AsString()).AsDouble(), d);
}

}  // namespace
