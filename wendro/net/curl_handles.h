// Owners of libcurl's handles, each freed through the process's libcurl.
//
//   auto easy = make_easy_handle();   // an error when libcurl cannot be loaded or is out of memory
//   HeaderList headers;
//   headers.append("accept: */*");
//   curl().easy_setopt(easy->get(), CURLOPT_HTTPHEADER, headers.get());
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

#include "wendro/core/result.h"
#include "wendro/net/curl_library.h"

namespace wendro::net {

struct EasyCleanup {
  void operator()(CURL* easy) const { curl().easy_cleanup(easy); }
};
struct MultiCleanup {
  void operator()(CURLM* multi) const { curl().multi_cleanup(multi); }
};
struct UrlCleanup {
  void operator()(CURLU* url) const { curl().url_cleanup(url); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;
using MultiHandle = std::unique_ptr<CURLM, MultiCleanup>;
using UrlHandle = std::unique_ptr<CURLU, UrlCleanup>;

// Open libcurl when this is its first use; errors: "libcurl cannot be loaded: ..." or
// "libcurl could not make a handle" (out of memory).
Result<EasyHandle> make_easy_handle();
Result<MultiHandle> make_multi_handle();

// A curl_slist of header lines (or other texts), freed with its owner.
class HeaderList {
 public:
  HeaderList() = default;
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  HeaderList(HeaderList&& o) noexcept : list_(o.list_) { o.list_ = nullptr; }
  HeaderList& operator=(HeaderList&& o) noexcept;
  ~HeaderList();

  // False when libcurl could not copy the text (or cannot be loaded).
  bool append(const std::string& line);
  curl_slist* get() const { return list_; }
  bool empty() const { return list_ == nullptr; }

 private:
  curl_slist* list_ = nullptr;
};

// libcurl's text for a result code.
std::string curl_code_text(CURLcode code);

}  // namespace wendro::net
