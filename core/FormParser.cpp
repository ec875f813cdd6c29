// Tokenizer and recursive-descent parser for form files.
#include "core/FormParser.h"

#include <cctype>
#include <charconv>
#include <limits>

#include "core/Exceptions.h"

namespace qdb::form {
namespace {

// One lexical unit: integer holds an Integer's value, number a Float's, and text the characters of
// an Ident, Symbol or String or the bytes of Binary data. line is where the token starts, and
// every error message cites it.
struct Token {
  enum Kind { End, Ident, Integer, Float, String, Symbol, Binary } kind = End;
  std::string text;
  std::int64_t integer = 0;
  double number = 0;
  int line = 1;
};

// Appends code point cp as UTF-8 in one to four bytes chosen by range; for #233 (0xE9) the
// two-byte branch gives 0xC0|3 = 0xC3 and 0x80|0x29 = 0xA9. Its only caller refuses values above
// 0x10FFFF, so four bytes cover everything it receives.
void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Turns the text into tokens on demand with one token of lookahead; pos_ is the next unread
// character and line_ counts the newlines passed so far.
class Lexer {
 public:
  Lexer(const std::string& text, const std::string& source) : text_(text), source_(source) {}

  // Every syntax error goes through here, so all messages read "<source>, line N: reason" and the
  // parse stops by exception.
  [[noreturn]] void Fail(int line, const std::string& reason) const {
    throw EReadError(source_ + ", line " + std::to_string(line) + ": " + reason);
  }

  // Scans only when no token is waiting, so repeated Peek calls return the same token; the
  // reference refers to peek_ and changes when the next scan overwrites it.
  const Token& Peek() {
    if (!hasPeek_) {
      peek_ = Scan();
      hasPeek_ = true;
    }
    return peek_;
  }
  // Consumes the peeked token, scanning one first if needed, and returns a copy so that a later
  // Peek cannot change it.
  Token Next() {
    Peek();
    hasPeek_ = false;
    return peek_;
  }
  // Binary data follows an opening brace: hex digits up to the closing one.
  Token ScanBinary(int line) {
    // ScanBinary reads raw characters from pos_, so it must run while no token is peeked;
    // ParseValue calls it right after consuming the '{' with Next. "{ 0A FF }" yields the two
    // bytes 0x0A and 0xFF, and whitespace and newlines between digits are skipped but still
    // counted.
    Token t;
    t.kind = Token::Binary;
    t.line = line;
    std::string hex;
    while (pos_ < text_.size() && text_[pos_] != '}') {
      char c = text_[pos_++];
      if (c == '\n') ++line_;
      if (std::isspace(static_cast<unsigned char>(c))) continue;
      if (!std::isxdigit(static_cast<unsigned char>(c))) Fail(line_, "bad character in binary data");
      hex += c;
    }
    // Errors about the whole block cite the line of the '{', while a bad character cites the line
    // it is on.
    if (pos_ >= text_.size()) Fail(line, "binary data is not closed with '}'");
    ++pos_;
    if (hex.size() % 2) Fail(line, "binary data has an odd number of hex digits");
    // Each pair of hex digits becomes one byte; the loop above already checked that every kept
    // character is a hex digit.
    for (std::size_t i = 0; i < hex.size(); i += 2) t.text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return t;
  }

