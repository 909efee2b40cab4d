#include "wendro/net/curl_handles.h"

#include <mutex>

namespace wendro::net {

void ensure_curl_initialised() {
  // libcurl's global state is process-wide by its own design; this only makes sure it
  // is set up exactly once before the first handle.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

EasyHandle make_easy_handle() {
  ensure_curl_initialised();
  return EasyHandle(curl_easy_init());
}

MultiHandle make_multi_handle() {
  ensure_curl_initialised();
  return MultiHandle(curl_multi_init());
}

HeaderList& HeaderList::operator=(HeaderList&& o) noexcept {
  if (this != &o) {
    curl_slist_free_all(list_);
    list_ = o.list_;
    o.list_ = nullptr;
  }
  return *this;
}

bool HeaderList::append(const std::string& line) {
  curl_slist* grown = curl_slist_append(list_, line.c_str());
  if (!grown) return false;
  list_ = grown;
  return true;
}

std::string curl_code_text(CURLcode code) {
  return curl_easy_strerror(code);
}

}  // namespace wendro::net
