/*
 * Checks loading libcurl at run time: opening by library name must fail with a useful message, and
 * the process-wide instance must be shared and usable. The second test goes from the function
 * table to the handle and header-list wrappers built on it, without making a transfer.
 */
#include <gtest/gtest.h>

#include "wendro/net/curl_handles.h"
#include "wendro/net/curl_library.h"

namespace wendro::net {
namespace {

// A library that cannot be opened, or that lacks a function, is an error that says which;
// nothing is called through a half-filled table.
TEST(CurlLibrary, UnusableLibrariesAreErrorsThatNameThem) {
  struct Case {
    const char* soname;
    const char* expected;
  };
  // The first name fails to load. The second loads but is not curl, so opening it gets as far as
  // looking up a function.
  const Case cases[] = {
      {"libcurl-not-installed.so.4", "libcurl-not-installed.so.4"},
      {"libz.so.1", "libz.so.1 has no symbol curl_global_init"},
  };
  for (const Case& c : cases) {
    auto library = CurlLibrary::open(c.soname);
    ASSERT_FALSE(library) << c.soname;
    EXPECT_NE(library.error().find(c.expected), std::string::npos) << library.error();
  }
}

TEST(CurlLibrary, TheProcessLibraryIsOpenedOnceAndWorks) {
  const Result<CurlLibrary>& first = process_curl();
  ASSERT_TRUE(first) << first.error();
  // Compares addresses, not contents: both calls must return the same object, and curl() must
  // refer to the table inside it.
  EXPECT_EQ(&first, &process_curl());
  EXPECT_EQ(&curl(), &first->functions());

  const curl_version_info_data* info = curl().version_info(CURLVERSION_NOW);
  ASSERT_NE(info, nullptr);
  // The version is packed as 0xMMmmpp and the mask keeps the major part. With headers of 0x080500
  // the bound is 0x080000, so an older minor release of the same major version still passes.
  EXPECT_GE(info->version_num, static_cast<unsigned>(LIBCURL_VERSION_NUM & 0xff0000));

  auto easy = make_easy_handle();
  ASSERT_TRUE(easy) << easy.error();
  // Sets the option without performing a request, so nothing has to listen on that address.
  EXPECT_EQ(curl().easy_setopt(easy->get(), CURLOPT_URL, "https://localhost/"), CURLE_OK);
  EXPECT_EQ(curl_code_text(CURLE_COULDNT_CONNECT), "Couldn't connect to server");

  HeaderList headers;
  ASSERT_TRUE(headers.append("accept: */*"));
  ASSERT_TRUE(headers.append("x-two: 2"));
  ASSERT_NE(headers.get(), nullptr);
  // The list keeps the order of appending, so the second header is the node after the head.
  EXPECT_STREQ(headers.get()->next->data, "x-two: 2");
}

}  // namespace
}  // namespace wendro::net
