// The update endpoint's URL with the running version, target and architecture filled in.
#pragma once

#include <string>
#include <string_view>

#include "wendro/core/result.h"
#include "wendro/url/url.h"

namespace wendro::plugins::updater {

// The version as it goes into the URL: bytes 0x00-0x1F, "+", 0x7F and 0x80 and above become
// "%XX" (upper-case hexadecimal); everything else stays.
std::string encode_version(std::string_view version);

// Replaces the placeholders {{current_version}}, {{target}} and {{arch}} in the endpoint's
// serialised URL (first their percent-encoded forms as the URL parser leaves them in a path,
// then the plain forms that survive in a query) and parses the result. `encoded_version`
// is the output of encode_version; target and arch go in as they are. The error is the URL
// parser's text.
Result<url::Url> fill_endpoint(const url::Url& endpoint, std::string_view encoded_version,
                               std::string_view target, std::string_view arch);

// The URL text without a user name and password, as failure texts and log lines show it.
std::string url_without_credentials(const std::string& url);

}  // namespace wendro::plugins::updater
