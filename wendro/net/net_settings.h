// Settings of the HTTP client layer that the application, not a request, decides.
#pragma once

#include <string>
#include <vector>

namespace wendro::net {

struct NetSettings {
  // A PEM file of certificates trusted in addition to the system's store. The product
  // leaves it empty; only the end-to-end test build names its loopback certificate here.
  std::string extra_ca_file;
  // libcurl "connect to" entries ("HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT"): requests
  // for HOST:PORT connect to the other address instead, keeping the URL (and so the name
  // the certificate is checked for). Empty in the product; the test build uses it to
  // reach its loopback servers under a default-port URL.
  std::vector<std::string> connect_to;
};

}  // namespace wendro::net
