// Writes a JSON value as compact text, byte for byte as nlohmann's dump() writes it, but
// fast for long strings (runs of plain bytes are copied whole). A value the library would
// refuse to write (a string that is not UTF-8) or one it writes in a form of its own
// (binary values) is written by the library itself, so errors keep its texts.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "wendro/core/result.h"

namespace wendro::ipc {

// Appends the text of `value` to `out`; on failure `out` is left as it was.
Status append_json(const nlohmann::json& value, std::string& out);

}  // namespace wendro::ipc
