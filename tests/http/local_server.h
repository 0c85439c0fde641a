// Servers the network tests start on 127.0.0.1 with an ephemeral port: an
// HTTP or HTTPS server (with certificates made on the spot) and a bare TCP
// listener for replies no proper server gives.
#pragma once
#include <arpa/inet.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/winhttp/transfer.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

// Throw-away certificates made on the spot: a test certificate authority,
// which the tests trust through the transfer layer's test option (the
// program itself trusts the system's store only), and server certificates
// issued by it or signed by themselves.
struct TestCertificate {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
};

inline void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  if (X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value)) {
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
}

// issuer null: self-signed. altNames: "IP:127.0.0.1,DNS:localhost" and the like.
inline TestCertificate MakeCertificate(const char* commonName, const char* altNames, const TestCertificate* issuer,
                                       bool authority = false) {
  static long serial = 1;
  TestCertificate c;
  c.key = EVP_EC_gen("P-256");
  c.cert = X509_new();
  X509_set_version(c.cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c.cert), serial++);
  X509_gmtime_adj(X509_getm_notBefore(c.cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c.cert), 3600L * 24 * 365);
  X509_set_pubkey(c.cert, c.key);
  X509_NAME* name = X509_get_subject_name(c.cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509* issuerCert = issuer ? issuer->cert : c.cert;
  X509_set_issuer_name(c.cert, X509_get_subject_name(issuerCert));
  if (authority) {
    AddExtension(c.cert, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(c.cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExtension(c.cert, issuerCert, NID_basic_constraints, "CA:FALSE");
  }
  AddExtension(c.cert, issuerCert, NID_subject_key_identifier, "hash");
  if (issuer) AddExtension(c.cert, issuerCert, NID_authority_key_identifier, "keyid");
  if (altNames) AddExtension(c.cert, issuerCert, NID_subject_alt_name, altNames);
  X509_sign(c.cert, issuer ? issuer->key : c.key, EVP_sha256());
  return c;
}

inline std::string CertificatePem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<size_t>(n));
  BIO_free(bio);
  return pem;
}

// The tests' certificate authority, made once; trusting it is the tests'
// own switch of the transfer layer.
inline const TestCertificate& TestAuthority() {
  static TestCertificate ca = [] {
    TestCertificate made = MakeCertificate("Quillet Test Authority", nullptr, nullptr, true);
    httptransfer::TrustCertificateAuthorityForTesting(CertificatePem(made.cert));
    return made;
  }();
  return ca;
}

enum class ServerCertificate {
  Trusted,     // issued by the test authority for 127.0.0.1
  SelfSigned,  // for 127.0.0.1, vouched for by nobody
  OtherName,   // issued by the test authority, but for another host
};

inline const TestCertificate& CertificateOf(ServerCertificate kind) {
  static TestCertificate trusted = MakeCertificate("127.0.0.1", "IP:127.0.0.1,DNS:localhost", &TestAuthority());
  static TestCertificate selfSigned = MakeCertificate("127.0.0.1", "IP:127.0.0.1,DNS:localhost", nullptr);
  static TestCertificate otherName = MakeCertificate("other.example", "DNS:other.example", &TestAuthority());
  switch (kind) {
    case ServerCertificate::SelfSigned: return selfSigned;
    case ServerCertificate::OtherName: return otherName;
    default: return trusted;
  }
}

class LocalServer {
 public:
  // tls: HTTPS with a certificate the test authority issued for 127.0.0.1.
  explicit LocalServer(bool tls = false) : LocalServer(tls ? ServerCertificate::Trusted : std::optional<ServerCertificate>()) {}
  explicit LocalServer(std::optional<ServerCertificate> certificate) {
    if (certificate) {
      TestAuthority();
      const TestCertificate& c = CertificateOf(*certificate);
      server_ = std::make_unique<httplib::SSLServer>(c.cert, c.key);
    } else {
      server_ = std::make_unique<httplib::Server>();
    }
  }
  ~LocalServer() {
    // A stop that comes before the listening thread runs its loop would be
    // lost (a server nobody called is stopped at once).
    for (int i = 0; i < 500 && thread_.joinable() && !server_->is_running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    server_->stop();
    if (thread_.joinable()) thread_.join();
  }
  httplib::Server& operator*() { return *server_; }
  httplib::Server* operator->() { return server_.get(); }
  // Call after the routes are set.
  int Start() {
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    return port_;
  }
  int port() const { return port_; }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

// A TCP socket bound to a free loopback port (*port), listening with the
// backlog unless it is negative; receiveBuffer, when not 0, is set before
// listening. -1 when the socket cannot be set up.
inline int BindLoopback(int* port, int backlog = -1, int receiveBuffer = 0) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return -1;
  if (receiveBuffer) ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || (backlog >= 0 && ::listen(s, backlog) != 0) ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(s);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return s;
}

// Accepts connections and hands each socket to the handler (which may write
// anything and close it, or keep it open for a while).
class RawServer {
 public:
  explicit RawServer(std::function<void(int socket)> handler) : handler_(std::move(handler)) {
    listener_ = BindLoopback(&port_, 8);
    thread_ = std::thread([this] {
      for (;;) {
        int s = ::accept(listener_, nullptr, nullptr);
        if (s < 0 || stop_) {
          if (s >= 0) ::close(s);
          return;
        }
        handler_(s);
        ::close(s);
      }
    });
  }
  ~RawServer() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  int port() const { return port_; }

 private:
  std::function<void(int)> handler_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A port on which nothing listens (taken and given back at once).
inline int ClosedPort() {
  int port = 0;
  int s = BindLoopback(&port);
  if (s >= 0) ::close(s);
  return port;
}

// Reads the request head so the peer sees its request taken; false when the
// peer closes first. The head, without its empty line, goes to `head`.
inline bool ReadRequestHead(int s, std::string* head = nullptr) {
  std::string got;
  char buf[1024];
  while (got.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::recv(s, buf, sizeof buf, 0);
    if (n <= 0) return false;
    got.append(buf, static_cast<size_t>(n));
  }
  if (head) *head = got.substr(0, got.find("\r\n\r\n"));
  return true;
}

// Answers every request with its own head as the body (a stand-in proxy
// that shows what reached it).
inline void AnswerWithRequestHead(int s) {
  std::string head;
  if (!ReadRequestHead(s, &head)) return;
  std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(head.size()) +
                      "\r\nConnection: close\r\n\r\n" + head;
  ::send(s, reply.data(), reply.size(), MSG_NOSIGNAL);
}

// A handler that echoes what arrived: the method, every header and the body.
inline void Echo(const httplib::Request& req, httplib::Response& res) {
  std::string out = "method=" + req.method + "\n";
  for (const auto& [name, value] : req.headers) out += name + ": " + value + "\n";
  out += "body=" + req.body;
  res.set_content(out, "text/plain");
}

// /redirect moves to /final with a cookie set on the way; /final shows the
// cookies that reached it.
inline void AddRedirectRoutes(httplib::Server& server) {
  server.Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "/final");
    res.set_header("Set-Cookie", "hop=1");
    res.set_content("moved", "text/plain");
  });
  server.Get("/final", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("final Cookie=" + req.get_header_value("Cookie"), "text/plain");
  });
}
