// The languages spelling is checked in, as dictionary codes ("en_GB"): the
// codes of the dictionaries installed, as Enchant lists them; the choice kept
// for the notebook (App::keep) and read back; the locale's languages. Plain
// C++, so that it is tested without a display.
#pragma once

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell::gtk {

// Whether `code` is a dictionary's code: a language of two or three letters,
// then parts of letters and digits, each after "_" ("en", "en_GB",
// "de_DE_frami", "sr_Latn_RS").
inline bool isLanguageCode(std::string_view code) {
  const auto letters = [](std::string_view part) {
    return std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isalpha(c); });
  };
  const auto alnum = [](std::string_view part) {
    return !part.empty() &&
           std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isalnum(c); });
  };
  const std::string_view language = code.substr(0, code.find('_'));
  if (language.size() < 2 || language.size() > 3 || !letters(language)) return false;
  for (std::size_t at = language.size(); at < code.size();) {
    const std::size_t next = code.find('_', at + 1);
    if (!alnum(code.substr(at + 1, next == std::string_view::npos ? next : next - at - 1)))
      return false;
    at = next == std::string_view::npos ? code.size() : next;
  }
  return true;
}

// The codes of the dictionaries as Enchant lists them (one language may come
// from more than one provider, in any order): each once, sorted, anything
// that is no code left out.
inline std::vector<std::string> dictionaryCodes(std::vector<std::string> listed) {
  std::erase_if(listed, [](const std::string& code) { return !isLanguageCode(code); });
  std::sort(listed.begin(), listed.end());
  listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
  return listed;
}

// The choice as it is kept: a JSON array of codes.
inline std::string keptLanguagesText(const std::vector<std::string>& languages) {
  return nlohmann::json(languages).dump();
}

// The choice kept, or nothing when the text is not an array of codes with at
// least one (written by another version, or by hand).
inline std::optional<std::vector<std::string>> keptLanguages(std::string_view text) {
  const nlohmann::json kept = nlohmann::json::parse(text, nullptr, false);
  if (!kept.is_array() || kept.empty()) return std::nullopt;
  std::vector<std::string> languages;
  for (const nlohmann::json& code : kept) {
    if (!code.is_string() || !isLanguageCode(code.get_ref<const std::string&>()))
      return std::nullopt;
    languages.push_back(code.get<std::string>());
  }
  return languages;
}

// The locale's language names (g_get_language_names: "de_AT.UTF-8", "de_AT",
// "de", "C"), most wanted first, as dictionary codes: those with an encoding
// or a modifier, and the C locale's, are none.
inline std::vector<std::string> localeLanguages(const char* const* names) {
  std::vector<std::string> out;
  for (const char* const* name = names; name && *name; ++name) {
    const std::string language(*name);
    if (language.find_first_of(".@") != std::string::npos) continue;
    if (language == "C" || language == "POSIX") continue;
    out.push_back(language);
  }
  return out;
}

}  // namespace shell::gtk