 private:
  // Advances over whitespace, counting each newline so that tokens and errors carry the right
  // line.
  void SkipBlanks() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        ++pos_;
      } else {
        break;
      }
    }
  }

  // Chooses the token kind from its first character; at the end of the text it returns the default
  // End token, which the parser uses to detect unclosed objects, lists and items.
  Token Scan() {
    SkipBlanks();
    Token t;
    t.line = line_;
    if (pos_ >= text_.size()) return t;
    const char c = text_[pos_];
    // Identifiers may contain dots, so a dotted property name such as Font.Name arrives as one
    // Ident token.
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      std::size_t start = pos_;
      while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_' ||
                                     text_[pos_] == '.'))
        ++pos_;
      t.kind = Token::Ident;
      t.text = text_.substr(start, pos_ - start);
      return t;
    }
    // A leading '-' or '$' starts a number, so negative and hexadecimal values need no separate
    // sign token.
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '$') return ScanNumber(t);
    if (c == '\'' || c == '#') return ScanString(t);
    // Symbols are single characters; anything not matched so far fails, so Scan never returns
    // without a token.
    if (std::string("=:[](),<>{}+").find(c) != std::string::npos) {
      ++pos_;
      t.kind = Token::Symbol;
      t.text = std::string(1, c);
      return t;
    }
    Fail(line_, std::string("unexpected character '") + c + "'");
  }

  // After '$' the digits are parsed as an unsigned 64-bit pattern; otherwise any '.', 'e' or 'E'
  // makes a float, and the whole span, sign included, must convert exactly, so "1.2.3" or a bare
  // "-" fails.
  Token ScanNumber(Token t) {
    std::size_t start = pos_;
    bool negative = false;
    if (text_[pos_] == '-') {
      negative = true;
      ++pos_;
    }
    if (pos_ < text_.size() && text_[pos_] == '$') {
      ++pos_;
      std::size_t hexStart = pos_;
      while (pos_ < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
      std::uint64_t value = 0;
      auto [p, ec] = std::from_chars(text_.data() + hexStart, text_.data() + pos_, value, 16);
      if (ec != std::errc() || pos_ == hexStart) Fail(t.line, "bad hexadecimal number");
      t.kind = Token::Integer;
      // A hexadecimal number is a 64-bit pattern ($FFFFFFFFFFFFFFFF is -1);
      // a negated one must fit, down to the smallest value exactly.
      constexpr std::uint64_t kSmallestMagnitude = std::uint64_t{1} << 63;
      // Example: -$10 reads 16 and gives -16; -$8000000000000000 gives the smallest int64, whose
      // magnitude has no positive int64 form; -$8000000000000001 is refused.
      if (!negative)
        t.integer = static_cast<std::int64_t>(value);
      else if (value == kSmallestMagnitude)
        t.integer = std::numeric_limits<std::int64_t>::min();
      else if (value < kSmallestMagnitude)
        t.integer = -static_cast<std::int64_t>(value);
      else
        Fail(t.line, "hexadecimal number '" + text_.substr(start, pos_ - start) + "' is out of range");
      return t;
    }
    // After 'e' or 'E' one sign character is taken, so 1e-5 stays a single token.
    bool isFloat = false;
    while (pos_ < text_.size()) {
      char d = text_[pos_];
      if (std::isdigit(static_cast<unsigned char>(d))) {
        ++pos_;
      } else if (d == '.' || d == 'e' || d == 'E') {
        isFloat = true;
        ++pos_;
        if (pos_ < text_.size() && (d == 'e' || d == 'E') && (text_[pos_] == '-' || text_[pos_] == '+')) ++pos_;
      } else {
        break;
      }
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    if (isFloat) {
      auto [p, ec] = std::from_chars(first, last, t.number);
      if (ec != std::errc() || p != last) Fail(t.line, "bad number '" + std::string(first, last) + "'");
      t.kind = Token::Float;
    } else {
      // A decimal integer outside the int64 range makes from_chars fail, which reports the bad
      // number instead of wrapping.
      auto [p, ec] = std::from_chars(first, last, t.integer);
      if (ec != std::errc() || p != last) Fail(t.line, "bad number '" + std::string(first, last) + "'");
      t.kind = Token::Integer;
    }
    return t;
  }

  // 'quoted' runs and #N characters, adjacent, form one string.
  Token ScanString(Token t) {
    // Pieces must touch: a space after 'a' ends the string, so 'a' #13 does not join. Within
    // quotes a doubled quote stands for one quote.
    t.kind = Token::String;
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == '\'') {
        ++pos_;
        for (;;) {
          // A newline or the end of the text before the closing quote fails, reported at the
          // string's first line.
          if (pos_ >= text_.size() || text_[pos_] == '\n') Fail(t.line, "string is not closed");
          if (text_[pos_] == '\'') {
            if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
              t.text += '\'';
              pos_ += 2;
              continue;
            }
            ++pos_;
            break;
          }
          t.text += text_[pos_++];
        }
      } else if (c == '#') {
        // #N takes decimal digits only; an empty code, one that overflows uint32 or one above
        // 0x10FFFF is refused before encoding.
        ++pos_;
        std::size_t start = pos_;
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        std::uint32_t cp = 0;
        auto [p, ec] = std::from_chars(text_.data() + start, text_.data() + pos_, cp);
        if (ec != std::errc() || pos_ == start || cp > 0x10FFFF) Fail(t.line, "bad character code after '#'");
        AppendUtf8(t.text, cp);
      } else {
        break;
      }
    }
    return t;
  }

  // The lexer keeps references, so the text and source name must outlive it; Parse's arguments do
  // for the whole parse.
  const std::string& text_;
  const std::string& source_;
  std::size_t pos_ = 0;
  int line_ = 1;
  Token peek_;
  bool hasPeek_ = false;
};

// Builds the tree by recursive descent over the lexer's tokens; depth_ counts the levels currently
// open.
class Parser {
 public:
  Parser(const std::string& text, const std::string& source) : lex_(text, source) {}

