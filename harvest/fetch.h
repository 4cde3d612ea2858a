#pragma once

#include <curl/curl.h>

#include <array>
#include <chrono>
#include <memory>

#include "common/text.h"

// Told how long a fetch has taken so far, while it is under way: at least
// once a second, more often while data flows.
class FetchObserver {
 public:
  virtual ~FetchObserver() = default;
  virtual void still_fetching(std::chrono::steady_clock::duration elapsed) = 0;
};

// Fetches pages over HTTP and HTTPS, one at a time. Each fetch stands alone:
// a fresh connection, no cookies, no TLS session carried over. Only what
// belongs to no peer, such as the loaded store of trusted certificates, is
// kept from one fetch to the next.
class Fetcher {
 public:
  Fetcher();

  // One GET of an absolute http or https address, following redirects. Any
  // response that arrives counts, whatever its status; its body, with the
  // content coding undone, is decoded by the charset of its Content-Type.
  // Anything else (another kind of address, a failed certificate check, a
  // time limit, a body past the size limit, an interrupt) is an Error, and
  // an address that isn't absolute http or https sends nothing at all.
  // An observer, if given, hears about the fetch while it lasts.
  Text fetch_page(const Text& address, FetchObserver* observer = nullptr);

 private:
  struct CurlCleanup {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
  };
  struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
  };

  std::unique_ptr<CURL, CurlCleanup> curl_;
  std::unique_ptr<curl_slist, SlistFree> headers_;
  std::array<char, CURL_ERROR_SIZE> error_{};
};
