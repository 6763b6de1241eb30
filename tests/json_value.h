// A small JSON reader for checking the tools' JSON output in tests: the
// whole grammar, numbers as doubles, strings decoded to UTF-8.

#ifndef TESTS_JSON_VALUE_H_
#define TESTS_JSON_VALUE_H_

#include <map>
#include <string>
#include <vector>

namespace d88test {

struct JsonValue {
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };
  Type type = Type::kNull;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<JsonValue> items;
  std::map<std::string, JsonValue> members;

  bool Has(const std::string& key) const { return members.count(key) > 0; }
  // The member `key`; a null value when there is none.
  const JsonValue& operator[](const std::string& key) const;
  const JsonValue& operator[](size_t index) const { return items.at(index); }
};

// Parses `document`; false (and `error` says where) when it is not exactly
// one JSON value, with nothing but white space around it.
bool ParseJson(const std::string& document, JsonValue* value,
               std::string* error);

}  // namespace d88test

#endif  // TESTS_JSON_VALUE_H_
