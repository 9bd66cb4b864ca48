// The request handler: one document for every path, a fresh nonce per
// response, the policy as sent and the embedded script digest.
#include "main/assets.h"

#include <glib.h>
#include <gtest/gtest.h>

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

TEST(Assets, ScriptDigestIsSha256OfTheInlineScriptText) {
  const std::string html = readFile(DOCUMENT_PATH);
  const auto start = html.find("<script>") + 8;
  const std::string script = html.substr(start, html.find("</script>") - start);
  guint8 digest[32];
  gsize length = sizeof digest;
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(script.data()), script.size());
  g_checksum_get_digest(sum, digest, &length);
  g_checksum_free(sum);
  gchar* b64 = g_base64_encode(digest, length);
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
