// One way in which a page command is admitted, and the origin of a page call.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "wendro/url/glob.h"
#include "wendro/url/remote_origin_pattern.h"

namespace wendro::acl {

enum class OriginKind { Local, Remote };

// Origin of a grant: local (built-in pages) or remote with the hosted origin's pattern.
struct GrantOrigin {
  OriginKind kind = OriginKind::Local;
  std::optional<url::RemoteOriginPattern> remote;  // set exactly when kind is Remote
};

struct CommandGrant {
  GrantOrigin origin;
  std::vector<url::GlobPattern> webview_labels;
  std::vector<url::GlobPattern> window_labels;
  std::optional<std::uint64_t> scope_id;
};

// Origin of a call: local, or remote with the calling page's URL.
struct CallOrigin {
  OriginKind kind = OriginKind::Remote;
  std::string url;
};

}  // namespace wendro::acl