  // Objects, lists, sets and collections nest by recursion; far deeper than
  // any form needs, the text is refused before the stack runs out.
  static constexpr int kMaxNesting = 256;

  // The root must be a single object, and only whitespace may follow its closing end.
  Object ParseRoot() {
    Object root = ParseObject();
    if (lex_.Peek().kind != Token::End) lex_.Fail(lex_.Peek().line, "text after the final 'end'");
    return root;
  }

 private:
  // Matches keywords without regard to letter case, so "END" and "Object" work; word must be
  // passed in lower case.
  static bool IsWord(const Token& t, const char* word) {
    if (t.kind != Token::Ident) return false;
    std::string a = t.text;
    for (char& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return a == word;
  }

  // Consumes one token whether or not it matches.
  void Expect(const char* symbol) {
    Token t = lex_.Next();
    if (t.kind != Token::Symbol || t.text != symbol)
      lex_.Fail(t.line, std::string("'") + symbol + "' expected" + Found(t));
  }

  static std::string Found(const Token& t) {
    if (t.kind == Token::End) return " but the file ended";
    return " but found '" + t.text + "'";
  }

  // Counts one level of nesting while it lives.
  class Nested {
   public:
    // Each ParseObject and ParseValue holds one level, so a value inside an object counts two; the
    // check runs after the increment, so the 257th open level fails.
    Nested(Parser& parser, int line) : parser_(parser) {
      if (++parser_.depth_ > kMaxNesting)
        parser_.lex_.Fail(line, "nested more than " + std::to_string(kMaxNesting) + " levels deep");
    }
    ~Nested() { --parser_.depth_; }
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;

   private:
    Parser& parser_;
  };

  // Accepts object, inherited and inline alike; properties and child objects may be interleaved,
  // and each list keeps its own file order.
  Object ParseObject() {
    Nested nested(*this, lex_.Peek().line);
    Token head = lex_.Next();
    if (!IsWord(head, "object") && !IsWord(head, "inherited") && !IsWord(head, "inline"))
      lex_.Fail(head.line, "'object' expected" + Found(head));
    Object obj;
    obj.line = head.line;
    // An unnamed component is written "object : TClass".
    if (lex_.Peek().kind == Token::Symbol && lex_.Peek().text == ":") {
      lex_.Next();
      Token cls = lex_.Next();
      if (cls.kind != Token::Ident) lex_.Fail(cls.line, "class name expected" + Found(cls));
      obj.className = cls.text;
    } else {
      // Without a colon after the first identifier, it is taken as the class name and the object
      // stays unnamed, as in "object TPanel".
      Token name = lex_.Next();
      if (name.kind != Token::Ident) lex_.Fail(name.line, "component name expected" + Found(name));
      if (lex_.Peek().kind == Token::Symbol && lex_.Peek().text == ":") {
        lex_.Next();
        Token cls = lex_.Next();
        if (cls.kind != Token::Ident) lex_.Fail(cls.line, "class name expected" + Found(cls));
        obj.name = name.text;
        obj.className = cls.text;
      } else {
        obj.className = name.text;
      }
    }
    for (;;) {
      const Token& t = lex_.Peek();
      if (t.kind == Token::End) lex_.Fail(obj.line, "object " + obj.name + " is not closed with 'end'");
      if (IsWord(t, "end")) {
        lex_.Next();
        return obj;
      }
      if (IsWord(t, "object") || IsWord(t, "inherited") || IsWord(t, "inline")) {
        obj.children.push_back(ParseObject());
        continue;
      }
      obj.props.push_back(ParseProperty());
    }
  }

  // A property is always "name = value"; the name may be dotted because identifiers include dots.
  Property ParseProperty() {
    Token name = lex_.Next();
    if (name.kind != Token::Ident) lex_.Fail(name.line, "property name expected" + Found(name));
    Property p;
    p.name = name.text;
    p.line = name.line;
    Expect("=");
    p.value = ParseValue();
    return p;
  }

  // Scalars map directly from their token; a Symbol opens a set, list, collection or binary block,
  // and any other symbol is refused.
  Value ParseValue() {
    Nested nested(*this, lex_.Peek().line);
    Token t = lex_.Next();
    Value v;
    v.line = t.line;
    switch (t.kind) {
      case Token::Integer:
        v.kind = Value::Integer;
        v.integer = t.integer;
        return v;
      case Token::Float:
        v.kind = Value::Float;
        v.number = t.number;
        return v;
      case Token::Ident:
        v.kind = Value::Ident;
        v.text = t.text;
        return v;
      case Token::String:
        v.kind = Value::String;
        v.text = t.text;
        // 'abc' + 'def' gives "abcdef"; '+' must be followed by another string, so numbers cannot
        // be joined this way.
        while (lex_.Peek().kind == Token::Symbol && lex_.Peek().text == "+") {
          lex_.Next();
          Token more = lex_.Next();
          if (more.kind != Token::String) lex_.Fail(more.line, "string expected after '+'" + Found(more));
          v.text += more.text;
        }
        return v;
      case Token::Symbol:
        break;
      default:
        lex_.Fail(t.line, "value expected" + Found(t));
    }
    if (t.text == "[") return ParseSet(v);
    if (t.text == "(") return ParseList(v);
    if (t.text == "<") return ParseItems(v);
    // The '{' was just consumed with Next and nothing has been peeked since, so the lexer sits
    // right after the brace as ScanBinary requires.
    if (t.text == "{") {
      Token bin = lex_.ScanBinary(t.line);
      v.kind = Value::Binary;
      v.text = bin.text;
      return v;
    }
    lex_.Fail(t.line, "value expected" + Found(t));
  }

  // "[]" is an empty set; otherwise identifiers are separated by commas, so "[a, b]" gives two
  // elements and "[a,]" fails because ']' is not an identifier.
  Value ParseSet(Value v) {
    v.kind = Value::Set;
    if (lex_.Peek().kind == Token::Symbol && lex_.Peek().text == "]") {
      lex_.Next();
      return v;
    }
    for (;;) {
      Token id = lex_.Next();
      if (id.kind != Token::Ident) lex_.Fail(id.line, "set element expected" + Found(id));
      v.idents.push_back(id.text);
      Token sep = lex_.Next();
      if (sep.kind == Token::Symbol && sep.text == "]") return v;
      if (sep.kind != Token::Symbol || sep.text != ",") lex_.Fail(sep.line, "',' or ']' expected" + Found(sep));
    }
  }

  // Elements are separated by whitespace alone, as in "(1 'x' [a])"; a comma would be read as a
  // value and refused.
  Value ParseList(Value v) {
    v.kind = Value::List;
    for (;;) {
      const Token& t = lex_.Peek();
      if (t.kind == Token::Symbol && t.text == ")") {
        lex_.Next();
        return v;
      }
      if (t.kind == Token::End) lex_.Fail(v.line, "list is not closed with ')'");
      v.list.push_back(ParseValue());
    }
  }

  // A collection is "<item ... end item ... end>"; each item holds only properties, never child
  // objects, and "<>" is an empty collection.
  Value ParseItems(Value v) {
    v.kind = Value::Items;
    for (;;) {
      Token t = lex_.Next();
      if (t.kind == Token::Symbol && t.text == ">") return v;
      if (!IsWord(t, "item")) lex_.Fail(t.line, "'item' or '>' expected" + Found(t));
      Item item;
      item.line = t.line;
      for (;;) {
        const Token& p = lex_.Peek();
        if (p.kind == Token::End) lex_.Fail(item.line, "item is not closed with 'end'");
        if (IsWord(p, "end")) {
          lex_.Next();
          break;
        }
        item.props.push_back(ParseProperty());
      }
      v.items.push_back(std::move(item));
    }
  }

  Lexer lex_;
  int depth_ = 0;
};

}  // namespace

