/*
 * Reads JSON text into a tree of values by recursive descent. One position moves forward through
 * the text; each parsing step starts there, advances it past what it accepts and returns false on
 * a mismatch, which ends the whole parse. The position then shows roughly where the text went
 * wrong.
 */
#include "tests/json_value.h"

#include <cstdlib>

namespace d88test {
namespace {

class Parser {
 public:
  explicit Parser(const std::string& text) : text_(text) {}

  bool Document(JsonValue* value, std::string* error) {
    // The comma operator skips trailing white space before the end test, so "1 " passes and "1 2"
    // fails with the position on the 2.
    const bool ok = Value(value) && (SkipSpace(), at_ == text_.size());
    if (!ok && error != nullptr) {
      *error = "bad JSON near byte " + std::to_string(at_) + ": " +
               text_.substr(at_, 40);
    }
    return ok;
  }

 private:
  void SkipSpace() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' ||
                                  text_[at_] == '\r' || text_[at_] == '\t')) {
      ++at_;
    }
  }

  bool Take(char c) {
    SkipSpace();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  // Moves only on a full match, so after a failure the caller can try another word at the same
  // byte.
  bool Word(const char* word) {
    const std::string w(word);
    if (text_.compare(at_, w.size(), w) != 0) return false;
    at_ += w.size();
    return true;
  }

  // The first byte carries the length mark and the top bits, each later byte 0x80 and six more
  // bits: 0xE9 becomes C3 A9.
  static void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  bool Hex4(unsigned* code) {
    if (at_ + 4 > text_.size()) return false;
    char* end = nullptr;
    // A copy of just four characters keeps strtoul from reading on into hex-like text after the
    // escape.
    const std::string digits = text_.substr(at_, 4);
    *code = static_cast<unsigned>(std::strtoul(digits.c_str(), &end, 16));
    if (end != digits.c_str() + 4) return false;
    at_ += 4;
    return true;
  }

  bool String(std::string* out) {
    if (!Take('"')) return false;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        *out += c;
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char e = text_[at_++];
      const std::string simple = "\"\\/bfnrt";
      // Matches `simple` position by position: "n" is at index 6 in both, where this one holds a
      // newline.
      const std::string meant = "\"\\/\b\f\n\r\t";
      if (simple.find(e) != std::string::npos) {
        *out += meant[simple.find(e)];
      } else if (e == 'u') {
        unsigned code = 0;
        if (!Hex4(&code)) return false;
        if (code >= 0xD800 && code < 0xDC00) {
          unsigned low = 0;
          if (!Word("\\u") || !Hex4(&low)) return false;
          // Each half of the pair carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
          // 0x1F600.
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendUtf8(*out, code);
      } else {
        return false;
      }
    }
    return false;
  }

  bool Value(JsonValue* value) {
    SkipSpace();
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '{') {
      ++at_;
      value->type = JsonValue::Type::kObject;
      // The empty object is settled here, so the loop can demand a key after each comma and
      // {"a":1,} fails.
      if (Take('}')) return true;
      do {
        std::string key;
        JsonValue member;
        if (!String(&key) || !Take(':') || !Value(&member)) return false;
        // A repeated key overwrites the earlier member, so the last one stands.
        value->members[key] = member;
      } while (Take(','));
      return Take('}');
    }
    if (c == '[') {
      ++at_;
      value->type = JsonValue::Type::kArray;
      if (Take(']')) return true;
      do {
        JsonValue item;
        if (!Value(&item)) return false;
        value->items.push_back(item);
      } while (Take(','));
      return Take(']');
    }
    if (c == '"') {
      value->type = JsonValue::Type::kString;
      return String(&value->text);
    }
    if (Word("true") || Word("false")) {
      value->type = JsonValue::Type::kBool;
      // Both words end in "e"; the letter before it, "u" or "s", tells true from false.
      value->boolean = text_[at_ - 1] == 'e' && text_[at_ - 2] == 'u';
      return true;
    }
    // The type is left alone, since callers pass a fresh value that is already null.
    if (Word("null")) return true;
    const char* start = text_.c_str() + at_;
    char* end = nullptr;
    value->number = std::strtod(start, &end);
    // strtod consumed nothing, so no value starts here.
    if (end == start) return false;
    value->type = JsonValue::Type::kNumber;
    at_ += static_cast<size_t>(end - start);
    return true;
  }

  const std::string& text_;
  size_t at_ = 0;
};

}  // namespace

const JsonValue& JsonValue::operator[](const std::string& key) const {
  // Static, so the returned reference stays valid and lookups can be chained through absent keys.
  static const JsonValue kNull;
  const auto found = members.find(key);
  return found == members.end() ? kNull : found->second;
}

bool ParseJson(const std::string& document, JsonValue* value,
               std::string* error) {
  *value = JsonValue();
  return Parser(document).Document(value, error);
}

}  // namespace d88test
