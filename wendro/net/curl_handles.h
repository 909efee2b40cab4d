// Owners of libcurl's handles, and libcurl's one-time global set-up.
//
//   EasyHandle easy = make_easy_handle();   // null only when libcurl is out of memory
//   HeaderList headers;
//   headers.append("accept: */*");
//   curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
#pragma once

#include <curl/curl.h>

#include <string>

#include "wendro/core/handle.h"

namespace wendro::net {

using EasyHandle = CHandle<CURL, curl_easy_cleanup>;
using MultiHandle = CHandle<CURLM, curl_multi_cleanup>;

// Initialises libcurl once per process (safe from any thread); every maker below calls it.
void ensure_curl_initialised();

EasyHandle make_easy_handle();
MultiHandle make_multi_handle();

// A curl_slist of header lines (or other texts), freed with its owner.
class HeaderList {
 public:
  HeaderList() = default;
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  HeaderList(HeaderList&& o) noexcept : list_(o.list_) { o.list_ = nullptr; }
  HeaderList& operator=(HeaderList&& o) noexcept;
  ~HeaderList() { curl_slist_free_all(list_); }

  // False when libcurl could not copy the text.
  bool append(const std::string& line);
  curl_slist* get() const { return list_; }
  bool empty() const { return list_ == nullptr; }

 private:
  curl_slist* list_ = nullptr;
};

// libcurl's text for a result code.
std::string curl_code_text(CURLcode code);

}  // namespace wendro::net
