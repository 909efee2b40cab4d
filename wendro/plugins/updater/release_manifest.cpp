/*
 * Turns the JSON text of an update answer into a checked release, then picks the package for one
 * platform from it. Reading keeps the keys that an object repeated beside the parsed value, since
 * the value alone holds only the last of them. Decoding refuses repeated known fields before it
 * reads a single member and returns the first failure as its error. A per-platform map ends the
 * decoding early; without one, the top-level url and signature are required, and selection relies
 * on that split.
 */
#include "wendro/plugins/updater/release_manifest.h"

#include <algorithm>

#include "wendro/ipc/arguments.h"
#include "wendro/url/url.h"

namespace wendro::plugins::updater {

namespace {

using nlohmann::json;

// A missing member and an explicit null both count as no text; a value of the wrong type is still
// an error.
Result<std::optional<std::string>> read_optional_text(const json* v) {
  if (!v || v->is_null()) return std::optional<std::string>();
  auto text = ipc::read_json_text(*v);
  if (!text) return make_error(text.error());
  return std::optional<std::string>(std::move(*text));
}

// Gives back the parser's serialised form, not the text as sent, so a malformed URL fails while
// decoding and not at the download.
Result<std::string> read_url(const json& v) {
  auto text = ipc::read_json_text(v);
  if (!text) return make_error(text.error());
  auto parsed = url::parse_url(*text);
  if (!parsed) return make_error(parsed.error());
  return parsed->href();
}

// Both members must be present before either is decoded, so a missing `signature` is reported
// ahead of a malformed `url`.
Result<PlatformEntry> read_platform_entry(const json& v) {
  if (!v.is_object()) return make_error(ipc::invalid_type_text(v, "struct PlatformEntry"));
  auto url_it = v.find("url");
  if (url_it == v.end()) return make_error("missing field `url`");
  auto sig_it = v.find("signature");
  if (sig_it == v.end()) return make_error("missing field `signature`");
  PlatformEntry out;
  auto url = read_url(*url_it);
  if (!url) return make_error(url.error());
  out.url = std::move(*url);
  auto signature = ipc::read_json_text(*sig_it);
  if (!signature) return make_error(signature.error());
  out.signature = std::move(*signature);
  return out;
}

// The pointer refers into `object` and is valid only while that value lives unchanged.
const json* member(const json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The decoded field that a member name fills, or none for a member that is ignored.
std::optional<std::string_view> manifest_field(std::string_view key) {
  if (key == "version" || key == "name") return "version";
  for (std::string_view field : {"notes", "pub_date", "platforms", "url", "signature"})
    if (key == field) return field;
  return std::nullopt;
}
std::optional<std::string_view> platform_field(std::string_view key) {
  if (key == "url" || key == "signature") return key;
  return std::nullopt;
}

// "duplicate field `<field>`" for the first field of the manifest or of one of its platform
// entries that the text gave twice (`version` and `name` fill one field).
std::optional<std::string> duplicate_field(const JsonDocument& document) {
  const json& top = document.value;
  // The two names are different keys, so the reader does not record them as a repeat; having both
  // must be caught here.
  if (top.contains("version") && top.contains("name")) return "duplicate field `version`";
  for (const auto& path : document.repeated) {
    std::optional<std::string_view> field;
    if (path.size() == 1) field = manifest_field(path[0]);
    const json* platforms = member(top, "platforms");
    // Length 3 is platforms, then the platform key, then the field. With `url` twice under
    // `linux`, the path is platforms, linux, url and the answer names `url`. Repeats of unknown
    // members leave `field` empty and are passed over.
    if (path.size() == 3 && path[0] == "platforms" && platforms && platforms->is_object())
      field = platform_field(path[2]);
    if (field) return "duplicate field `" + std::string(*field) + "`";
  }
  return std::nullopt;
}

}  // namespace

std::optional<JsonDocument> read_json_document(std::string_view text) {
  // Where the reader is: one frame per open object or array, with the keys seen so far.
  struct Frame {
    bool object = false;
    std::string key;  // the member being read
    std::vector<std::string> keys;
  };
  std::vector<Frame> frames;
  JsonDocument document;
  // The parser calls this for each event. The frames follow the nesting, so at a key event the
  // `key` of each open object spells the path down to that member.
  auto note = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start:
        // An array gets a frame too, with an empty key, so that the end events pop in step and
        // members below it can be recognised.
        frames.push_back(Frame{event == json::parse_event_t::object_start, {}, {}});
        break;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        if (!frames.empty()) frames.pop_back();
        break;
      case json::parse_event_t::key: {
        if (frames.empty() || !parsed.is_string()) break;
        Frame& frame = frames.back();
        frame.key = parsed.get<std::string>();
        // The first sighting is only remembered; every later one in the same object goes on to be
        // recorded.
        if (std::find(frame.keys.begin(), frame.keys.end(), frame.key) == frame.keys.end()) {
          frame.keys.push_back(frame.key);
          break;
        }
        std::vector<std::string> path;
        bool in_array = false;
        for (const Frame& f : frames) {
          if (!f.object) in_array = true;
          path.push_back(f.key);
        }
        if (!in_array) document.repeated.push_back(std::move(path));
        break;
      }
      case json::parse_event_t::value:
        break;
    }
    // True keeps every value; the callback only observes and filters nothing out.
    return true;
  };
  // With exceptions switched off, malformed text gives a discarded value, which becomes the empty
  // result.
  document.value = json::parse(text, note, false);
  if (document.value.is_discarded()) return std::nullopt;
  return document;
}

