#include "wendro/modules/image/image_plugin.h"

#include "wendro/ipc/arguments.h"
#include "wendro/modules/image/image.h"
#include "wendro/runtime/task_pool.h"

namespace wendro::app {

namespace {

constexpr const char* kNoWebview = "the calling web view is gone";

// The pixels of a web view's images count against its limit: reserved once an image's
// size is known, before its pixels take memory, and held while the record is in the table.
class PixelAllowance {
 public:
  explicit PixelAllowance(ResourceTable& table) : table_(table) {}
  // For Image::decode: reserves width * height pixels (once).
  Image::SizeAdmission admission() {
    return [this](std::uint32_t width, std::uint32_t height) {
      return take(std::uint64_t{width} * height);
    };
  }
  Status take(std::uint64_t pixels) {
    if (pixels <= allowance_.amount()) return {};
    if (allowance_.amount() > 0) return allowance_.grow(pixels - allowance_.amount());
    auto reserved = table_.reserve(Limited::ImagePixels, pixels);
    if (!reserved) return make_error(reserved.error());
    allowance_ = std::move(*reserved);
    return {};
  }
  // Adds a made image to the table with its pixels' allowance and answers its rid, or
  // answers the failure.
  void answer(const ipc::Resolver& resolver, Result<std::shared_ptr<Image>> image) {
    if (!image) return resolver.reject(image.error());
    if (Status held = take(std::uint64_t{(*image)->width()} * (*image)->height()); !held)
      return resolver.reject(held.error());
    auto rid = table_.add(std::move(*image), std::move(allowance_));
    if (!rid) return resolver.reject(rid.error());
    resolver.resolve(*rid);
  }

 private:
  ResourceTable& table_;
  Allowance allowance_;
};

// Reads the `rid` argument and finds the image under it in the caller's table.
Result<std::shared_ptr<Image>> image_of(const ipc::CommandCall& call, AppHandle& app) {
  auto rid = ipc::required_arg<Rid>(call, "rid");
  if (!rid) return make_error(rid.error());
  auto table = app.resources(call.webview_label);
  auto image = table ? table->get<Image>(*rid) : nullptr;
  if (!image) return make_error(invalid_rid_text(*rid));
  return image;
}

}  // namespace

bool ImagePlugin::handle(ipc::CommandCall& call, AppHandle& app) {
  const std::string& command = call.command;
  if (command == "rgba" || command == "size") {
    auto image = image_of(call, app);
    if (!image) {
      call.resolver.reject(image.error());
    } else if (command == "rgba") {
      call.resolver.resolve_bytes((*image)->rgba());
    } else {
      call.resolver.resolve({{"width", (*image)->width()}, {"height", (*image)->height()}});
    }
    return true;
  }
  if (command != "new" && command != "from_bytes" && command != "from_path") return false;

  auto table = app.resources(call.webview_label);
  if (!table) {
    call.resolver.reject(kNoWebview);
    return true;
  }
  if (command == "new") {
    auto rgba = ipc::required_arg<std::vector<std::uint8_t>>(call, "rgba");
    auto width = ipc::required_arg<std::uint32_t>(call, "width");
    auto height = ipc::required_arg<std::uint32_t>(call, "height");
    if (!rgba) return call.resolver.reject(rgba.error()), true;
    if (!width) return call.resolver.reject(width.error()), true;
    if (!height) return call.resolver.reject(height.error()), true;
    PixelAllowance pixels(*table);
    if (Status ok = check_image_size(*width, *height); !ok)
      return call.resolver.reject(ok.error()), true;
    if (Status held = pixels.take(std::uint64_t{*width} * *height); !held)
      return call.resolver.reject(held.error()), true;
    pixels.answer(call.resolver, Image::from_rgba(std::move(*rgba), *width, *height));
    return true;
  }
  // Decoding and file reading block: they run on the task run time.
  if (command == "from_bytes") {
    auto bytes = ipc::required_arg<std::vector<std::uint8_t>>(call, "bytes");
    if (!bytes) return call.resolver.reject(bytes.error()), true;
    app.tasks().spawn([resolver = call.resolver, table, bytes = std::move(*bytes)] {
      PixelAllowance pixels(*table);
      pixels.answer(resolver, Image::decode(bytes, pixels.admission()));
    });
    return true;
  }
  auto path = ipc::required_arg<std::string>(call, "path");
  if (!path) return call.resolver.reject(path.error()), true;
  app.tasks().spawn([resolver = call.resolver, table, path = std::move(*path),
                     read_file = page_file_reader(app, call)] {
    PixelAllowance pixels(*table);
    pixels.answer(resolver, Image::load(path, read_file, pixels.admission()));
  });
  return true;
}

}  // namespace wendro::app
