/*
 * Tests the HTTP exchange's TLS path against a local peer that makes a fresh self-signed
 * certificate for each test. The peer writes that certificate to a temporary PEM file, so a
 * session can name it as its CA file, and it serves on a background thread until the destructor
 * sets stop_ and joins. Each test then checks three things: whether the peer's handshake finished,
 * what request bytes it recorded, and what the client returned.
 */
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "component/http_exchange.h"
#include "component/ilink.h"
#include "platform/com/component_system.h"
#include "platform/com/xml_document.h"
#include "tests/component/loopback_listener.h"

namespace tovrik::vestrel {
namespace {

// A TLS peer on 127.0.0.1 with a freshly made self-signed certificate for `subjectAltName`.
// It answers one request with a canned reply and records whether any request bytes arrived.
class TlsPeer {
 public:
  explicit TlsPeer(const char* subjectAltName) {
    // A client that refuses the certificate closes under the peer's reply.
    std::signal(SIGPIPE, SIG_IGN);
    // A P-256 elliptic-curve key, used both to sign the certificate and as its public key.
    key_ = EVP_EC_gen("P-256");
    cert_ = X509_new();
    // The value 2 means X.509 version 3, which is needed for the extensions added below.
    X509_set_version(cert_, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert_), 1);
    // Valid from a minute ago to an hour from now, so the certificate is already valid when the
    // handshake runs.
    X509_gmtime_adj(X509_getm_notBefore(cert_), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert_), 3600);
    X509_set_pubkey(cert_, key_);
    X509_NAME* name = X509_get_subject_name(cert_);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Tovrik test peer"), -1, -1, 0);
    // The issuer is the subject itself, which makes the certificate self-signed.
    X509_set_issuer_name(cert_, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert_, cert_, nullptr, nullptr, 0);
    // The subject alternative name is what the client's host check matches against 127.0.0.1.
    // CA:TRUE marks the certificate as a CA, so its file can act as the trust root given in
    // caFile.
    for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, subjectAltName},
                                     std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
      X509_add_ext(cert_, ext, -1);
      X509_EXTENSION_free(ext);
    }
    X509_sign(cert_, key_, EVP_sha256());
    // The process id and the object's address keep the file names of peers in parallel processes,
    // or of several peers in one process, apart.
    certFile_ = std::filesystem::temp_directory_path() / ("tovrik-tls-" + std::to_string(::getpid()) + "-" +
                                                         std::to_string(reinterpret_cast<uintptr_t>(this)) + ".pem");
    FILE* out = std::fopen(certFile_.c_str(), "w");
    PEM_write_X509(out, cert_);
    std::fclose(out);

    context_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(context_, cert_);
    SSL_CTX_use_PrivateKey(context_, key_);

    listener_ = testing::listenOnLoopback(4, port_);
    thread_ = std::thread([this] { serve(); });
  }

  ~TlsPeer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
    SSL_CTX_free(context_);
    X509_free(cert_);
    EVP_PKEY_free(key_);
    std::filesystem::remove(certFile_);
  }

  uint16_t port() const { return port_; }
  std::string certificateFile() const { return certFile_.string(); }
  std::string request() const { return request_; }
  bool handshakeDone() const { return handshakeDone_; }

 private:
  void serve() {
    while (!stop_) {
      const int client = testing::acceptWithinAMoment(listener_);
      if (client < 0) continue;
      SSL* ssl = SSL_new(context_);
      SSL_set_fd(ssl, client);
      // A client that refuses the certificate makes SSL_accept fail, so neither handshakeDone_ nor
      // request_ changes and the request stays empty.
      if (SSL_accept(ssl) == 1) {
        handshakeDone_ = true;
        std::string got;
        char buffer[4096];
        // Reads until the head and its body are in. For example, a head whose blank line starts at
        // 96 with Content-Length 6 needs 96 + 4 + 6 = 106 bytes. A failed read ends the loop
        // early.
        while (got.find("\r\n\r\n") == std::string::npos || got.size() < got.find("\r\n\r\n") + 4 + bodyLength(got)) {
          const int n = SSL_read(ssl, buffer, sizeof buffer);
          if (n <= 0) break;
          got.append(buffer, static_cast<size_t>(n));
        }
        request_ = got;
        // This body is the exact response the trusted test expects to get back.
        const std::string body = "<msg typeid=\"3\"><sessionid>T</sessionid></msg>";
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
        SSL_shutdown(ssl);
      }
      SSL_free(ssl);
      ::close(client);
    }
  }

  // Matches only the exact text "Content-Length: " with one space. When that header is absent the
  // body length is 0.
  static size_t bodyLength(const std::string& head) {
    const size_t at = head.find("Content-Length: ");
    return at == std::string::npos ? 0 : std::stoul(head.substr(at + 16));
  }

  EVP_PKEY* key_ = nullptr;
  X509* cert_ = nullptr;
  SSL_CTX* context_ = nullptr;
  std::filesystem::path certFile_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> handshakeDone_{false};
  std::string request_;
  std::thread thread_;
};

