// The spelling languages as codes: the dictionaries Enchant lists, each once
// and in order; the choice kept for the notebook, read back only when it is
// a list of codes; the locale's languages.
#include "shell/gtk/languages.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using shell::gtk::dictionaryCodes;
using shell::gtk::isLanguageCode;
using shell::gtk::keptLanguages;
using shell::gtk::keptLanguagesText;
using shell::gtk::localeLanguages;
using Codes = std::vector<std::string>;

TEST(Languages, ACodeIsALanguageThenPartsAfterUnderscores) {
  for (const char* code : {"en", "en_GB", "ast", "de_DE_frami", "sr_Latn_RS", "es_419"}) {
    EXPECT_TRUE(isLanguageCode(code)) << code;
  }
  for (const char* code : {"", "e", "english", "en-GB", "en_", "_GB", "en__GB", "en_G B", "../en",
                           "e1_GB", "en_GB.UTF-8"}) {
    EXPECT_FALSE(isLanguageCode(code)) << code;
  }
}

TEST(Languages, DictionariesAreListedOnceEachInOrder) {
  // Two providers both offer en_US; a file name that is no code is left out.
  EXPECT_EQ(dictionaryCodes({"en_US", "de_DE", "en_GB", "en_US", "hyph_en", "", "en_GB", "de"}),
            (Codes{"de", "de_DE", "en_GB", "en_US"}));
  EXPECT_EQ(dictionaryCodes({}), Codes{});
}

TEST(Languages, TheKeptChoiceIsReadBackOnlyWhenItIsAListOfCodes) {
  EXPECT_EQ(keptLanguages(keptLanguagesText({"en_GB", "de_DE"})), (Codes{"en_GB", "de_DE"}));
  for (const char* text : {"", "en_GB", "[]", R"("en_GB")", R"(["en_GB", 3])", R"(["en GB"])",
                           R"({"languages": ["en_GB"]})", R"(["en_GB")"}) {
    EXPECT_EQ(keptLanguages(text), std::nullopt) << text;
  }
}

TEST(Languages, TheLocaleGivesItsPlainNames) {
  const char* names[] = {"de_AT.UTF-8", "de_AT", "de.UTF-8", "de",   "sr@latin",
                         "C.UTF-8",     "C",     "POSIX",    nullptr};
  EXPECT_EQ(localeLanguages(names), (Codes{"de_AT", "de"}));
  EXPECT_EQ(localeLanguages(nullptr), Codes{});
}

}  // namespace
