// Servers the network tests start on 127.0.0.1 with an ephemeral port: an
// HTTP or HTTPS server (with a self-signed certificate made on the spot) and
// a bare TCP listener for replies no proper server gives.
#pragma once
#include <arpa/inet.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

// A throw-away self-signed certificate for "127.0.0.1".
struct SelfSignedCertificate {
  SelfSignedCertificate() {
    key = EVP_RSA_gen(2048);
    cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24 * 365);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
  }
  ~SelfSignedCertificate() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
};

class LocalServer {
 public:
  explicit LocalServer(bool tls = false) {
    if (tls) {
      static SelfSignedCertificate certificate;  // made once, when first needed
      server_ = std::make_unique<httplib::SSLServer>(certificate.cert, certificate.key);
    } else {
      server_ = std::make_unique<httplib::Server>();
    }
  }
  ~LocalServer() {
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

// Accepts connections and hands each socket to the handler (which may write
// anything and close it, or keep it open for a while).
class RawServer {
 public:
  explicit RawServer(std::function<void(int socket)> handler) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 8);
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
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
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

// Reads the request head so the peer sees its request taken.
inline void ReadRequestHead(int s) {
  std::string got;
  char buf[1024];
  while (got.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::recv(s, buf, sizeof buf, 0);
    if (n <= 0) return;
    got.append(buf, static_cast<size_t>(n));
  }
}

// Answers every request with its own head as the body (a stand-in proxy
// that shows what reached it).
inline void AnswerWithRequestHead(int s) {
  std::string got;
  char buf[1024];
  while (got.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::recv(s, buf, sizeof buf, 0);
    if (n <= 0) return;
    got.append(buf, static_cast<size_t>(n));
  }
  std::string head = got.substr(0, got.find("\r\n\r\n"));
  std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(head.size()) +
                      "\r\nConnection: close\r\n\r\n" + head;
  ::send(s, reply.data(), reply.size(), MSG_NOSIGNAL);
}
