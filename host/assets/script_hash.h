// A script's hash as a policy source: 'sha256-' and the base64 of its SHA-256, quoted. Shared by
// the build step that embeds the assets and the tests that check the table it makes.
#pragma once

#include <glib.h>

#include <string>
#include <string_view>

namespace host {

inline std::string script_hash_source(std::string_view bytes) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(bytes.data()),
                    static_cast<gssize>(bytes.size()));
  guint8 digest[32];
  gsize len = sizeof digest;
  g_checksum_get_digest(sum, digest, &len);
  g_checksum_free(sum);
  gchar* b64 = g_base64_encode(digest, len);
  std::string out = "'sha256-" + std::string(b64) + "'";
  g_free(b64);
  return out;
}

}  // namespace host
