// Serving the embedded front-end document under its content security policy.
#pragma once

#include <string>
#include <string_view>

#include "shell/shell.h"

namespace app {

// The policy the program is configured with; the script digest is appended to
// its script-src when it is sent.
inline constexpr std::string_view kConfiguredPolicy =
    "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:";

// Directives the host adds to the configured policy, so that nothing a page
// holds can set the base address, show a frame or an object, or send a form.
// One the configured policy names itself keeps its configured sources.
inline constexpr std::string_view kAddedDirectives =
    "base-uri 'none'; frame-src 'none'; form-action 'none'; object-src 'none'";

// The placeholder in the style element that each response fills with a nonce.
inline constexpr std::string_view kNoncePlaceholder = "__HOST_STYLE_NONCE__";

// The policy as sent: each directive's name and sources joined by single spaces,
// directives joined by "; ", with `scriptDigest` appended to script-src, and
// then those of kAddedDirectives that `configured` does not name.
std::string buildPolicy(std::string_view configured, std::string_view scriptDigest);

// The decompressed document as embedded, placeholder and all.
std::string embeddedDocument();

// The script digest embedded beside the document: "'sha256-…'".
std::string_view embeddedScriptDigest();

// Answers any path of the private origin with the document, a fresh nonce in
// place of the placeholder, and the policy header.
shell::Response serveDocument(std::string_view origin);

}  // namespace app
