/*
 * Makes libcurl handles and header lists through the process-wide library table. Making a handle
 * or appending a line checks that the library loaded and reports failure to the caller.
 */
#include "wendro/net/curl_handles.h"

namespace wendro::net {
namespace {

constexpr const char* kNoHandle = "libcurl could not make a handle";

}  // namespace

Result<EasyHandle> make_easy_handle() {
  const Result<CurlLibrary>& library = process_curl();
  if (!library) return make_error(library.error());
  // The owning wrapper takes the raw pointer at once, so the null test below covers a failed init.
  EasyHandle easy(library->functions().easy_init());
  if (!easy) return make_error(kNoHandle);
  return easy;
}

Result<MultiHandle> make_multi_handle() {
  const Result<CurlLibrary>& library = process_curl();
  if (!library) return make_error(library.error());
  MultiHandle multi(library->functions().multi_init());
  if (!multi) return make_error(kNoHandle);
  return multi;
}

HeaderList::~HeaderList() {
  if (list_) curl().slist_free_all(list_);
}

HeaderList& HeaderList::operator=(HeaderList&& o) noexcept {
  if (this != &o) {
    // The old list is freed before the new one is taken, and the source is emptied so that its
    // destructor does not free it again. Without the self test, an object assigned to itself would
    // lose its list.
    if (list_) curl().slist_free_all(list_);
    list_ = o.list_;
    o.list_ = nullptr;
  }
  return *this;
}

bool HeaderList::append(const std::string& line) {
  const Result<CurlLibrary>& library = process_curl();
  if (!library) return false;
  // On failure libcurl returns null and leaves the old list intact, so the result is stored only
  // after the test; assigning it directly would leak the earlier lines.
  curl_slist* grown = library->functions().slist_append(list_, line.c_str());
  if (!grown) return false;
  list_ = grown;
  return true;
}

std::string curl_code_text(CURLcode code) {
  return curl().easy_strerror(code);
}

}  // namespace wendro::net
