// Which pages get the page scripts: a script condition, made from the capability tables,
// that is true exactly in a page whose address the grants of a web view admit.
#pragma once

#include <string>
#include <string_view>

#include "wendro/acl/access_control.h"

namespace wendro::app {

// A script expression, true where one of the grants for the window and web view admits
// the page's address as the access check does: local for the built-in pages' (and the base
// URL's) scheme and host, and, for a remote grant, every part of the address matching its
// pattern's regular expression. False in every page when no grant admits the labels.
std::string granted_page_condition(const acl::AccessControl& access, std::string_view window_label,
                                   std::string_view webview_label);

}  // namespace wendro::app
