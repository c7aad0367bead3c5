#include "webview/webkit/certificate_probe.h"

#include <gio/gio.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "gobj/ref.h"

namespace vd::webview::webkit {

namespace {

// How long the look may take before the load is reported as timed out: a
// hung server must not hold the status back.
constexpr guint kCheckSeconds = 10;

gboolean onAcceptCertificate(GTlsConnection*, GTlsCertificate*, GTlsCertificateFlags errors, gpointer flags) {
  *static_cast<std::uint32_t*>(flags) |= static_cast<std::uint32_t>(errors);
  // Never accepted: the check only reads why the certificate fails.
  return FALSE;
}

}  // namespace

// Lives until its GIO callback, which always comes, also after a cancel; an
// owner of null means nobody wants the answer any more.
struct CertificateProbe::Pending {
  CertificateProbe* owner = nullptr;
  gobj::Ref<GCancellable> cancellable = gobj::adopt(g_cancellable_new());
  guint timeout = 0;
  bool timedOut = false;
  std::uint32_t flags = 0;

  Pending() = default;
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;
  ~Pending() {
    if (timeout) g_source_remove(timeout);
  }

  static void onConnected(GObject* source, GAsyncResult* result, gpointer data);
};

bool CertificateProbe::start(const std::string& uri) {
  GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return false;
  const std::unique_ptr<GUri, decltype(&g_uri_unref)> owned(parsed, g_uri_unref);
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  if (!scheme || g_ascii_strcasecmp(scheme, "https") != 0 || !host || !*host) return false;
  const int port = g_uri_get_port(parsed);
  // The host without brackets for IPv6; it is also the TLS server identity
  // (SNI and the name checked), as the socket client takes it from here.
  auto address = gobj::adopt(g_network_address_new(host, port > 0 ? static_cast<guint16>(port) : 443U));

  abandon();
  auto* check = new Pending;
  check->owner = this;
  pending_ = check;

  // A plain client with the system proxy and the default CA database, which
  // is also the one the engine's glib-networking validates with, so its
  // flags are the ones the engine lost. Nothing here is ever accepted: the
  // handshake fails at the first certificate problem and no request is sent.
  auto client = gobj::adopt(g_socket_client_new());
  g_socket_client_set_tls(client.get(), TRUE);
  g_socket_client_set_timeout(client.get(), kCheckSeconds);
  g_signal_connect(client.get(), "event",
                   G_CALLBACK(+[](GSocketClient*, GSocketClientEvent event, GSocketConnectable*, GIOStream* connection,
                                  gpointer flags) {
                     if (event != G_SOCKET_CLIENT_TLS_HANDSHAKING || !G_IS_TLS_CONNECTION(connection)) return;
                     g_signal_connect(connection, "accept-certificate", G_CALLBACK(onAcceptCertificate), flags);
                   }),
                   &check->flags);
  // The socket timeout covers each read and write, not name resolution nor
  // a server that trickles: this bounds the whole check.
  check->timeout = g_timeout_add_seconds(
      kCheckSeconds,
      [](gpointer data) -> gboolean {
        auto* pending = static_cast<Pending*>(data);
        pending->timeout = 0;
        pending->timedOut = true;
        g_cancellable_cancel(pending->cancellable.get());
        return G_SOURCE_REMOVE;
      },
      check);
  // The operation holds the client and the address while it runs.
  g_socket_client_connect_async(client.get(), G_SOCKET_CONNECTABLE(address.get()), check->cancellable.get(),
                                Pending::onConnected, check);
  return true;
}

void CertificateProbe::Pending::onConnected(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> check(static_cast<Pending*>(data));
  GError* raw = nullptr;
  auto connection = gobj::adopt(g_socket_client_connect_finish(G_SOCKET_CLIENT(source), result, &raw));
  const gobj::Error error(raw);
  if (connection) {
    // A certificate without problems: the connection was only for reading it.
    g_io_stream_close_async(G_IO_STREAM(connection.get()), G_PRIORITY_DEFAULT, nullptr, nullptr, nullptr);
  }
  CertificateCheck found;
  found.tlsFlags = check->flags;
  if (error && found.tlsFlags == 0) {
    if (check->timedOut) {
      found.domain = kGioErrorDomain;
      found.code = G_IO_ERROR_TIMED_OUT;
    } else {
      found.domain = g_quark_to_string(error->domain);
      found.code = error->code;
    }
  }
  CertificateProbe* owner = check->owner;
  if (!owner) return;
  owner->pending_ = nullptr;
  owner->done_(found);
}

void CertificateProbe::abandon() {
  if (!pending_) return;
  auto* check = std::exchange(pending_, nullptr);
  check->owner = nullptr;
  g_cancellable_cancel(check->cancellable.get());
}

}  // namespace vd::webview::webkit
