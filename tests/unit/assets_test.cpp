// The request handler: one document for every path, a fresh nonce per
// response, the policy as sent and the embedded script digest.
#include "main/assets.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "temp_dir.h"

namespace {

const std::string kOrigin = "ideaweave://app";

std::string header(const shell::Response& r, const std::string& name) {
  for (const auto& [n, v] : r.headers) {
    if (n == name) return v;
  }
  return "(missing)";
}

std::string nonceOf(const std::string& html) {
  std::smatch m;
  std::regex_search(html, m, std::regex("<style nonce=\"([0-9]+)\">"));
  return m.size() > 1 ? m[1].str() : "";
}

TEST(Assets, EmbeddedDocumentIsTheSourceDocument) {
  EXPECT_EQ(app::embeddedDocument(), readFile(DOCUMENT_PATH));
}

// The digest is checked against another implementation: coreutils' sha256sum
// of the script's text as the browser hashes it (between the tags, exactly).
TEST(Assets, ScriptDigestIsSha256OfTheInlineScriptText) {
  const std::string html = readFile(DOCUMENT_PATH);
  const auto start = html.find("<script>") + 8;
  TempDir dir;
  writeFile(dir / "script.js", html.substr(start, html.find("</script>") - start));
  FILE* out = ::popen(("sha256sum " + (dir / "script.js")).c_str(), "r");
  ASSERT_NE(out, nullptr);
  char hex[65] = {};
  ASSERT_EQ(std::fread(hex, 1, 64, out), 64u);
  ASSERT_EQ(::pclose(out), 0);
  guint8 digest[32];
  for (int i = 0; i < 32; i++) digest[i] = static_cast<guint8>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
  gchar* b64 = g_base64_encode(digest, sizeof digest);
  EXPECT_EQ(app::embeddedScriptDigest(), "'sha256-" + std::string(b64) + "'");
  g_free(b64);
}

TEST(Assets, PolicyKeepsTheConfiguredDirectivesAppendsTheDigestAndClosesTheRest) {
  // The configured directives as they stand, the digest added to script-src
  // only, then base-uri, frame-src, form-action and object-src closed.
  EXPECT_EQ(app::buildPolicy(app::kConfiguredPolicy, "'sha256-abc='"),
            "default-src 'self'; script-src 'self' 'unsafe-inline' 'sha256-abc='; "
            "style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
            "base-uri 'none'; frame-src 'none'; form-action 'none'; object-src 'none'");
  EXPECT_EQ(app::buildPolicy(" script-src  'self' ;; img-src data: ", "'d'"),
            "script-src 'self' 'd'; img-src data:; "
            "base-uri 'none'; frame-src 'none'; form-action 'none'; object-src 'none'");
  // A directive the configuration names keeps its configured sources.
  EXPECT_EQ(app::buildPolicy("frame-src 'self'; object-src 'none'", "'d'"),
            "frame-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'");
}

TEST(Assets, EveryResponseIsTheDocumentWithAFreshNonceAndThePolicy) {
  const shell::Response a = app::serveDocument(kOrigin);
  const shell::Response b = app::serveDocument(kOrigin);
  EXPECT_EQ(a.mimeType, "text/html");
  EXPECT_EQ(header(a, "Access-Control-Allow-Origin"), kOrigin);
  EXPECT_EQ(header(a, "Content-Security-Policy"),
            app::buildPolicy(app::kConfiguredPolicy, app::embeddedScriptDigest()));
  EXPECT_EQ(a.body.find("__HOST_STYLE_NONCE__"), std::string::npos);

  const std::string na = nonceOf(a.body), nb = nonceOf(b.body);
  ASSERT_FALSE(na.empty());
  EXPECT_NE(na, nb);
  std::string restored = a.body;
  restored.replace(restored.find(na), na.size(), "__HOST_STYLE_NONCE__");
  EXPECT_EQ(restored, app::embeddedDocument());
}

}  // namespace