Result<ReleaseManifest> decode_release_manifest(const JsonDocument& text) {
  const json& document = text.value;
  if (!document.is_object())
    return make_error(ipc::invalid_type_text(document, "struct ReleaseManifest"));
  // This runs after the object check and before any decoding, so a repeated field is reported even
  // when its last value would be valid.
  if (auto duplicate = duplicate_field(text)) return make_error(*duplicate);
  ReleaseManifest out;
  out.raw = document;

  const json* version = member(document, "version");
  if (!version) version = member(document, "name");
  if (!version) return make_error("missing field `version`");
  auto version_text = ipc::read_json_text(*version);
  if (!version_text) return make_error(version_text.error());
  // `bare` is a view into `version_text`, which must outlive the parsing. Every leading `v` is
  // dropped, so `v1.4.0` is parsed as `1.4.0`.
  std::string_view bare = *version_text;
  while (bare.starts_with('v')) bare.remove_prefix(1);
  auto parsed = app::parse_version(bare);
  if (!parsed) return make_error(parsed.error());
  out.version = std::move(*parsed);

  auto notes = read_optional_text(member(document, "notes"));
  if (!notes) return make_error(notes.error());
  out.notes = std::move(*notes);

  auto date_text = read_optional_text(member(document, "pub_date"));
  if (!date_text) return make_error(date_text.error());
  if (*date_text) {
    auto date = parse_rfc3339(**date_text);
    if (!date) return make_error("invalid value for `pub_date`: " + date.error());
    out.pub_date = *date;
  }

  // A null `platforms` counts as absent and leads to the single-package form below. An empty
  // object counts as present: it decodes without error, but no platform can then be selected from
  // it.
  if (const json* platforms = member(document, "platforms"); platforms && !platforms->is_null()) {
    if (!platforms->is_object()) return make_error(ipc::invalid_type_text(*platforms, "a map"));
    std::map<std::string, PlatformEntry> entries;
    for (const auto& [key, value] : platforms->items()) {
      // One bad entry fails the whole manifest, even when it belongs to another platform than the
      // one running.
      auto entry = read_platform_entry(value);
      if (!entry) return make_error(entry.error());
      entries.emplace(key, std::move(*entry));
    }
    out.platforms = std::move(entries);
    return out;
  }

  const json* url = member(document, "url");
  if (!url || url->is_null())
    return make_error("the `url` field was not set on the updater response");
  auto url_text = read_url(*url);
  if (!url_text) return make_error(url_text.error());
  out.url = std::move(*url_text);
  const json* signature = member(document, "signature");
  if (!signature || signature->is_null())
    return make_error("the `signature` field was not set on the updater response");
  auto signature_text = ipc::read_json_text(*signature);
  if (!signature_text) return make_error(signature_text.error());
  out.signature = std::move(*signature_text);
  return out;
}

Result<PlatformEntry> select_package(const ReleaseManifest& manifest,
                                     const std::string& platform_key) {
  // Without the map, decoding has already made sure that both top-level fields were given, so the
  // same package serves every platform key.
  if (!manifest.platforms) return PlatformEntry{manifest.url, manifest.signature};
  auto it = manifest.platforms->find(platform_key);
  if (it == manifest.platforms->end())
    return make_error("the platform `" + platform_key +
                      "` was not found on the response `platforms` object");
  return it->second;
}

}  // namespace wendro::plugins::updater