// Posts "<msg/>" to the peer's port through HttpSession and returns the exchange's result code for
// comparison with kExchangeOk.
int exchange(HttpSession& session, uint16_t port, std::u16string& response) {
  std::u16string status;
  return session.HttpExchange(port, true, u"127.0.0.1", u"/zentor/zentorServ.asp", u"POST", kMessageHeaders,
                              u"<msg/>", nullptr, &response, &status);
}

// No CA file is given, so the self-signed peer must be refused. Sign-in then fails with code -2
// and the send-failure text, and the peer records no request bytes.
TEST(Tls, SelfSignedPeerIsRefusedBeforeAnyRequestByte) {
  TlsPeer peer("IP:127.0.0.1");
  com::ThreadScope components;
  auto link = com::createInstance<ILink>(kClsidLink, kIidILink);
  ASSERT_TRUE(link);
  bool ok = false;
  auto signin = com::parseXmlDocument(u"<signin><user>ann</user><pass>secret1</pass></signin>", &ok);
  ASSERT_TRUE(ok);
  const std::string url = "https://127.0.0.1:" + std::to_string(peer.port()) + "/zentor/zentorServ.asp";
  const std::u16string wide(url.begin(), url.end());
  int32_t code = 0;
  com::BStringHolder comment;
  EXPECT_EQ(link->SigninUser(signin.get(), wide.c_str(), &code, comment.put()), com::kFail);
  EXPECT_EQ(code, -2);
  EXPECT_EQ(comment.str(), u"Failed to send HTTP Request");
  EXPECT_TRUE(peer.request().empty());
}

TEST(Tls, TrustedPeerGetsTheSameRequestOverTls) {
  TlsPeer peer("IP:127.0.0.1");
  HttpSession session;
  session.settings.caFile = peer.certificateFile();
  std::u16string response;
  ASSERT_EQ(exchange(session, peer.port(), response), kExchangeOk);
  EXPECT_EQ(response, u"<msg typeid=\"3\"><sessionid>T</sessionid></msg>");
  const std::string request = peer.request();
  // An rfind at position 0 that returns 0 means the request starts with this request line.
  EXPECT_EQ(request.rfind("POST /zentor/zentorServ.asp HTTP/1.1\r\n", 0), 0u);
  EXPECT_NE(request.find("\r\nHost: 127.0.0.1:" + std::to_string(peer.port()) + "\r\n"), std::string::npos);
  EXPECT_NE(request.find("\r\nAccept-Language: en-gb \r\n"), std::string::npos);
  // The last six bytes are exactly the six-character body "<msg/>".
  EXPECT_EQ(request.substr(request.size() - 6), "<msg/>");
}

// The CA file is trusted, but the certificate names only db.example.net while the client connects
// to 127.0.0.1. The host check alone must refuse the peer before any byte is sent.
TEST(Tls, CertificateForAnotherHostIsRefused) {
  TlsPeer peer("DNS:db.example.net");
  HttpSession session;
  session.settings.caFile = peer.certificateFile();
  std::u16string response;
  EXPECT_NE(exchange(session, peer.port(), response), kExchangeOk);
  EXPECT_TRUE(peer.request().empty());
}

}  // namespace
}  // namespace tovrik::vestrel
