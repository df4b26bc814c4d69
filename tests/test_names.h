// Names of parameterised test cases: readable, stable between builds, and
// made of the letters, digits and underscores that test names allow.
#pragma once

#include <cctype>
#include <string>

// The text with every run of other characters turned into one underscore.
inline std::string test_case_name(const std::string& text) {
  std::string name;
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name.empty() ? "none" : name;
}

// For suites whose parameter has a field `name`.
struct name_field {
  template <class Info>
  std::string operator()(const Info& info) const {
    return test_case_name(info.param.name);
  }
};