// Gives an article-and-noun phrase for each kind for use in messages; the final return covers a
// value outside the enum.
const char* Value::KindName() const {
  switch (kind) {
    case Integer: return "an integer";
    case Float: return "a number";
    case String: return "a string";
    case Ident: return "an identifier";
    case Set: return "a set";
    case List: return "a list";
    case Items: return "a collection";
    case Binary: return "binary data";
  }
  return "a value";
}

// Each call builds a fresh Parser, so no lexer position or depth carries over between parses.
Object Parse(const std::string& text, const std::string& sourceName) { return Parser(text, sourceName).ParseRoot(); }

// Opens a quoted run at the first printable byte and closes it before each control byte, so
// "a'b\r\n" becomes 'a''b'#13#10. Bytes 128 and above are copied into the run unchanged, and the
// lexer reads the result back as the same text.
std::string QuoteString(const std::string& text) {
  if (text.empty()) return "''";
  std::string out;
  bool inQuote = false;
  for (unsigned char c : text) {
    if (c < 32) {
      if (inQuote) {
        out += '\'';
        inQuote = false;
      }
      out += '#';
      out += std::to_string(c);
      continue;
    }
    if (!inQuote) {
      out += '\'';
      inQuote = true;
    }
    if (c == '\'') out += '\'';
    out += static_cast<char>(c);
  }
  if (inQuote) out += '\'';
  return out;
}

}  // namespace qdb::form
