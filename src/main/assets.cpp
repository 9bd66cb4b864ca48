// The request handler of the private origin. It keeps no state: every response
// decompresses the document anew and draws a new nonce.
#include "main/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "main/embedded_document.h"
#include "texts/texts.h"
#include "util/random.h"
#include "util/utf8.h"

namespace app {
namespace {

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  // A character other than a space exists here, so the search from the end finds one too.
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// The directives of a policy, each as its name followed by its sources, with
// runs of spaces folded to one.
std::vector<std::vector<std::string_view>> directivesOf(std::string_view policy) {
  std::vector<std::vector<std::string_view>> out;
  std::size_t start = 0;
  // With no further ';', `end` is the policy's size and `start` moves one past it, which ends the
  // loop.
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    std::string_view directive = trim(policy.substr(start, end - start));
    start = end + 1;
    // Skips what a trailing or doubled ';' leaves, so every list returned has a name at its front;
    // buildPolicy calls front() unchecked.
    if (directive.empty()) continue;

    std::vector<std::string_view> words;
    for (std::size_t i = 0; i < directive.size();) {
      std::size_t j = directive.find(' ', i);
      if (j == std::string_view::npos) j = directive.size();
      // In a run of spaces `j` equals `i`, and no empty word is added.
      if (j > i) words.push_back(directive.substr(i, j - i));
      i = j + 1;
    }
    out.push_back(std::move(words));
  }
  return out;
}

}  // namespace

// The words stay views into the policies and the digest until they are joined at the end, so those
// texts must last through the call.
std::string buildPolicy(std::string_view configured, std::string_view scriptDigest) {
  auto directives = directivesOf(configured);
  for (auto& words : directives) {
    if (words.front() == "script-src") words.push_back(scriptDigest);
  }
  for (auto& added : directivesOf(kAddedDirectives)) {
    // A directive the configured policy already names wins whole: the added one is dropped, its
    // sources not merged in.
    const bool named = std::any_of(directives.begin(), directives.end(), [&](const auto& words) {
      return words.front() == added.front();
    });
    if (!named) directives.push_back(std::move(added));
  }

  std::string out;
  for (const auto& words : directives) {
    if (!out.empty()) out += "; ";
    for (std::size_t k = 0; k < words.size(); ++k) {
      if (k) out += ' ';
      out += words[k];
    }
  }
  return out;
}

std::string embeddedDocument() {
  std::string text(embedded::kDocumentSize, '\0');
  std::size_t size = text.size();
  const auto result = BrotliDecoderDecompress(
      embedded::kDocumentBrotliSize, embedded::kDocumentBrotli, &size,
      reinterpret_cast<std::uint8_t*>(text.data()));
  // `size` went in as the buffer's room and came back as the bytes written. A longer document
  // fails to decode, and the comparison catches a shorter one.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != text.size()) {
    throw std::runtime_error(std::string(texts::kDocumentDamaged));
  }
  return text;
}

std::string_view embeddedScriptDigest() { return embedded::kScriptDigest; }

shell::Response serveDocument(std::string_view origin) {
  // Every path answers with the one document.
  std::string html = util::utf8Lossy(embeddedDocument());
  // Drawn once per response, so all placeholders in one document get the same nonce.
  const std::string nonce = std::to_string(util::random64());
  // The search resumes behind the nonce just inserted, whose length may differ from the
  // placeholder's.
  for (std::size_t at = html.find(kNoncePlaceholder); at != std::string::npos;
       at = html.find(kNoncePlaceholder, at + nonce.size())) {
    html.replace(at, kNoncePlaceholder.size(), nonce);
  }
  shell::Response r;
  r.body = std::move(html);
  r.mimeType = "text/html";
  r.headers = {{"Access-Control-Allow-Origin", std::string(origin)},
               {"Content-Security-Policy", buildPolicy(kConfiguredPolicy, embeddedScriptDigest())}};
  return r;
}

}  // namespace app
