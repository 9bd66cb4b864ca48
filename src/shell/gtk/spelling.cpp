// Spell checking, which WebKitGTK leaves off: on from the start in the user's
// locale's languages, then in those chosen for the notebook (kept by the
// program under kKeptSpelling), chosen in the page from the dictionaries
// installed on the system, which Enchant lists (WebKit checks with Enchant
// too, so every one it lists can be used).
#include <enchant.h>

#include <string>
#include <vector>

#include "shell/gtk/host.h"
#include "shell/gtk/languages.h"
#include "texts/texts.h"

namespace shell::gtk {
namespace {

// Dictionary used when none of the locale's languages has one.
constexpr const char* kFallbackLanguage = "en_US";

// Asked anew each time: a dictionary installed while the program runs is
// offered too.
std::vector<std::string> installedDictionaries() {
  std::vector<std::string> listed;
  EnchantBroker* broker = enchant_broker_init();
  if (!broker) return listed;
  enchant_broker_list_dicts(
      broker,
      [](const char* const tag, const char* const, const char* const, const char* const,
         void* out) {
        if (tag) static_cast<std::vector<std::string>*>(out)->emplace_back(tag);
      },
      &listed);
  enchant_broker_free(broker);
  return dictionaryCodes(std::move(listed));
}

WebKitWebContext* contextOf(const Host& host) { return webkit_web_view_get_context(host.view); }

std::vector<std::string> checkedLanguages(WebKitWebContext* context) {
  std::vector<std::string> languages;
  const gchar* const* chosen = webkit_web_context_get_spell_checking_languages(context);
  for (const gchar* const* language = chosen; language && *language; ++language)
    languages.emplace_back(*language);
  return languages;
}

void setLanguages(WebKitWebContext* context, const std::vector<std::string>& languages) {
  std::vector<const char*> list;
  for (const std::string& language : languages) list.push_back(language.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, list.data());
}

// WebKit keeps only the languages that have a dictionary; when none of
// `wanted` is left, the locale's, and when none of those either, English.
// (Given none, WebKit picks a dictionary of its own: never asked so.)
void useLanguages(WebKitWebContext* context, const std::vector<std::string>& wanted) {
  for (const std::vector<std::string>& languages :
       {wanted, localeLanguages(g_get_language_names()), {kFallbackLanguage}}) {
    if (languages.empty()) continue;
    setLanguages(context, languages);
    if (!checkedLanguages(context).empty()) return;
  }
}

nlohmann::json stateOf(const Host& host) {
  return {{"dictionaries", installedDictionaries()},
          {"languages", checkedLanguages(contextOf(host))}};
}

}  // namespace

void provideSpelling(WebKitWebContext* context) {
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  useLanguages(context, localeLanguages(g_get_language_names()));
}

void resumeSpelling(Host& host) {
  App& app = *host.app;
  const std::optional<std::string> kept =
      app.recall ? app.recall(app, kKeptSpelling) : std::nullopt;
  if (!kept) return;
  if (const std::optional<std::vector<std::string>> languages = keptLanguages(*kept)) {
    useLanguages(contextOf(host), *languages);
  }
}

Reply spellingState(Host& host, const nlohmann::json&) { return Reply::resolve(stateOf(host)); }

Reply chooseSpelling(Host& host, const nlohmann::json& call) {
  const nlohmann::json languages = call.value("languages", nlohmann::json());
  if (!languages.is_array() || languages.empty())
    return Reply::reject(std::string(texts::kNoLanguage));
  const std::vector<std::string> installed = installedDictionaries();
  std::vector<std::string> chosen;
  for (const nlohmann::json& code : languages) {
    const std::string text = code.is_string() ? code.get<std::string>() : code.dump();
    if (std::find(installed.begin(), installed.end(), text) == installed.end()) {
      return Reply::reject(texts::fill(texts::kNoDictionary, {text}));
    }
    chosen.push_back(text);
  }
  useLanguages(contextOf(host), chosen);
  App& app = *host.app;
  if (app.keep) app.keep(app, kKeptSpelling, keptLanguagesText(chosen));
  return Reply::resolve(stateOf(host));
}

}  // namespace shell::gtk
