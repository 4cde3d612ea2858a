#include "html/tokenizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace html {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Every token up to the end of input; the bound only keeps a broken
// tokenizer from looping forever (no input yields more tokens than bytes).
template <typename Visit>
void tokenize(Tokenizer& tokenizer, std::size_t input_size, Visit visit) {
  for (std::size_t i = 0; i <= input_size + 1; ++i) {
    const Token token = tokenizer.next();
    if (token.type == TokenType::end_of_file) {
      return;
    }
    visit(token);
  }
  ADD_FAILURE() << "no end of file after " << input_size + 2 << " tokens";
}

// --- the html5lib tokenizer suite ---------------------------------------------

std::optional<std::string> utf8(std::u32string_view text) {
  std::string out;
  for (const char32_t c : text) {
    if (c >= 0xD800 && c <= 0xDFFF) {
      return std::nullopt;  // a lone surrogate has no UTF-8 form
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The "doubleEscaped" strings hold \uXXXX escapes, surrogate pairs included;
// nothing when a surrogate stands alone, which valid UTF-8 cannot carry.
std::optional<std::string> unescape(std::string_view text) {
  const auto unit_at = [&](std::size_t i) -> std::optional<char32_t> {
    if (text.substr(i, 2) != "\\u" || i + 6 > text.size()) {
      return std::nullopt;
    }
    return static_cast<char32_t>(std::stoul(std::string(text.substr(i + 2, 4)), nullptr, 16));
  };
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::optional<char32_t> unit = unit_at(i);
    if (!unit) {
      out += text[i++];  // UTF-8 outside the escapes stays as it is
      continue;
    }
    i += 6;
    if (*unit >= 0xD800 && *unit <= 0xDBFF) {
      const std::optional<char32_t> low = unit_at(i);
      if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
        *unit = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
        i += 6;
      }
    }
    std::optional<std::string> encoded = utf8(std::u32string(1, *unit));
    if (!encoded) {
      return std::nullopt;
    }
    out += *encoded;
  }
  return out;
}

// The suite's form of a token, as a JSON array.
json suite_form(const Token& token) {
  const auto text = [](std::string_view s) { return json(std::string(s)); };
  switch (token.type) {
    case TokenType::doctype:
      return json::array({"DOCTYPE", token.has_name ? text(token.data) : json(nullptr),
                          token.has_public_id ? text(token.public_id) : json(nullptr),
                          token.has_system_id ? text(token.system_id) : json(nullptr),
                          !token.force_quirks});
    case TokenType::start_tag: {
      json attributes = json::object();
      for (const Attribute& attribute : token.attributes) {
        attributes[std::string(attribute.name)] = std::string(attribute.value);
      }
      json out = json::array({"StartTag", text(token.data), attributes});
      if (token.self_closing) {
        out.push_back(true);
      }
      return out;
    }
    case TokenType::end_tag:
      return json::array({"EndTag", text(token.data)});
    case TokenType::comment:
      return json::array({"Comment", text(token.data)});
    case TokenType::characters:
      return json::array({"Character", text(token.data)});
    case TokenType::null_character:
      return json::array({"Character", std::string(1, '\0')});
    case TokenType::end_of_file:
      break;
  }
  return json::array({"EOF"});
}

// Adjacent character tokens merged, a false self-closing flag dropped: what
// the suite leaves to the implementation.
json normalised(const json& tokens) {
  json out = json::array();
  for (json token : tokens) {
    if (token[0] == "StartTag" && token.size() == 4 && token[3] == false) {
      token.erase(3);
    }
    if (token[0] == "Character" && !out.empty() && out.back()[0] == "Character") {
      out.back()[1] = out.back()[1].get<std::string>() + token[1].get<std::string>();
    } else {
      out.push_back(std::move(token));
    }
  }
  return out;
}

// Every string in value unescaped; nothing when one holds a lone surrogate.
std::optional<json> unescaped(const json& value) {
  if (value.is_string()) {
    std::optional<std::string> text = unescape(value.get<std::string>());
    return text ? std::optional<json>(*text) : std::nullopt;
  }
  json out = value;
  for (auto& item : out) {
    std::optional<json> inner = unescaped(item);
    if (!inner) {
      return std::nullopt;
    }
    item = *std::move(inner);
  }
  return out;
}

std::optional<Tokenizer::State> state_named(const std::string& name) {
  static const std::map<std::string, Tokenizer::State> states = {
      {"Data state", Tokenizer::State::data},
      {"RCDATA state", Tokenizer::State::rcdata},
      {"RAWTEXT state", Tokenizer::State::rawtext},
      {"Script data state", Tokenizer::State::script_data},
      {"PLAINTEXT state", Tokenizer::State::plaintext},
      {"CDATA section state", Tokenizer::State::cdata_section},
  };
  const auto found = states.find(name);
  return found != states.end() ? std::optional(found->second) : std::nullopt;
}

std::string shown(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

fs::path suite_folder() { return fs::path(HTML5LIB_TESTS_DIR) / "tokenizer"; }

std::vector<std::string> suite_files() {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(suite_folder())) {
    if (entry.path().extension() == ".test") {
      names.push_back(entry.path().filename().string());
    }
  }
  std::ranges::sort(names);
  return names;
}

class Html5libTokenizer : public testing::TestWithParam<std::string> {};

// pendingChanges.test is upstream's file of pending changes to the standard,
// stored under a shorter name.
TEST_P(Html5libTokenizer, MatchesExpectedTokens) {
  std::ifstream in(suite_folder() / GetParam());
  const json file = json::parse(in);
  if (!file.contains("tests")) {
    GTEST_SKIP() << GetParam() << " holds only tests of an XML-conforming variant";
  }
  int passed = 0;
  int skipped = 0;
  int failed = 0;
  for (const json& test : file["tests"]) {
    json input = test["input"];
    json expected = test["output"];
    if (test.value("doubleEscaped", false)) {
      std::optional<json> input_text = unescaped(input);
      std::optional<json> expected_tokens = unescaped(expected);
      if (!input_text || !expected_tokens) {
        ++skipped;
        continue;
      }
      input = *input_text;
      expected = *expected_tokens;
    }
    const std::string source = input.get<std::string>();
    const json states = test.value("initialStates", json::array({"Data state"}));
    for (const json& state_name : states) {
      const std::optional<Tokenizer::State> state = state_named(state_name.get<std::string>());
      ASSERT_TRUE(state) << "unknown state " << state_name;
      Tokenizer tokenizer(source);
      tokenizer.switch_to(*state);
      if (test.contains("lastStartTag")) {
        tokenizer.set_last_start_tag(test["lastStartTag"].get<std::string>());
      }
      json actual = json::array();
      tokenize(tokenizer, source.size(),
               [&](const Token& token) { actual.push_back(suite_form(token)); });
      if (normalised(actual) == normalised(expected)) {
        ++passed;
      } else {
        ++failed;
        ADD_FAILURE() << test["description"].get<std::string>() << " in " << state_name
                      << "\n  input:    " << shown(input)
                      << "\n  expected: " << shown(normalised(expected))
                      << "\n  actual:   " << shown(normalised(actual));
      }
    }
  }
  std::cout << GetParam() << ": " << passed << " passed, " << failed << " failed, " << skipped
            << " skipped (input not valid UTF-8)\n";
}

std::string test_name(const testing::TestParamInfo<std::string>& file) {
  std::string name = fs::path(file.param).stem().string();
  std::ranges::replace_if(
      name, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) == 0; }, '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Suite, Html5libTokenizer, testing::ValuesIn(suite_files()), test_name);

}  // namespace
}  // namespace html
