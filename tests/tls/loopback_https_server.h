// A loopback HTTPS server for download tests: a self-signed certificate made here (trusted only
// through the client's extra CA file), fixed bodies by path, redirect chains, oversize
// declarations, bodies broken off and responses held open until the test releases them.
#pragma once

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace brevault::testing {

// Writes a P-256 key and a self-signed certificate for 127.0.0.1 into `folder`.
inline void MakeSelfSignedCertificate(const std::filesystem::path& folder) {
  // Version value 2 selects X.509 v3, which the extensions added below need; the serial is fixed
  // at 1.
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Valid from one minute in the past, to allow for small clock differences, until one hour from
  // now.
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer and subject are the same name, which makes the certificate self-signed.
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The certificate is passed as both issuer and subject, so the extensions are built against
  // itself.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                            std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
  }
  X509_sign(cert, key, EVP_sha256());
  FILE* out = std::fopen((folder / "key.pem").c_str(), "w");
  PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(out);
  out = std::fopen((folder / "cert.pem").c_str(), "w");
  PEM_write_X509(out, cert);
  std::fclose(out);
  X509_free(cert);
  EVP_PKEY_free(key);
}

class LoopbackHttpsServer {
 public:
  // The comma operator writes key.pem and cert.pem before certFile_ is set. Because certFile_ is
  // declared before server_, both files already exist when server_ loads them.
  explicit LoopbackHttpsServer(const std::filesystem::path& folder)
      : certFile_((MakeSelfSignedCertificate(folder), folder / "cert.pem")),
        server_(certFile_.c_str(), (folder / "key.pem").c_str()) {
    // Every request is counted, misses included. matches[1] is the name after /files/, which is
    // the key that Put uses.
    server_.Get(R"(/files/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu_);
      ++hits_[req.path];
      auto found = files_.find(req.matches[1]);
      if (found == files_.end()) {
        res.status = 404;
        return;
      }
      res.set_content(found->second, "application/octet-stream");
    });
    // /hop/<n>/<file>: n more redirects before the file.
    server_.Get(R"(/hop/(\d+)/(.*))", [](const httplib::Request& req, httplib::Response& res) {
      // Each hop lowers the count by one until the last one points at the file. For example,
      // /hop/3/a goes to /hop/2/a, then /hop/1/a, then /files/a: three redirects in all.
      int left = std::stoi(req.matches[1]);
      std::string file = req.matches[2];
      res.set_redirect(left > 1 ? "/hop/" + std::to_string(left - 1) + "/" + file
                                : "/files/" + file);
    });
    server_.Get("/oversize", [](const httplib::Request&, httplib::Response& res) {
      // The declared length is one byte more than the 17179869184-byte limit that the download
      // tests expect. The provider writes only one byte per call, so the client must refuse on the
      // header alone.
      res.set_content_provider(
          17'179'869'185, "application/octet-stream",
          [](size_t, size_t, httplib::DataSink& sink) { return sink.write("x", 1); });
    });
    server_.Get(R"(/endless/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      // With no declared length, 4 bytes go out per call until at least total are sent.
      // /endless/400 yields 400 bytes, and the client learns the size only by counting.
      size_t total = std::stoul(req.matches[1]);
      res.set_chunked_content_provider(
          "application/octet-stream",
          [total, sent = size_t{0}](size_t, httplib::DataSink& sink) mutable {
            if (sent >= total) {
              sink.done();
              return true;
            }
            sent += 4;
            return sink.write("abcd", 4);
          });
    });
    // /broken/<file>: a few bytes of a declared longer body, then the connection is dropped.
    server_.Get(R"(/broken/(.*))", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(1000, "application/octet-stream",
                               [](size_t offset, size_t, httplib::DataSink& sink) {
                                 // The first call, at offset 0, writes 3 bytes. The next call
                                 // comes at offset 3 and returns false, which ends the response
                                 // 997 bytes short of the declared 1000.
                                 return offset == 0 && sink.write("abc", 3);
                               });
    });
    // Sends a few bytes, then holds the response until Release().
    server_.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider(
          "application/octet-stream",
          [this, first = true](size_t, httplib::DataSink& sink) mutable {
            if (first) {
              first = false;
              return sink.write("abc", 3);
            }
            std::unique_lock lock(mu_);
            released_.wait(lock, [this] { return release_; });
            return false;
          });
    });
    // The port is chosen by the system, so parallel test runs do not collide.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // The socket listens from the bind on, so requests queue until the loop runs.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }

  ~LoopbackHttpsServer() {
    // Release comes first so that a /stall handler blocked on released_ wakes up. Otherwise the
    // server thread could not finish and join would hang.
    Release();
    while (!server_.is_running()) std::this_thread::yield();
    // stop() is only called once the listen loop is running, so it cannot be issued before the
    // loop that thread_ is entering.
    server_.stop();
    thread_.join();
  }

  std::string Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }
  const std::filesystem::path& certFile() const { return certFile_; }

  void Put(const std::string& name, std::string body) {
    std::lock_guard lock(mu_);
    files_[name] = std::move(body);
  }
  int Hits(const std::string& path) {
    std::lock_guard lock(mu_);
    // operator[] inserts 0 for a path never requested, so unseen paths read as zero hits.
    return hits_[path];
  }
  void Release() {
    std::lock_guard lock(mu_);
    release_ = true;
    released_.notify_all();
  }

 private:
  std::filesystem::path certFile_;
  httplib::SSLServer server_;
  std::thread thread_;
  int port_ = 0;
  // Guards files_, hits_ and release_, which the server thread's handlers and the test thread both
  // touch.
  std::mutex mu_;
  std::condition_variable released_;
  bool release_ = false;
  std::map<std::string, std::string> files_;
  std::map<std::string, int> hits_;
};

}  // namespace brevault::testing
