// A minimal JSON reader for the committed reference vectors: objects,
// arrays, strings without escapes beyond \" and \\, numbers, true/false/null.
// Numbers keep their text so that doubles parse with full precision.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vd::color::testing {

// Parsing is a recursive descent over the text with one forward-moving cursor, and the result is a
// tree of nodes that own their strings and children. The kind of a node tells which field was
// filled: boolean for true and false, text for strings and numbers, items for arrays, members for
// objects. Syntax errors and missing keys throw, whereas number() and argb() convert the stored
// text on demand without looking at the kind.
struct JsonValue {
  enum class Kind { null, boolean, number, string, array, object } kind = Kind::null;
  bool boolean = false;
  std::string text;  // string contents, or the number's literal
  std::vector<JsonValue> items;
  std::map<std::string, JsonValue, std::less<>> members;

  // Throws instead of adding an entry, as std::map's own operator[] would. A node that is not an
  // object has no members, so it ends in the same exception.
  const JsonValue& operator[](std::string_view key) const {
    const auto it = members.find(key);
    if (it == members.end()) throw std::runtime_error("missing key " + std::string(key));
    return it->second;
  }
  double number() const { return std::strtod(text.c_str(), nullptr); }
  // "0xAARRGGBB"
  std::uint32_t argb() const {
    // Base 16 accepts the 0x prefix, so "0xFF415E91" becomes 0xFF415E91.
    return static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
  }
};

class JsonParser {
 public:
  // Only a view is kept, so the input must stay alive until parse() returns.
  explicit JsonParser(std::string_view input) : in_(input) {}

  JsonValue parse() {
    JsonValue v = value();
    skipSpace();
    // One top-level value is allowed: "1 2" fails at offset 2.
    if (pos_ != in_.size()) fail("trailing characters");
    return v;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw std::runtime_error("JSON: " + what + " at offset " + std::to_string(pos_));
  }
  void skipSpace() {
    while (pos_ < in_.size() && (in_[pos_] == ' ' || in_[pos_] == '\n' || in_[pos_] == '\r' ||
                                 in_[pos_] == '\t')) {
      ++pos_;
    }
  }
  bool consume(char c) {
    skipSpace();
    if (pos_ < in_.size() && in_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  void expect(char c) {
    if (!consume(c)) fail(std::string("expected '") + c + "'");
  }
  bool consumeWord(std::string_view word) {
    if (in_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }
  std::string string() {
    expect('"');
    std::string out;
    while (pos_ < in_.size() && in_[pos_] != '"') {
      // The backslash is dropped and the next character is taken literally, so an escaped quote
      // does not end the string.
      if (in_[pos_] == '\\') ++pos_;
      if (pos_ < in_.size()) out += in_[pos_++];
    }
    expect('"');
    return out;
  }
  JsonValue value() {
    skipSpace();
    if (pos_ >= in_.size()) fail("unexpected end");
    JsonValue v;
    const char c = in_[pos_];
    if (c == '{') {
      v.kind = JsonValue::Kind::object;
      ++pos_;
      if (consume('}')) return v;
      do {
        std::string key = string();
        expect(':');
        // emplace leaves an existing entry alone, so the first of two equal keys wins.
        v.members.emplace(std::move(key), value());
      } while (consume(','));
      expect('}');
    } else if (c == '[') {
      v.kind = JsonValue::Kind::array;
      ++pos_;
      // The empty array is handled first because the loop demands a value after the bracket and
      // after each comma; "[1,]" therefore fails.
      if (consume(']')) return v;
      do {
        v.items.push_back(value());
      } while (consume(','));
      expect(']');
    } else if (c == '"') {
      v.kind = JsonValue::Kind::string;
      v.text = string();
    } else if (consumeWord("true") || consumeWord("false")) {
      v.kind = JsonValue::Kind::boolean;
      v.boolean = (c == 't');
    } else if (consumeWord("null")) {
      v.kind = JsonValue::Kind::null;
    } else {
      v.kind = JsonValue::Kind::number;
      const std::size_t start = pos_;
      while (pos_ < in_.size() && std::string_view("+-.0123456789eE").find(in_[pos_]) !=
                                      std::string_view::npos) {
        ++pos_;
      }
      if (pos_ == start) fail("unexpected character");
      v.text = std::string(in_.substr(start, pos_ - start));
    }
    return v;
  }

  std::string_view in_;
  std::size_t pos_ = 0;
};

}  // namespace vd::color::testing
