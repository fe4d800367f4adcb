/*
 * Answers the web view's requests for the asset scheme from a table of compressed files held in
 * memory. Registration hands WebKit a callback with pointers to the table and the policy. For each
 * request the callback parses the URL, checks its origin, looks up and decompresses the file, and
 * sends body and headers back as one response. Every failure on that path, from an unparsable URL
 * to a bad stream, ends in the same plain 404.
 */
#include "shell/asset_scheme.h"

#include <brotli/decode.h>

#include "shell/ipc.h"
#include "shell/url.h"

namespace shell {

// Only the first matching directive is extended; without one the policy comes back unchanged. With
// the hash 'sha256-A', "script-src 'self'; img-src *" becomes "script-src 'self' 'sha256-A';
// img-src *".
std::string policy_with_hashes(std::string_view csp, std::span<const std::string_view> hashes) {
  std::string extra;
  for (const auto h : hashes) {
    if (!h.empty()) extra += " " + std::string(h);
  }
  std::string out(csp);
  std::size_t pos = 0;
  while ((pos = out.find("script-src", pos)) != std::string::npos) {
    // The name must start the policy or follow a space or semicolon, so a match inside a longer
    // word such as "x-script-src" is passed over.
    if (pos == 0 || out[pos - 1] == ' ' || out[pos - 1] == ';') {
      const std::size_t end = out.find(';', pos);
      out.insert(end == std::string::npos ? out.size() : end, extra);
      return out;
    }
    pos += 10;
  }
  return out;
}

std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view csp,
                                       std::string_view path) {
  for (const Asset& a : table.files) {
    if (a.path != path) continue;
    ServedAsset out;
    out.body.resize(a.size);
    // In and out: the decoder reads the buffer's capacity here and writes back the bytes produced.
    // A stream too long for the buffer fails in the decoder; one that is too short is caught by
    // the size comparison below.
    std::size_t size = a.size;
    const auto rc =
        BrotliDecoderDecompress(a.brotli.size(), reinterpret_cast<const uint8_t*>(a.brotli.data()),
                                &size, reinterpret_cast<uint8_t*>(out.body.data()));
    if (rc != BROTLI_DECODER_RESULT_SUCCESS || size != a.size) return std::nullopt;
    out.mime = std::string(a.mime);
    // With nosniff WebKit refuses scripts and styles unless the type is in the headers too.
    out.headers.emplace_back("Content-Type", out.mime);
    out.headers.emplace_back("X-Content-Type-Options", "nosniff");
    if (a.mime == "text/html") {
      out.headers.emplace_back("Content-Security-Policy",
                               policy_with_hashes(csp, table.script_hashes));
    }
    return out;
  }
  return std::nullopt;
}

namespace {

struct SchemeData {
  const AssetTable* table;
  const std::string* csp;
};

void finish(WebKitURISchemeRequest* request, int status, const std::string& mime, std::string body,
            const std::vector<std::pair<std::string, std::string>>& headers) {
  const gsize size = body.size();
  // The stream may be read after this function has returned and `body` is gone, so the bytes
  // object owns a copy.
  GBytes* bytes = g_bytes_new_take(g_memdup2(body.data(), size), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers)
    soup_message_headers_replace(h, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, h);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Drops only this function's own references; WebKit holds its own for as long as it needs them.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void on_request(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto* data = static_cast<const SchemeData*>(user_data);
  const auto url = parse_url(webkit_uri_scheme_request_get_uri(request));
  std::optional<ServedAsset> asset;
  if (url && is_asset_origin(*url)) asset = serve_asset(*data->table, *data->csp, url->path);
  if (!asset) {
    finish(request, 404, "text/plain", "not found",
           {{"Content-Type", "text/plain"}, {"X-Content-Type-Options", "nosniff"}});
    return;
  }
  finish(request, 200, asset->mime, std::move(asset->body), asset->headers);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const AssetTable& table,
                           const std::string& csp) {
  // Holds addresses, not copies; WebKit frees this small struct through the destroy callback
  // below.
  auto* data = new SchemeData{&table, &csp};
  webkit_web_context_register_uri_scheme(context, std::string(kAssetScheme).c_str(), on_request,
                                         data,
                                         [](gpointer p) { delete static_cast<SchemeData*>(p); });
  // A secure, CORS-enabled origin, so that fetch and streaming wasm compilation work on it.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security,
                                                        std::string(kAssetScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                              std::string(kAssetScheme).c_str());
}

}  // namespace shell
